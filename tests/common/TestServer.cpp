/*
 * Gives a server run a PostgreSQL database of its own for a test. createDatabase() takes the
 * server's connection string from the environment, creates a database there, lets
 * ServerDatabase::init() prepare it and returns that string with dbname added at the end.
 * dropDatabase() reads the name back from that ending, so the two must keep the same form. A
 * failed creation aborts the program, while a failed drop only warns.
 */
#include "common/TestServer.h"

#include "files/ServerDatabase.h"
#include "platform/db/DataError.h"
#include "platform/db/PgConnection.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// A count, not a flag: with nested FileOnly objects, wanted() stays false until the last is gone.
int g_fileOnly = 0;

QString baseConninfo()
{
    const QString server = qEnvironmentVariable("ORVANE_PG_TEST");
    if (server.isEmpty())
        qFatal("No PostgreSQL test server: ORVANE_PG_TEST is not set (./test.sh starts one).");
    return server;
}

QString databaseOf(const QString &conninfo)
{
    const auto m = QRegularExpression(QStringLiteral("dbname=(\\S+)\\s*$")).match(conninfo);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

namespace TestServer {

bool wanted()
{
    return g_fileOnly == 0 && qEnvironmentVariable("ORVANE_TEST_ENGINE") == QLatin1String("server");
}

FileOnly::FileOnly() { ++g_fileOnly; }
FileOnly::~FileOnly() { --g_fileOnly; }

QString createDatabase()
{
    static int serial = 0;
    const QString name = QStringLiteral("orvane_t_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    const QString conninfo = baseConninfo() + QStringLiteral(" dbname=") + name;
    try {
        PgConnection admin;
        admin.open(baseConninfo());
        admin.exec(QStringLiteral("CREATE DATABASE %1").arg(name));
        ServerDatabase::init(conninfo);
    } catch (const DataError &e) {
        qFatal("TestServer: %s", qPrintable(e.text()));
    }
    return conninfo;
}

void dropDatabase(const QString &conninfo)
{
    const QString name = databaseOf(conninfo);
    if (name.isEmpty())
        return;
    try {
        PgConnection admin;
        admin.open(baseConninfo());
        admin.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
    } catch (const DataError &e) {
        qWarning("TestServer: %s", qPrintable(e.text()));
    }
}

} // namespace TestServer
