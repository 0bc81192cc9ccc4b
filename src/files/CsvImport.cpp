/*
 * Imports units from CSV in two steps, planning and writing. Planning maps headers to columns,
 * gives every data row a fate and folds rows of one name into the first of them, checking against
 * name keys the caller has gathered beforehand. Applying inserts just the rows listed in toAdd,
 * inside one transaction. The steps fit together because a row's values stand in the order of
 * usedColumns(), which also gives the column list of the INSERT.
 */
#include "files/CsvImport.h"

#include "data/Datamodule.h"
#include "files/UnitColumns.h"
#include "files/UnitNameIndex.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/RowReader.h"

#include <QHash>

namespace CsvImport {

int Plan::count(RowFate fate) const
{
    int n = 0;
    for (const PlannedRow &r : rows)
        n += r.fate == fate ? 1 : 0;
    return n;
}

QStringList Plan::usedColumns() const
{
    QStringList out;
    for (const QString &c : columns) {
        if (!c.isEmpty())
            out.append(c);
    }
    return out;
}

Plan plan(const QByteArray &bytes, const QSet<QByteArray> &existing)
{
    Plan p;
    CsvFormat::Table table = CsvFormat::read(bytes);
    if (!table.error.isEmpty()) {
        p.error = table.error;
        return p;
    }
    p.encoding = table.encoding;
    p.separator = table.separator;
    if (table.rows.isEmpty()) {
        p.error = QStringLiteral("文件是空的：没有表头，也没有数据。");
        return p;
    }
    p.headers = table.rows.first().fields;
    int nameField = -1;
    // Keeps columns parallel to headers, with an empty entry for a header that fills nothing, so
    // one index serves both lists.
    for (int i = 0; i < p.headers.size(); ++i) {
        QString column = UnitColumns::forHeader(p.headers.at(i));
        if (!column.isEmpty() && p.columns.contains(column))
            column.clear(); // a second header for one column: the first one counts
        p.columns.append(column);
        // A column without a header (Excel writes them for cells once used) is nothing to name.
        if (column.isEmpty() && !p.headers.at(i).trimmed().isEmpty())
            p.ignored.append(p.headers.at(i));
        else if (column == QStringLiteral("单位名称"))
            nameField = i;
    }
    if (nameField < 0) {
        p.error = QStringLiteral("第一行应当是表头，其中要有“单位名称”一列（也可以写作“公司名称”、“客户名称”等）；"
                                 "这个文件的第一行是：%1")
                      .arg(p.headers.join(QStringLiteral("、")).left(200));
        return p;
    }

    const QStringList used = p.usedColumns();
    QHash<QByteArray, int> firstOfName; // key -> index into p.rows of the unit it becomes
    for (qsizetype r = 1; r < table.rows.size(); ++r) {
        const CsvFormat::Row &in = table.rows.at(r);
        PlannedRow row;
        row.line = in.line;
        // Values leave out the ignored headers, so they line up with usedColumns() and not with
        // columns. A record shorter than the header gives empty texts for its missing fields.
        for (int i = 0; i < p.headers.size(); ++i) {
            if (!p.columns.at(i).isEmpty())
                row.values.append(in.fields.value(i));
        }
        const QString name = in.fields.value(nameField);
        // With three headers, a record of two fields is accepted and one of four is rejected,
        // since nothing tells which column the extra field belongs to.
        if (in.fields.size() > p.headers.size()) {
            row.fate = RowFate::Rejected;
            row.reason = QStringLiteral("字段比表头多（%1 个，表头只有 %2 个）").arg(in.fields.size()).arg(p.headers.size());
        } else if (name.trimmed().isEmpty()) {
            row.fate = RowFate::Rejected;
            row.reason = QStringLiteral("没有单位名称");
        } else {
            const QByteArray key = UnitNameIndex::key(name);
            // The database is asked first, so a name it holds is Present however often the file
            // repeats it, and none of its values are used.
            if (existing.contains(key)) {
                row.fate = RowFate::Present;
            } else if (const auto first = firstOfName.constFind(key); first != firstOfName.constEnd()) {
                row.fate = RowFate::Merged;
                // What the first row of the name left empty, a later one may fill.
                PlannedRow &unit = p.rows[*first];
                // Fills gaps only: if the first row has a phone and no address, a later row can
                // supply the address but not replace the phone.
                for (int c = 0; c < used.size(); ++c) {
                    if (unit.values[c].isEmpty())
                        unit.values[c] = row.values.value(c);
                }
            } else {
                // The row is appended at the end of the loop body, so the present size is the
                // index it will get. Rows are never removed or reordered, which keeps these
                // indexes valid.
                firstOfName.insert(key, int(p.rows.size()));
                p.toAdd.append(int(p.rows.size()));
            }
        }
        p.rows.append(row);
    }
    return p;
}

QSet<QByteArray> existingNames(Connection &cn)
{
    QSet<QByteArray> out;
    RowReader rows(cn, QStringLiteral("SELECT 单位名称 FROM 单位信息 WHERE 单位名称 IS NOT NULL"));
    while (rows.next())
        out.insert(UnitNameIndex::key(rows.text(0)));
    return out;
}

bool apply(const Plan &plan, Connection &cn, const std::function<bool(int, int)> &progress)
{
    // There is at least one column here for a plan without an error, because planning refuses a
    // file that lacks the name column.
    const QStringList used = plan.usedColumns();
    QString sql = QStringLiteral("INSERT INTO 单位信息 (");
    QString marks;
    for (int c = 0; c < used.size(); ++c) {
        sql += (c ? QStringLiteral(", ") : QString()) + used.at(c);
        marks += c ? QStringLiteral(", ?") : QStringLiteral("?");
    }
    sql += QStringLiteral(") VALUES (") + marks + QLatin1Char(')');

    TransactionGuard transaction(cn);
    Command insert;
    insert.SetConnection(&cn);
    insert.SetCommandText(sql);
    const int total = int(plan.toAdd.size());
    for (int i = 0; i < total; ++i) {
        // The command is reused for every unit, so the last unit's values must go before the next
        // are added in the order of the question marks.
        insert.ClearParameters();
        for (const QString &v : plan.rows.at(plan.toAdd.at(i)).values)
            insert.AddParameter(v);
        insert.Execute();
        // For 1200 units progress is called at 500, 1000 and 1200. Stopping at the last call still
        // undoes everything, as the commit comes after the loop.
        if (progress && ((i + 1) % 500 == 0 || i + 1 == total) && !progress(i + 1, total))
            return false; // the guard rolls back
    }
    transaction.commit();
    return true;
}

} // namespace CsvImport
