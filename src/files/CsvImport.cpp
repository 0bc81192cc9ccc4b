/*
 * Turns a CSV file of units into a plan and then carries the plan out. plan() maps the header to
 * database columns, loads the known names' keys and the file's records into an SQLite scratch
 * database, and has merge() settle there what becomes of each row. The Plan shares ownership of
 * that database, and apply() streams the rows marked to add from it into the real table. The
 * filled columns, in header order, are v0, v1 and so on in the scratch database, and the steps
 * rely on that numbering.
 */
#include "files/CsvImport.h"

#include "data/Datamodule.h"
#include "files/UnitColumns.h"
#include "files/UnitNameIndex.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/RowReader.h"
#include "platform/db/Statement.h"

#include <QBuffer>
#include <QTemporaryDir>

namespace CsvImport {

// A database file of the program's own in the system's temporary folder, gone with the plan.
class Scratch
{
public:
    // For 2 values the table ends with v0 TEXT and v1 TEXT. SQLite assigns n as rows are inserted,
    // so ordering by n gives file order.
    explicit Scratch(int valueCount) : values(valueCount)
    {
        if (!dir.isValid())
            throw DataError(QStringLiteral("无法建立临时文件夹：") + dir.errorString());
        const QString path = dir.filePath(QStringLiteral("import.db"));
        QString columns;
        for (int i = 0; i < values; ++i)
            columns += QStringLiteral(", v%1 TEXT").arg(i);
        DatabaseFile::createFromScript(
            path, QStringLiteral("PRAGMA journal_mode = OFF;"
                                 "CREATE TABLE existing (key BLOB PRIMARY KEY) WITHOUT ROWID;"
                                 "CREATE TABLE rows (n INTEGER PRIMARY KEY, line INTEGER, fate INTEGER, reason TEXT,"
                                 " key BLOB%1);")
                      .arg(columns));
        cn.SetConnectionString(QStringLiteral("Data Source=") + path);
        cn.Open();
        // SQLite keeps neither journal_mode OFF nor synchronous in the file, so this connection
        // sets them itself. Nothing here has to survive a crash.
        run("PRAGMA journal_mode = OFF");
        run("PRAGMA synchronous = OFF");
        // Sorting and grouping millions of rows spills to temporary files, not to memory.
        run("PRAGMA temp_store = FILE");
        // A negative cache_size counts in KiB, so the page cache stays near 16 MiB however large
        // the file is.
        run("PRAGMA cache_size = -16384");
    }

    void run(const char *sql)
    {
        Statement st(cn, QString::fromUtf8(sql));
        while (st.step()) {
        }
    }

    QString valueList(const QString &prefix = QString()) const
    {
        QString out;
        for (int i = 0; i < values; ++i)
            out += QStringLiteral(", %1v%2").arg(prefix).arg(i);
        return out;
    }

    // The where text is a whole clause or empty. In a row, values.at(i) belongs to
    // Plan::usedColumns().at(i).
    QList<PlannedRow> rows(const QString &where, int limit)
    {
        QList<PlannedRow> out;
        Statement st(cn, QStringLiteral("SELECT line, fate, reason%1 FROM rows %2 ORDER BY n LIMIT %3")
                             .arg(valueList(), where)
                             .arg(limit));
        while (st.step()) {
            PlannedRow r;
            r.line = int(st.columnInt64(0));
            r.fate = RowFate(st.columnInt64(1));
            r.reason = st.columnString(2);
            for (int i = 0; i < values; ++i)
                r.values.append(st.columnString(3 + i));
            out.append(r);
        }
        return out;
    }

    // Members are destroyed in reverse order, so cn goes before dir removes the folder that holds
    // its file.
    const int values;
    QTemporaryDir dir;
    Connection cn;
};

} // namespace CsvImport

