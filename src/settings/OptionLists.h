#pragma once

#include <QString>
#include <QStringList>

class IniFile;

// An option list of the settings file: key Count plus the items under the keys "0" to
// Count - 1, in list order. The caller opens the file once for both lists and passes it in.
namespace OptionLists {

// The section names of the two lists.
inline QString jobTitles() { return QStringLiteral("职务"); }
inline QString unitKinds() { return QStringLiteral("单位性质"); }

// Count items, a missing key giving an empty item; a Count of 0 or less, or not a number,
// gives an empty list. A Count more than 1000 past the last item key present is taken as
// damaged: the list then ends at that key.
QStringList load(const IniFile &ini, const QString &section);

// Count first, then the items in order. Nothing is erased: keys from Count upward that an
// earlier, longer list left stay in the file. Stops at the first write that fails and returns
// false; the file object keeps the reason for the caller to show.
bool save(IniFile &ini, const QString &section, const QStringList &items);

} // namespace OptionLists
