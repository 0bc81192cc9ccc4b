#include "files/ServerDatabase.h"

#include "data/Datamodule.h"
#include "data/Schema.h"
#include "files/DataFileCheck.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/PgConnection.h"
#include "platform/db/RowReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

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

QString sequenceOf(const QString &table)
{
    return QStringLiteral("pg_get_serial_sequence('%1', 'id')").arg(table);
}

// Flushes a file, renames it over `target` and flushes the folder, so that after a crash the
// target holds either its old bytes or all of the new ones.
void durableRename(const QString &from, const QString &target)
{
    const QByteArray f = QFile::encodeName(from);
    const int fd = ::open(f.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw DataError(QStringLiteral("无法写入文件“%1”：%2").arg(from, QString::fromLocal8Bit(strerror(errno))));
    }
    ::close(fd);
    if (std::rename(f.constData(), QFile::encodeName(target).constData()) != 0)
        throw DataError(QStringLiteral("无法写入文件“%1”：%2").arg(target, QString::fromLocal8Bit(strerror(errno))));
    const int dir = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

namespace ServerDatabase {

void init(const QString &conninfo)
{
    PgConnection pg;
    pg.open(conninfo);
    pg.exec(QStringLiteral("BEGIN"));
    for (const QString &t : tables()) {
        if (!pg.value(QStringLiteral("SELECT to_regclass($1)::text"), {t}).isEmpty())
            throw DataError(QStringLiteral("服务器上的数据库已有表“%1”，不再建立。").arg(t));
    }
    pg.execScript(Schema::serverSql());
    pg.exec(QStringLiteral("COMMIT"));
}

void load(const QString &conninfo, const QString &fileName, const Progress &progress)
{
    if (const QString problem = DataFileCheck::forRestore(fileName); !problem.isEmpty())
        throw DataError(QStringLiteral("文件“%1”不能载入：%2。").arg(QDir::toNativeSeparators(fileName), problem));
    Connection file;
    file.SetConnectionString(QStringLiteral("Data Source=") + fileName);
    file.SetReadOnly(true);
    file.Open();

    PgConnection pg;
    pg.open(conninfo);
    pg.exec(QStringLiteral("BEGIN"));
    // Nobody adds rows while the file's rows go in; a failure anywhere leaves the tables empty.
    pg.exec(QStringLiteral("LOCK TABLE 单位信息, 拜访记录, 销售记录 IN EXCLUSIVE MODE"));
    for (const QString &t : tables()) {
        if (pg.value(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t)) != QLatin1String("0"))
            throw DataError(QStringLiteral("服务器上的表“%1”不是空的；只能载入到新建的空表中。").arg(t));
    }
    for (const QString &t : tables()) {
        const QString select = fileRowsOf(t);
        const qint64 total = fileCount(file, select);
        RowReader rows(file, select);
        qint64 done = 0;
        pg.copyIn(QStringLiteral("COPY \"%1\" FROM STDIN").arg(t), [&](QByteArray *piece) {
            for (int n = 0; n < 1000; ++n) {
                if (!rows.next())
                    return false;
                for (int c = 0; c < rows.columnCount(); ++c) {
                    if (c)
                        piece->append('\t');
                    PgConnection::appendCopyValue(piece, rows.text(c), rows.isNull(c));
                }
                piece->append('\n');
                if (++done % kProgressEvery == 0)
                    tell(progress, t, done, total);
            }
            return true;
        });
        tell(progress, t, done, total);
        // IDs go on past the file's highest, and past any it handed out and deleted since.
        const qint64 highest = std::max(pg.value(QStringLiteral("SELECT coalesce(max(id), 0) FROM \"%1\"").arg(t)).toLongLong(),
                                        fileSequence(file, t));
        if (highest > 0)
            pg.exec(QStringLiteral("SELECT setval(%1, $1::bigint, true)").arg(sequenceOf(t)), {QString::number(highest)});
    }
    pg.exec(QStringLiteral("COMMIT"));
}

void dump(const QString &conninfo, const QString &fileName, const Progress &progress)
{
    const QFileInfo target(fileName);
    const QString scratch = target.absoluteDir().filePath(
        QStringLiteral(".%1.part-%2").arg(target.fileName()).arg(QRandomGenerator::global()->generate(), 0, 16));
    auto removeScratch = qScopeGuard([&] {
        QFile::remove(scratch);
        QFile::remove(scratch + QStringLiteral("-journal"));
    });

    PgConnection pg;
    pg.open(conninfo);
    // One snapshot for all three tables, however long the copy takes.
    pg.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));

    Schema::createEmptyDatabase(scratch);
    {
        Connection out;
        out.SetConnectionString(QStringLiteral("Data Source=") + scratch);
        out.Open();
        TransactionGuard transaction(out);
        for (const QString &t : tables()) {
            const qint64 total = pg.value(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t)).toLongLong();
            Command insert;
            insert.SetConnection(&out);
            qint64 done = 0;
            QList<bool> nulls;
            pg.copyOut(QStringLiteral("COPY (SELECT * FROM \"%1\" ORDER BY id) TO STDOUT").arg(t), [&](const QByteArray &line) {
                const QStringList values = PgConnection::splitCopyLine(line, &nulls);
                if (insert.CommandText().isEmpty()) {
                    QString marks = QStringLiteral("?");
                    for (int i = 1; i < values.size(); ++i)
                        marks += QStringLiteral(", ?");
                    insert.SetCommandText(QStringLiteral("INSERT INTO \"%1\" VALUES (%2)").arg(t, marks));
                }
                insert.ClearParameters();
                for (int i = 0; i < values.size(); ++i) {
                    if (nulls.at(i))
                        insert.AddNullParameter();
                    else
                        insert.AddParameter(values.at(i));
                }
                insert.Execute();
                if (++done % kProgressEvery == 0)
                    tell(progress, t, done, total);
            });
            tell(progress, t, done, total);
            // The file hands out no ID the server has handed out already.
            const qint64 last = pg.value(QStringLiteral("SELECT coalesce(pg_sequence_last_value(%1), 0)").arg(sequenceOf(t))).toLongLong();
            Command seq;
            seq.SetConnection(&out);
            seq.SetCommandText(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"));
            seq.AddParameter(t);
            seq.Execute();
            seq.SetCommandText(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) "
                                              "SELECT ?, max(?, coalesce((SELECT max(ID) FROM \"%1\"), 0))").arg(t));
            seq.ClearParameters();
            seq.AddParameter(t);
            seq.AddParameter(QString::number(last));
            seq.Execute();
        }
        transaction.commit();
        out.Close();
    }
    pg.exec(QStringLiteral("COMMIT"));
    durableRename(scratch, target.absoluteFilePath());
}

} // namespace ServerDatabase