namespace {

using CsvImport::Plan;
using CsvImport::RowFate;

Plan failed(const QString &error)
{
    Plan p;
    p.error = error;
    return p;
}

// Add is 0, Present 1, Merged 2 and Rejected 3. merge() and apply() write these numbers out in
// their SQL and fateCount is indexed by them, so reordering RowFate means changing the SQL too.
int fateNumber(RowFate f)
{
    return int(f);
}

// Reads every record after the header into the scratch database, with the fates each row
// has on its own (rejected, or to add).
bool readRows(CsvFormat::Reader &reader, Plan &p, int nameField, QIODevice &file, const CsvImport::ReadProgress &progress)
{
    CsvImport::Scratch &s = *p.scratch;
    QString marks;
    for (int i = 0; i < s.values; ++i)
        marks += QStringLiteral(", ?");
    Statement insert(s.cn, QStringLiteral("INSERT INTO rows (line, fate, reason, key%1) VALUES (?, ?, ?, ?%2)")
                               .arg(s.valueList(), marks));
    CsvFormat::Row in;
    const qint64 total = file.size();
    while (reader.next(&in)) {
        insert.reset();
        insert.bindInt64(1, in.line);
        // Parameters 1 to 4 are line, fate, reason and key. The values follow from 5 in header
        // order, ignored headers skipped, to match v0, v1 and so on; a field the record lacks
        // counts as empty.
        int bind = 5;
        for (int i = 0; i < p.headers.size(); ++i) {
            if (!p.columns.at(i).isEmpty())
                insert.bindText(bind++, CsvFormat::restored(in.fields.value(i)));
        }
        const QString name = CsvFormat::restored(in.fields.value(nameField));
        // A rejected row keeps its values for the preview but gets no key, and its fate keeps it
        // out of the merge.
        if (in.fields.size() > p.headers.size()) {
            insert.bindInt64(2, fateNumber(RowFate::Rejected));
            insert.bindText(3, QStringLiteral("字段比表头多（%1 个，表头只有 %2 个）").arg(in.fields.size()).arg(p.headers.size()));
            insert.bindNull(4);
        } else if (name.trimmed().isEmpty()) {
            insert.bindInt64(2, fateNumber(RowFate::Rejected));
            insert.bindText(3, QStringLiteral("没有单位名称"));
            insert.bindNull(4);
        } else {
            insert.bindInt64(2, fateNumber(RowFate::Add));
            insert.bindNull(3);
            // Bound the same way as the keys in plan(), because SQLite never finds a text equal to
            // a blob.
            insert.bindText(4, UnitNameIndex::key(name));
        }
        insert.run();
        // Rejected rows count too. Progress is asked at records 4096, 8192 and so on, so a file
        // with fewer records never calls it.
        if (++p.rowCount % 4096 == 0 && progress && !progress(file.pos(), total)) {
            p.error = QStringLiteral("已取消。");
            return false;
        }
    }
    // next() returns false both at the end and on a failure; the error tells them apart.
    if (!reader.error().isEmpty()) {
        p.error = reader.error();
        return false;
    }
    return true;
}

// Set-based: a row whose name the database has is present; of the rows of one name the
// first is the unit, and each of its empty values is the first one a later row of the name has.
void merge(Plan &p)
{
    CsvImport::Scratch &s = *p.scratch;
    // This comes first so that a name the database has takes no part in the grouping below, and
    // none of its rows becomes a unit.
    s.run("UPDATE rows SET fate = 1 WHERE fate = 0 AND key IN (SELECT key FROM existing)");
    s.run("CREATE INDEX rows_by_key ON rows (key, n)");
    // Keys A, B, A at n 1, 2, 3 give the single entry A with first 1, and row 3 then becomes
    // Merged. The result is stored because the next statement changes the fates it is drawn from,
    // and the fill below still needs it.
    s.run("CREATE TABLE repeated AS SELECT key, min(n) AS first FROM rows WHERE fate = 0 GROUP BY key HAVING count(*) > 1");
    s.run("UPDATE rows SET fate = 2 WHERE fate = 0 AND key IN (SELECT key FROM repeated)"
          " AND n NOT IN (SELECT first FROM repeated)");
    // Each column is filled by itself, so one unit can take values from several rows. If v1 is
    // empty in rows 1 and 3 and is x in row 5 of the same name, row 1 gets x; when no later row
    // has a value, coalesce keeps the empty text instead of NULL.
    for (int i = 0; i < s.values; ++i) {
        const QString sql = QStringLiteral("UPDATE rows SET v%1 = coalesce((SELECT later.v%1 FROM rows later WHERE later.key = rows.key"
                                           " AND later.fate = 2 AND later.v%1 <> '' ORDER BY later.n LIMIT 1), '')"
                                           " WHERE v%1 = '' AND n IN (SELECT first FROM repeated)")
                                .arg(i);
        s.run(sql.toUtf8().constData());
    }
    Statement counts(s.cn, QStringLiteral("SELECT fate, count(*) FROM rows GROUP BY fate"));
    while (counts.step())
        p.fateCount[counts.columnInt64(0)] = counts.columnInt64(1);
    p.firstRows = s.rows(QString(), Plan::PreviewRows);
    p.rejected = s.rows(QStringLiteral("WHERE fate = 3"), Plan::KeptRejected);
}

} // namespace

