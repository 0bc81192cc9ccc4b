#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

// Shows a set of units in the unit list as a query result: the list presents exactly the rows of
// these keys, read anew, and nothing is written (no 类型 marks, which a colleague's list may be
// filtered by). `listView` switches to the list. False when the read failed (the failure shown);
// the list then stays as it was.
namespace QuickFindList {
bool showInList(const std::vector<qint64> &keys, const QString &typed, const std::function<void()> &listView);
}
