#include "files/ServerDatabase.h"

#include "data/Datamodule.h"
#include "data/Schema.h"
#include "files/DataFileCheck.h"
#include "files/DataFileUse.h"
#include "platform/db/BulkSession.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/DatabaseInspector.h"
#include "platform/db/RowReader.h"
#include "platform/db/Statement.h"
#include "platform/fs/PosixFile.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kProgressEvery = 10000;

const QStringList &tables()
{
    static const QStringList t{Tables::units(), Tables::visits(), Tables::sales()};
    return t;
}

void tell(const ServerDatabase::Progress &progress, const QString &table, qint64 done, qint64 total)
{
    if (progress)
        progress(table, done, total);
}

// The file's rows of `table` that belong where they should: a visit or sale of a unit the
// file does not have (left behind by an old program) has no place on the server.
QString fileRowsOf(const QString &table)
{
    if (table == Tables::units())
        return QStringLiteral("SELECT * FROM 单位信息 ORDER BY ID");
    return QStringLiteral("SELECT d.* FROM \"%1\" d JOIN 单位信息 u ON u.ID = d.单位ID ORDER BY d.ID").arg(table);
}

qint64 fileCount(Connection &file, const QString &sql)
{
    RowReader r(file, QStringLiteral("SELECT count(*) FROM (%1)").arg(sql));
    return r.next() ? r.text(0).toLongLong() : 0;
}

qint64 fileSequence(Connection &file, const QString &table)
{
    RowReader r(file, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {table});
    return r.next() ? r.text(0).toLongLong() : 0;
}

// Flushes a file, renames it over `target` and flushes the folder, so that after a crash the
// target holds either its old bytes or all of the new ones.
void durableRename(const QString &from, const QString &target)
{
    const QByteArray f = QFile::encodeName(from);
    const int fd = ::open(f.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        throw DataError(QStringLiteral("无法写入文件“%1”：%2").arg(target, PosixFile::reason(err)));
    }
    ::close(fd);
    if (std::rename(f.constData(), QFile::encodeName(target).constData()) != 0)
        throw DataError(QStringLiteral("无法写入文件“%1”：%2").arg(target, PosixFile::reason(errno)));
    const int dir = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}


// Our own column names of `table`, from the schema the program is built with; written into
// the server's SQL unquoted, as its schema names them.
QStringList columnsOf(const QString &table)
{
    static const auto shapes = DatabaseInspector::fromScript(Schema::sql());
    QStringList out;
    for (const ColumnShape &c : shapes->table(table).columns)
        out << c.name;
    return out;
}

// The file's column names of `table`, in order (ours, once the file has been checked).
QStringList fileColumnsOf(Connection &file, const QString &table)
{
    QStringList out;
    RowReader r(file, QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table});
    while (r.next())
        out << r.text(0);
    return out;
}

QString quoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The server holds UTF-8 text without NUL characters. A value read from the file that shows a
// replacement character or a NUL may stand for bytes the server cannot hold (an old program's
// GBK): those are refused rather than changed. `id` is the row's ID, in column 0.
void checkText(Connection &file, const QString &table, const QStringList &columns, const QString &id, int column,
               const QString &value)
{
    const bool nul = value.contains(QChar(0));
    if (!nul && !value.contains(QChar(0xFFFD)))
        return;
    if (!nul) {
        RowReader raw(file, QStringLiteral("SELECT hex(CAST(%1 AS BLOB)) FROM %2 WHERE ID = ?")
                                .arg(quoted(columns.value(column)), quoted(table)), {id});
        if (raw.next() && raw.text(0).toLatin1() == value.toUtf8().toHex().toUpper())
            return; // a replacement character the file really holds
    }
    throw ServerDatabase::FileRefused(
        QStringLiteral("表“%1”中 ID 为 %2 的记录，字段“%3”不是 UTF-8 编码的文本（例如旧程序以 GBK 保存的文字），"
                       "服务器上无法原样保存")
            .arg(table, id, columns.value(column)));
}

enum class Nulls {
    Keep,    // a restore keeps the file's rows as they are
    AsEmpty, // the import copies every value as text, and NULL reads as the empty text
};

// Streams the rows of `select` on the file into the server's table `into`; returns how many went.
qint64 copyRows(Connection &file, BulkSession &pg, const QString &table, const QString &select, const QString &into,
                Nulls nulls, const ServerDatabase::Progress &progress)
{
    const qint64 total = fileCount(file, select);
    const QStringList columns = fileColumnsOf(file, table);
    RowReader rows(file, select);
    qint64 done = 0;
    tell(progress, table, 0, total);
    pg.copyIn(into, [&](BulkSession::Rows &piece) {
        for (int n = 0; n < 1000; ++n) {
            if (!rows.next())
                return false;
            const QString id = rows.text(0);
            for (int c = 0; c < rows.columnCount(); ++c) {
                const QString value = rows.text(c);
                checkText(file, table, columns, id, c, value);
                piece.add(value, nulls == Nulls::Keep && rows.isNull(c));
            }
            piece.endRow();
            if (++done % kProgressEvery == 0)
                tell(progress, table, done, total);
        }
        return true;
    });
    tell(progress, table, done, total);
    return done;
}