namespace CsvImport {

QStringList Plan::usedColumns() const
{
    QStringList out;
    for (const QString &c : columns) {
        if (!c.isEmpty())
            out.append(c);
    }
    return out;
}

QList<PlannedRow> Plan::allRows() const
{
    return scratch ? scratch->rows(QString(), std::numeric_limits<int>::max()) : QList<PlannedRow>();
}

// The query runs when the source is called, so cn must live until then.
NameSource namesIn(Connection &cn)
{
    return [&cn](const std::function<void(const QByteArray &)> &take) {
        RowReader rows(cn, QStringLiteral("SELECT 单位名称 FROM 单位信息 WHERE 单位名称 IS NOT NULL"));
        while (rows.next())
            take(UnitNameIndex::key(rows.text(0)));
    };
}

NameSource namesOf(const QSet<QByteArray> &keys)
{
    return [keys](const std::function<void(const QByteArray &)> &take) {
        for (const QByteArray &k : keys)
            take(k);
    };
}

Plan plan(QIODevice &file, const NameSource &existing, const ReadProgress &progress)
{
    Plan p;
    CsvFormat::Reader reader(file);
    if (!reader.open()) {
        p.error = reader.error();
        return p;
    }
    p.encoding = reader.encoding();
    p.separator = reader.separator();
    CsvFormat::Row header;
    if (!reader.next(&header)) {
        p.error = reader.error().isEmpty() ? QStringLiteral("文件是空的：没有表头，也没有数据。") : reader.error();
        return p;
    }
    p.headers = header.fields;
    int nameField = -1;
    for (int i = 0; i < p.headers.size(); ++i) {
        QString column = UnitColumns::forHeader(p.headers.at(i));
        if (!column.isEmpty() && p.columns.contains(column))
            column.clear(); // a second header for one column: the first one counts
        // One entry per header, empty ones included, since readRows() uses one index for fields
        // and columns.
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

    try {
        p.scratch = std::make_shared<Scratch>(int(p.usedColumns().size()));
        Scratch &s = *p.scratch;
        // One transaction covers the loading and the merge; otherwise SQLite would commit each
        // insert by itself.
        TransactionGuard transaction(s.cn);
        {
            // A source may hand over the same key twice; OR IGNORE lets the repeat pass instead of
            // failing on the primary key.
            Statement known(s.cn, QStringLiteral("INSERT OR IGNORE INTO existing (key) VALUES (?)"));
            existing([&](const QByteArray &key) {
                known.reset();
                known.bindText(1, key);
                known.run();
            });
        }
        // failed() makes a fresh plan with just the error, so the half-filled scratch database
        // goes with p.
        if (!readRows(reader, p, nameField, file, progress))
            return failed(p.error);
        merge(p);
        transaction.commit();
    } catch (const DataError &e) {
        return failed(QStringLiteral("无法在临时文件夹中整理文件的内容：") + e.text());
    }
    return p;
}

Plan plan(const QByteArray &bytes, const QSet<QByteArray> &existing)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return plan(buffer, namesOf(existing));
}

bool apply(const Plan &plan, Connection &cn, const std::function<bool(int, int)> &progress)
{
    const QStringList used = plan.usedColumns();
    QString sql = QStringLiteral("INSERT INTO 单位信息 (");
    QString marks;
    for (int c = 0; c < used.size(); ++c) {
        sql += (c ? QStringLiteral(", ") : QString()) + used.at(c);
        marks += c ? QStringLiteral(", ?") : QStringLiteral("?");
    }
    sql += QStringLiteral(") VALUES (") + marks + QLatin1Char(')');

    // A plan with an error has no scratch database, so callers must check the error before they
    // come here.
    Scratch &s = *plan.scratch;
    // mid(2) cuts the leading comma and space. The order is that of the INSERT above, so parameter
    // c fills used.at(c).
    Statement units(s.cn, QStringLiteral("SELECT %1 FROM rows WHERE fate = 0 ORDER BY n").arg(s.valueList().mid(2)));
    TransactionGuard transaction(cn);
    Command insert;
    insert.SetConnection(&cn);
    insert.SetCommandText(sql);
    const int total = int(plan.toAdd());
    int done = 0;
    while (units.step()) {
        insert.ClearParameters();
        for (int c = 0; c < used.size(); ++c)
            insert.AddParameter(units.columnString(c));
        insert.Execute();
        ++done;
        // For 1200 units progress is called at 500, 1000 and 1200, and a false at the last call
        // still undoes everything. With nothing to add it is never called and the result is true.
        if (progress && (done % 500 == 0 || done == total) && !progress(done, total))
            return false; // the guard rolls back
    }
    transaction.commit();
    return true;
}

} // namespace CsvImport
