#pragma once

#include <QString>
#include <QStringList>

namespace Fonts {

// The windows and reports ask for 宋体 (SimSun); on this system the Song/Ming face of
// fonts-arphic-uming stands in for it. Call once after the application object exists.
void installSubstitutions();

// The family name the program asks for.
inline QString song() { return QStringLiteral("宋体"); }

// Faces for the characters a report's face lacks, in the order they are tried (Debian's
// fonts-noto-cjk, fonts-tlwg-garuda-ttf, fonts-symbola, fonts-hanazono, fonts-dejavu-core):
// Korean and the CJK extensions, Thai, emoji and symbols, the extensions Noto lacks, the
// alphabets of the rest. A character the face has is always drawn in it.
QStringList fallbacks();

} // namespace Fonts