// A file from elsewhere, read-only, in one consistent read. Failing to open it refuses it.
void openFile(Connection &file, const QString &fileName)
{
    try {
        file.SetConnectionString(QStringLiteral("Data Source=") + fileName);
        file.SetReadOnly(true);
        file.Open();
        file.BeginTrans();
    } catch (const DataError &e) {
        throw ServerDatabase::FileRefused(e.text());
    }
}

// The highest ID of the file's rows of `table` that a restore copies; 0 when it has none.
qint64 fileHighest(Connection &file, const QString &table)
{
    RowReader r(file, QStringLiteral("SELECT coalesce(max(ID), 0) FROM (%1)").arg(fileRowsOf(table)));
    return r.next() ? r.text(0).toLongLong() : 0;
}

// Unit names compare as the name filter compares them: Latin letters A-Z without case, every
// other character exactly, as MatchRule writes it out for the server.
QString foldName(const QString &expr)
{
    return MatchRule::sqlFold(expr);
}

// Adds the imported visits or sales that their live unit lacks; `keys` are the columns that
// make one present. Returns how many were added.
qint64 mergeDetails(BulkSession &pg, const QString &table, const QString &imported, const QStringList &keys)
{
    const QStringList data = columnsOf(table).mid(2);
    QStringList partition{QStringLiteral("m.target")};
    QStringList same{QStringLiteral("l.单位ID = c.target")};
    for (const QString &k : keys) {
        partition << QStringLiteral("d.") + k;
        same << QStringLiteral("coalesce(l.%1, '') = c.%1").arg(k);
    }
    // The first of several equal imported rows is the one kept, in the order the import takes
    // them: unit by unit, each unit's rows by ID.
    const QString sql = QStringLiteral(
        "WITH c AS (SELECT m.target, d.单位ID AS unit, d.ID AS row, d.%1, "
        "row_number() OVER (PARTITION BY %2 ORDER BY d.单位ID, d.ID) AS n "
        "FROM %3 d JOIN unit_map m ON m.imported = d.单位ID), "
        "added AS (INSERT INTO %4 (单位ID, %5) SELECT c.target, c.%6 FROM c "
        "WHERE c.n = 1 AND NOT EXISTS (SELECT 1 FROM %4 l WHERE %7) ORDER BY c.unit, c.row RETURNING 1) "
        "SELECT count(*) FROM added")
        .arg(data.join(QStringLiteral(", d.")), partition.join(QStringLiteral(", ")), imported, table,
             data.join(QStringLiteral(", ")), data.join(QStringLiteral(", c.")), same.join(QStringLiteral(" AND ")));
    return pg.value(sql).toLongLong();
}

// The server's tables written to `fileName` from the snapshot of the transaction open on `pg`.
void dumpWithin(BulkSession &pg, const QString &fileName, const ServerDatabase::Progress &progress)
{
    const QFileInfo target(fileName);
    const QString scratch = target.absoluteDir().filePath(
        QStringLiteral(".%1.part-%2").arg(target.fileName()).arg(QRandomGenerator::global()->generate(), 0, 16));
    auto removeScratch = qScopeGuard([&] {
        QFile::remove(scratch);
        QFile::remove(scratch + QStringLiteral("-journal"));
    });

    Schema::createEmptyDatabase(scratch);
    {
        Connection out;
        out.SetConnectionString(QStringLiteral("Data Source=") + scratch);
        out.Open();
        TransactionGuard transaction(out);
        for (const QString &t : tables()) {
            const qint64 total = pg.rowCount(t);
            // One statement for the table's rows, each row's bytes bound as the server sent them.
            std::unique_ptr<Statement> insert;
            qint64 done = 0;
            pg.copyOut(t, [&](const std::vector<std::optional<QByteArray>> &values) {
                if (!insert) {
                    QString marks = QStringLiteral("?");
                    for (size_t i = 1; i < values.size(); ++i)
                        marks += QStringLiteral(", ?");
                    insert = std::make_unique<Statement>(out, QStringLiteral("INSERT INTO \"%1\" VALUES (%2)").arg(t, marks));
                }
                for (size_t i = 0; i < values.size(); ++i) {
                    if (values[i])
                        insert->bindText(int(i) + 1, *values[i]);
                    else
                        insert->bindNull(int(i) + 1);
                }
                insert->run();
                insert->reset();
                if (++done % kProgressEvery == 0)
                    tell(progress, t, done, total);
            });
            insert.reset();
            tell(progress, t, done, total);
            // The file hands out no ID the server has handed out already. The counter is bound
            // as text: cast, or the file would keep a text, which max() ranks above any number.
            const qint64 last = pg.idCounter(t);
            Command seq;
            seq.SetConnection(&out);
            seq.SetCommandText(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"));
            seq.AddParameter(t);
            seq.Execute();
            seq.SetCommandText(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) "
                                              "SELECT ?, max(CAST(? AS INTEGER), coalesce((SELECT max(ID) FROM \"%1\"), 0))").arg(t));
            seq.ClearParameters();
            seq.AddParameter(t);
            seq.AddParameter(QString::number(last));
            seq.Execute();
        }
        transaction.commit();
        out.Close();
    }
    durableRename(scratch, target.absoluteFilePath());
}

} // namespace

