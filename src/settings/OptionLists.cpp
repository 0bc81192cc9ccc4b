#include "settings/OptionLists.h"

#include "platform/ini/IniFile.h"

namespace OptionLists {

namespace {
// How far a Count may run past the last item key present, the items between being empty. A
// damaged Count such as 2147483647 would otherwise hang the window or exhaust memory; beyond
// this the list ends at its last item.
constexpr int kMaxMissingTail = 1000;
} // namespace

QStringList load(const IniFile &ini, const QString &section)
{
    const int count = ini.ReadInteger(section, QStringLiteral("Count"), 0);
    if (count <= 0)
        return {};
    // One reading of the file for the whole list.
    const QHash<QString, QString> values = ini.ReadSectionValues(section);
    int last = -1;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        bool ok = false;
        const int i = it.key().toInt(&ok, 10);
        if (ok && i > last && i < count && it.key() == QString::number(i))
            last = i;
    }
    const int n = count - (last + 1) > kMaxMissingTail ? last + 1 : count;
    QStringList items;
    items.reserve(n);
    for (int i = 0; i < n; ++i)
        items.append(values.value(QString::number(i)));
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
