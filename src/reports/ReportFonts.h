#pragma once

#include "platform/report/ReportDocument.h"
#include "platform/shell/Fonts.h"

// The faces the report layouts use: 宋体 throughout.
namespace ReportFonts {
inline ReportFont song(qreal points, bool bold = false) { return ReportFont{Fonts::song(), points, bold}; }
inline ReportFont field() { return song(9); }
inline ReportFont caption() { return song(11); }
} // namespace ReportFonts
