#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

// Shows a set of units in the unit list as a query result: as the product query does, the
// units are marked in 类型 and the list filtered on the mark. `listView` switches to the list.
// False when it was cancelled or failed (the failure shown); marks and list stay as they were.
namespace QuickMarks {
bool showInList(const std::vector<qint64> &keys, const std::function<void()> &listView);
}
