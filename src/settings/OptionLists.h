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
// gives an empty list. At most the first 1000 items are read, so a damaged Count cannot hang
// the window that asks.
QStringList load(const IniFile &ini, const QString &section);

// Count first, then the items in order. Nothing is erased: keys from Count upward that an
// earlier, longer list left stay in the file. Stops at the first write that fails (which the
// file has shown) and returns false.
bool save(IniFile &ini, const QString &section, const QStringList &items);

} // namespace OptionLists
