#include "settings/OptionLists.h"

#include "platform/ini/IniFile.h"

namespace OptionLists {

QStringList load(const IniFile &ini, const QString &section)
{
    const int count = ini.ReadInteger(section, QStringLiteral("Count"), 0);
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