namespace ServerDatabase {

void init(const QString &conninfo)
{
    BulkSession pg(conninfo);
    pg.begin();
    for (const QString &t : tables()) {
        if (pg.tableExists(t))
            throw DataError(QStringLiteral("服务器上的数据库已有表“%1”，不再建立。").arg(t));
    }
    pg.runScript(Schema::serverSql());
    pg.commit();
    addQuickFindIndex(conninfo);
}

void load(const QString &conninfo, const QString &fileName, const Progress &progress)
{
    // Visits and sales of no unit stay behind: the file is only read, and a new server starts.
    if (const QString problem = DataFileCheck::forRestore(fileName, DataFileCheck::Details::MayBeLeftBehind); !problem.isEmpty())
        throw DataError(QStringLiteral("文件“%1”不能载入：%2。").arg(QDir::toNativeSeparators(fileName), problem));
    Connection file;
    file.SetConnectionString(QStringLiteral("Data Source=") + fileName);
    file.SetReadOnly(true);
    file.Open();

    BulkSession pg(conninfo);
    pg.begin();
    // Nobody adds rows while the file's rows go in; a failure anywhere leaves the tables empty.
    pg.lockAgainstWriters(tables());
    for (const QString &t : tables()) {
        if (pg.rowCount(t) != 0)
            throw DataError(QStringLiteral("服务器上的表“%1”不是空的；只能载入到新建的空表中。").arg(t));
    }
    for (const QString &t : tables()) {
        copyRows(file, pg, t, fileRowsOf(t), t, Nulls::Keep, progress);
        // IDs go on past the file's highest, and past any it handed out and deleted since.
        const qint64 highest = std::max(pg.highestId(t), fileSequence(file, t));
        if (highest > 0)
            pg.moveIdCounter(t, highest);
    }
    pg.commit();
}

void dump(const QString &conninfo, const QString &fileName, const Progress &progress)
{
    BulkSession pg(conninfo);
    // One snapshot for all three tables, however long the copy takes.
    pg.begin(BulkSession::Snapshot::FixedReadOnly);
    dumpWithin(pg, fileName, progress);
    pg.commit();
}

Added merge(const QString &conninfo, const QString &fileName, const Progress &progress, int lockWaitMs)
{
    Connection file;
    openFile(file, fileName);
    if (const QString problem = DataFileCheck::forImport(file); !problem.isEmpty())
        throw FileRefused(problem);

    BulkSession pg(conninfo);
    pg.begin();
    // A colleague's open dialog holds its unit; the import waits a while for it, not for ever.
    pg.setLockWait(lockWaitMs);
    // A few set-wise statements over tens of thousands of rows.
    pg.tuneForSetWork();
    const QString units = Tables::units();
    const QString visits = Tables::visits();
    const QString sales = Tables::sales();
    pg.scratchLike(QStringLiteral("imported_units"), units);
    pg.scratchLike(QStringLiteral("imported_visits"), visits);
    pg.scratchLike(QStringLiteral("imported_sales"), sales);
    // The file's rows as the import reads them: every unit, and the visits and sales of a unit
    // it has, all in ID order.
    copyRows(file, pg, units, fileRowsOf(units), QStringLiteral("imported_units"), Nulls::AsEmpty, progress);
    copyRows(file, pg, visits, fileRowsOf(visits), QStringLiteral("imported_visits"), Nulls::AsEmpty, progress);
    copyRows(file, pg, sales, fileRowsOf(sales), QStringLiteral("imported_sales"), Nulls::AsEmpty, progress);
    const QString leftOut = DataFileUse::strayDetails(file);
    file.Close();
    tell(progress, QStringLiteral("合并到服务器"), 0, 0);

    Added added;
    added.leftOut = leftOut;
    const QStringList unitData = columnsOf(units).mid(1);
    pg.analyze({QStringLiteral("imported_units"), QStringLiteral("imported_visits"), QStringLiteral("imported_sales")});
    pg.scratchAs(QStringLiteral("imported_keys"),
                 QStringLiteral("SELECT ID AS imported, %1 AS k FROM imported_units").arg(foldName(QStringLiteral("单位名称"))));
    // The first live unit of each name the file has.
    pg.scratchAs(QStringLiteral("first_unit"),
                 QStringLiteral("SELECT k, min(ID) AS id FROM (SELECT %1 AS k, ID FROM %2) l "
                                "WHERE k IN (SELECT k FROM imported_keys) GROUP BY k")
                     .arg(foldName(QStringLiteral("coalesce(单位名称, '')")), units));
    // A name the server lacks is added once, from the first imported unit of that name, in the
    // order of the file.
    added.units = pg.value(QStringLiteral(
        "WITH fresh AS (SELECT DISTINCT ON (k) imported FROM imported_keys i "
        "WHERE NOT EXISTS (SELECT 1 FROM first_unit f WHERE f.k = i.k) ORDER BY k, imported), "
        "added AS (INSERT INTO %1 (%2) SELECT u.%3 FROM imported_units u JOIN fresh ON fresh.imported = u.ID "
        "ORDER BY u.ID RETURNING ID, 单位名称), "
        "noted AS (INSERT INTO first_unit SELECT %4, ID FROM added RETURNING 1) "
        "SELECT count(*) FROM noted")
                                    .arg(units, unitData.join(QStringLiteral(", ")), unitData.join(QStringLiteral(", u.")),
                                         foldName(QStringLiteral("单位名称")))).toLongLong();
    pg.scratchAs(QStringLiteral("unit_map"),
                 QStringLiteral("SELECT i.imported, f.id AS target FROM imported_keys i JOIN first_unit f USING (k)"));
    pg.analyze({QStringLiteral("unit_map")});
    added.visits = mergeDetails(pg, visits, QStringLiteral("imported_visits"), {QStringLiteral("日期"), QStringLiteral("评定")});
    added.sales = mergeDetails(pg, sales, QStringLiteral("imported_sales"), {QStringLiteral("产品")});
    pg.commit();
    return added;
}

void replace(const QString &conninfo, const QString &fileName, const QString &snapshot, const Progress &progress,
             int lockWaitMs)
{
    if (const QString problem = DataFileCheck::forRestore(fileName); !problem.isEmpty())
        throw FileRefused(problem);
    if (QFileInfo::exists(snapshot))
        throw DataError(QStringLiteral("文件“%1”已经存在。").arg(QDir::toNativeSeparators(snapshot)));
    Connection file;
    openFile(file, fileName);

    BulkSession pg(conninfo);
    // The lock comes before the snapshot, so that the snapshot is what is replaced; colleagues
    // still read meanwhile, and their writes wait.
    pg.begin(BulkSession::Snapshot::Fixed);
    pg.setLockWait(lockWaitMs);
    try {
        pg.lockAgainstWriters(tables());
    } catch (const DataError &e) {
        // Held by a colleague's changes that are not confirmed yet (an open detail dialog).
        throw DataError(QStringLiteral("其他用户正在修改服务器上的数据，请等他们确认或取消后再试。\n") + e.text());
    }
    // A counter moves only forward, past the file's IDs and counter: a colleague may still hold
    // an ID handed out before the restore. With the tables locked no colleague moves one meanwhile.
    QHash<QString, qint64> moveTo;
    for (const QString &t : tables()) {
        const qint64 needed = std::max(fileHighest(file, t), fileSequence(file, t));
        if (needed <= pg.idCounter(t))
            continue;
        if (!pg.mayMoveIdCounter(t))
            throw DataError(QStringLiteral("这个文件只有管理员可以恢复：其中的编号超过了服务器上已分配的编号，"
                                           "恢复须调高编号计数器，当前用户无权调整。"));
        moveTo.insert(t, needed);
    }
    bool replaced = false;
    auto removeSnapshot = qScopeGuard([&] {
        if (!replaced)
            QFile::remove(snapshot);
    });
    dumpWithin(pg, snapshot, progress);

    for (const QString &t : {Tables::sales(), Tables::visits(), Tables::units()})
        pg.deleteAll(t);
    for (const QString &t : tables()) {
        copyRows(file, pg, t, fileRowsOf(t), t, Nulls::Keep, progress);
        if (moveTo.contains(t))
            pg.moveIdCounter(t, moveTo.value(t));
    }
    file.Close();
    // From here the snapshot stays: a commit whose answer is lost may still have happened.
    replaced = true;
    pg.commit();
}

} // namespace ServerDatabase
