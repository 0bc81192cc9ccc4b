#include "platform/shell/Fonts.h"

#include <QFont>
#include <QStringList>

namespace Fonts {

void installSubstitutions()
{
    const QStringList faces{QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                            QStringLiteral("Noto Serif CJK SC")};
    // Qt looks substitutes up by the requested family name, so each spelling needs its own entry.
    QFont::insertSubstitutions(QStringLiteral("宋体"), faces);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), faces);
}

QStringList fallbacks()
{
    return {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Garuda"),
            QStringLiteral("Symbola"),           QStringLiteral("HanaMinA"),         QStringLiteral("HanaMinB"),
            QStringLiteral("DejaVu Sans")};
}

} // namespace Fonts
