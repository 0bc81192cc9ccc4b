#pragma once

#include <QString>
#include <QStringList>

// The columns of 单位信息 as spreadsheets see them: which are exported, and which column a
// header that people write in their own lists stands for.
namespace UnitColumns {

// The named columns (not the spare ones): first those the unit list shows, in its order,
// then the rest in table order (both lists are UnitFields').
QStringList exported();

// The column a header stands for: the column's own name, or a name people commonly use for
// it (公司名称, 联系电话, 银行账号 …); an empty text when none.
QString forHeader(const QString &header);

} // namespace UnitColumns
