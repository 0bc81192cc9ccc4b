#pragma once

// Shared by the tests of the file commands in team mode: a database of the test's own on the
// real PostgreSQL server that ./test.sh starts (ORVANE_PG_TEST), and its rows read back.

#include "FilesHelpers.h"

#include "common/TestServer.h"
#include "data/Schema.h"
#include "files/ServerDatabase.h"
#include "platform/db/DatabaseInspector.h"
#include "platform/db/PgConnection.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace TeamFixture {

// One server database, made by the constructor and dropped by the destructor, so that tests
// (and test programs) may run at the same time.
class ServerDb
{
public:
    ServerDb()
    {
        if (!qEnvironmentVariableIsEmpty("ORVANE_PG_TEST"))
            m_conninfo = TestServer::createDatabase();
    }
    ~ServerDb()
    {
        if (!m_conninfo.isEmpty())
            TestServer::dropDatabase(m_conninfo);
    }
    ServerDb(const ServerDb &) = delete;
    ServerDb &operator=(const ServerDb &) = delete;

    // False when there is no test server; the test fails on it.
    bool ready() const { return !m_conninfo.isEmpty(); }
    QString conninfo() const { return m_conninfo; }

    QList<QStringList> rows(const QString &sql, const QStringList &params = {})
    {
        PgConnection pg;
        pg.open(conninfo());
        return pg.rows(sql, params);
    }
    void exec(const QString &sql)
    {
        PgConnection pg;
        pg.open(conninfo());
        pg.execScript(sql);
    }

    // The server's tables filled from a database file in fill()'s text form (IDs as fill gives them).
    void seed(const QString &text)
    {
        const QString file = m_scratch.filePath(QStringLiteral("seed-%1.kdx").arg(++m_files));
        {
            Schema::createEmptyDatabase(file);
            SqlFile db(file);
            FilesFixture::fill(db, text);
        }
        ServerDatabase::load(conninfo(), file);
    }

    // What the server holds, written as a database file by the same dump the commands use.
    QString dumpFile()
    {
        const QString file = m_scratch.filePath(QStringLiteral("read-%1.kdx").arg(++m_files));
        ServerDatabase::dump(conninfo(), file);
        return file;
    }
    // In fill()'s text form.
    QString text() { return FilesFixture::dump(dumpFile()); }

    // Every row of the three tables in ID order, NULL told apart from the empty text, in the
    // form fileContents() gives a file's.
    QString contents()
    {
        QStringList out;
        for (const QString &t : tableNames()) {
            out << QStringLiteral("# ") + t;
            QStringList cells;
            for (const QString &c : columnsOf(t))
                cells << QStringLiteral("coalesce(%1::text, '<NULL>')").arg(c);
            for (const QStringList &r : rows(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(cells.join(QStringLiteral(", ")), t)))
                out << r.join(QLatin1Char('|'));
        }
        return out.join(QLatin1Char('\n'));
    }

    static QStringList tableNames() { return {QStringLiteral("单位信息"), QStringLiteral("拜访记录"), QStringLiteral("销售记录")}; }
    // Our columns of a table, as the schema has them.
    static QStringList columnsOf(const QString &table)
    {
        QStringList out;
        for (const ColumnShape &c : DatabaseInspector::fromScript(Schema::sql())->table(table).columns)
            out << c.name;
        return out;
    }

private:
    QString m_conninfo;
    QTemporaryDir m_scratch;
    int m_files = 0;
};

// Every row of a database file's three tables in ID order, NULL told apart from the empty text.
inline QString fileContents(const QString &path)
{
    SqlFile db(path);
    QStringList out;
    for (const QString &t : ServerDb::tableNames()) {
        out << QStringLiteral("# ") + t;
        QStringList cells;
        for (const QString &c : ServerDb::columnsOf(t))
            cells << QStringLiteral("coalesce(\"%1\", '<NULL>')").arg(c);
        for (const QStringList &r : db.rows(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY ID").arg(cells.join(QStringLiteral(", ")), t)))
            out << r.join(QLatin1Char('|'));
    }
    return out.join(QLatin1Char('\n'));
}

// The settings line that puts the program on the server.
inline QString teamSettings(const QString &conninfo)
{
    return QStringLiteral("[Database]\r\nConnection=%1\r\n").arg(conninfo);
}

} // namespace TeamFixture
