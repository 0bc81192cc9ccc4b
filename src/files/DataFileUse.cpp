#include "files/DataFileUse.h"

#include "data/Datamodule.h"
#include "platform/db/RowReader.h"

#include <limits>

namespace {

// IDs that must be left to hand out: far more rows than anyone adds, far fewer than a file
// whose counter was set near the end by hand leaves.
constexpr qint64 kIdsLeft = 1000000000;
constexpr qint64 kHighestUsable = std::numeric_limits<qint64>::max() - kIdsLeft;

QString counterProblem(Connection &file, const QString &table)
{
    // The number the engine takes the value for, whatever its type.
    RowReader r(file, QStringLiteral("SELECT CAST(seq AS INTEGER) FROM sqlite_sequence WHERE name = ?"), {table});
    int rows = 0;
    while (r.next()) {
        if (++rows > 1)
            return QStringLiteral("表“sqlite_sequence”中表“%1”的编号不止一行").arg(table);
        if (r.text(0).toLongLong() > kHighestUsable)
            return QStringLiteral("表“%1”的编号已经用到 %2，没有余地再添加记录").arg(table, r.text(0));
    }
    return QString();
}

QString highestIdProblem(Connection &file, const QString &table)
{
    RowReader r(file, QStringLiteral("SELECT max(ID) FROM \"%1\"").arg(table));
    if (r.next() && !r.isNull(0) && r.text(0).toLongLong() > kHighestUsable)
        return QStringLiteral("表“%1”中有 ID 为 %2 的记录，ID 已接近上限，没有余地再添加记录").arg(table, r.text(0));
    return QString();
}

} // namespace

namespace DataFileUse {

QString keysProblem(Connection &file)
{
    for (const QString &t : {Tables::units(), Tables::visits(), Tables::sales()}) {
        if (const QString p = counterProblem(file, t); !p.isEmpty())
            return p;
        if (const QString p = highestIdProblem(file, t); !p.isEmpty())
            return p;
    }
    return QString();
}

QString strayDetails(Connection &file)
{
    for (const QString &t : {Tables::visits(), Tables::sales()}) {
        // With min(), the bare 单位ID is the one of that row.
        RowReader r(file, QStringLiteral("SELECT count(*), min(ID), quote(单位ID) FROM (SELECT d.ID, d.单位ID FROM \"%1\" d "
                                         "WHERE typeof(d.单位ID) <> 'integer' "
                                         "OR NOT EXISTS (SELECT 1 FROM \"%2\" u WHERE u.ID = d.单位ID))")
                              .arg(t, Tables::units()));
        if (r.next() && r.text(0) != QLatin1String("0"))
            return QStringLiteral("表“%1”中有 %2 条记录的单位ID不是任何单位的 ID（第一条的 ID 为 %3，单位ID 为 %4）")
                .arg(t, r.text(0), r.text(1), r.text(2));
    }
    return QString();
}

} // namespace DataFileUse
