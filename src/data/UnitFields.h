#pragma once

#include <QStringList>

// The columns of 单位信息 as the program presents them: owned here, below the windows and the
// file formats that show or write them.
namespace UnitFields {

// Every column a unit has but its ID, in table order (the spare ones last).
const QStringList &stored();
// The columns the unit list shows, left to right; exports put them first, in this order.
const QStringList &listed();

} // namespace UnitFields
