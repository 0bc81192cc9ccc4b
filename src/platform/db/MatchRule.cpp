#include "platform/db/MatchRule.h"

namespace MatchRule {

QByteArray folded(QByteArray text)
{
    for (char &c : text)
        c = fold(c);
    return text;
}

bool equal(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (fold(a.at(i)) != fold(b.at(i)))
            return false;
    }
    return true;
}

// A literal run of the pattern is whole characters, and UTF-8 never matches inside another
// character, so byte matching gives character matching.
bool like(const QByteArray &pattern, const QByteArray &value)
{
    const char *p = pattern.constData();
    const char *pe = p + pattern.size();
    const char *v = value.constData();
    const char *ve = v + value.size();
    const char *starP = nullptr; // position after the last wildcard
    const char *starV = nullptr;
    while (v < ve) {
        if (p < pe && *p == wildcard) {
            starP = ++p;
            starV = v;
        } else if (p < pe && fold(*p) == fold(*v)) {
            ++p;
            ++v;
        } else if (starP) {
            p = starP;
            v = ++starV;
        } else {
            return false;
        }
    }
    while (p < pe && *p == wildcard)
        ++p;
    return p == pe;
}

QString sqlFold(const QString &expr)
{
    QString from;
    QString to;
    for (int c = 0; c < 0x80; ++c) {
        if (fold(char(c)) != char(c)) {
            from += QLatin1Char(char(c));
            to += QLatin1Char(fold(char(c)));
        }
    }
    return QStringLiteral("translate(%1, '%2', '%3')").arg(expr, from, to);
}

} // namespace MatchRule
