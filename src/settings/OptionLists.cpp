#include "settings/OptionLists.h"

#include "platform/ini/IniFile.h"

namespace OptionLists {

namespace {
// Every read goes back to the file, so a list costs time by the square of its length
// (about a second at this size); a damaged Count such as 2147483647 would otherwise hang or
// exhaust memory. No real list of job titles or unit kinds comes near it.
constexpr int kMaxItems = 1000;
} // namespace

QStringList load(const IniFile &ini, const QString &section)
{
    const int count = qMin(ini.ReadInteger(section, QStringLiteral("Count"), 0), kMaxItems);
    QStringList items;
    for (int i = 0; i < count; ++i)
        items.append(ini.ReadString(section, QString::number(i), QString()));
    return items;
}

bool save(IniFile &ini, const QString &section, const QStringList &items)
{
    if (!ini.WriteInteger(section, QStringLiteral("Count"), int(items.size())))
        return false;
    for (int i = 0; i < items.size(); ++i) {
        if (!ini.WriteString(section, QString::number(i), items.at(i)))
            return false;
    }
    return true;
}

} // namespace OptionLists
