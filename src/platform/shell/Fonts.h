#pragma once

#include <QString>

namespace Fonts {

// The windows and reports ask for 宋体 (SimSun); on this system the Song/Ming face of
// fonts-arphic-uming stands in for it. Call once after the application object exists.
void installSubstitutions();

// The family name the program asks for.
inline QString song() { return QStringLiteral("宋体"); }

} // namespace Fonts
