/*
 * Gives a benchmark program one PostgreSQL server for its whole run and a loaded database on it.
 * The first request settles on a server, creates a numbered database, fills it from the cached
 * file and remembers its connection string, which later requests for the same key get back at
 * once. All of this lives in a single static record, used without locking, which stopServers()
 * clears after removing what was made. The psql helpers start a separate client process for each
 * call.
 */
#include "support/BenchServer.h"

#include "files/ServerDatabase.h"
#include "platform/db/DataError.h"
#include "platform/db/PgConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <memory>

namespace Bench {

namespace {

QString scriptPath()
{
    return QStringLiteral(ORVANE_SOURCE_DIR "/scripts/pg-test-server.sh");
}

// The server this program works on: ORVANE_PG_TEST's, or one of its own.
struct Server
{
    QString base;                         // connection string of its postgres database
    // Null when the server came from the environment; stopServers() chooses by this between
    // dropping databases and stopping the server.
    std::unique_ptr<QTemporaryDir> own;   // the private server's folder, while it runs
    QStringList databases;                // made here, dropped at the end
    QString shapeKey;
    QString loaded;                       // conninfo of the loaded database
    double loadSeconds = 0;
};

Server &server()
{
    static Server s;
    return s;
}

void startServer()
{
    Server &s = server();
    if (!s.base.isEmpty())
        return;
    s.base = qEnvironmentVariable("ORVANE_PG_TEST");
    if (!s.base.isEmpty())
        return;
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvane-bench-pg-XXXXXX"));
    // Until the start succeeds the folder belongs to this local pointer, so a failed start removes
    // it on the throw.
    if (!dir->isValid())
        throw DataError(QStringLiteral("无法建立临时文件夹。"));
    QByteArray out;
    QString why;
    if (!runProgram(scriptPath(), {QStringLiteral("start"), dir->path()}, &out, &why)) {
        // A start that failed halfway may have left processes behind, so stop runs while the
        // folder still exists. Its own result is ignored, keeping the start's complaint in `why`.
        runProgram(scriptPath(), {QStringLiteral("stop"), dir->path()}, nullptr, nullptr);
        throw DataError(why);
    }
    s.own = std::move(dir);
    s.base = QString::fromUtf8(out).trimmed();
}

} // namespace

QString serverDatabase(const Shape &shape)
{
    Server &s = server();
    const QString key = QStringLiteral("%1-%2-%3-%4").arg(shape.units).arg(shape.visitsPerUnit).arg(shape.salesPerUnit).arg(shape.firstUnit);
    if (!s.loaded.isEmpty() && s.shapeKey == key)
        return s.loaded;
    const QString file = cachedDatabase(shape);
    startServer();
    // The process id keeps programs sharing a server apart, and the running number keeps this
    // program's databases apart: process 4321 makes orvane_bench_4321_1, then orvane_bench_4321_2.
    const QString name = QStringLiteral("orvane_bench_%1_%2").arg(QCoreApplication::applicationPid()).arg(s.databases.size() + 1);
    {
        PgConnection admin;
        admin.open(s.base);
        admin.exec(QStringLiteral("CREATE DATABASE %1").arg(name));
    }
    // Listed as soon as it exists, so that stopServers() drops it even when the load below throws.
    s.databases << name;
    // A later dbname in a connection string wins over the base's own.
    const QString conninfo = s.base + QStringLiteral(" dbname=") + name;
    // Only init and load are timed; generating the cached file and the vacuum stay outside.
    QElapsedTimer clock;
    clock.start();
    ServerDatabase::init(conninfo);
    ServerDatabase::load(conninfo, file);
    s.loadSeconds = double(clock.nsecsElapsed()) / 1e9;
    // What the load read and sent is not the program's memory.
    malloc_trim(0);
    resetPeak();
    QString why;
    if (!psql(conninfo, QStringLiteral("VACUUM ANALYZE"), &why))
        throw DataError(why);
    // Set last: after a failure the next call makes a fresh database instead of returning a
    // half-filled one.
    s.shapeKey = key;
    s.loaded = conninfo;
    return conninfo;
}

QString serverDatabase(benchmark::State &state, const Shape &shape)
{
    // Kept for the whole run, so a failed setup is not tried again by each later benchmark.
    static QString error;
    if (error.isEmpty()) {
        try {
            return serverDatabase(shape);
        } catch (const DataError &e) {
            error = QStringLiteral("team database: ") + e.text();
        }
    }
    state.SkipWithError(qPrintable(error));
    return QString();
}

QString serverConnection()
{
    startServer();
    return server().base;
}

double serverLoadSeconds()
{
    return server().loadSeconds;
}

void stopServers()
{
    Server &s = server();
    if (s.base.isEmpty())
        return;
    if (!s.own) {
        // Someone else's server: leave it as it was found.
        try {
            PgConnection admin;
            admin.open(s.base);
            // FORCE ends sessions still connected, which would otherwise make the drop fail.
            for (const QString &name : std::as_const(s.databases))
                admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        } catch (const DataError &e) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(e.text()));
        }
    } else {
        QString why;
        if (!runProgram(scriptPath(), {QStringLiteral("stop"), s.own->path()}, nullptr, &why))
            std::fprintf(stderr, "bench: %s\n", qPrintable(why));
        // Deletes the folder, and the databases in it, only after the stop command has run.
        s.own.reset();
    }
    // Back to the initial state: a second call returns at once.
    s = Server();
}

void useServer(Installation &in, const QString &conninfo)
{
    QFile ini(in.dir() + QStringLiteral("/bin/orvane.INI"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DataError(QStringLiteral("无法写入“") + ini.fileName() + QStringLiteral("”。"));
    QStringEncoder gbk("GB18030");
    ini.write(gbk.encode(QStringLiteral("[Database]\r\nConnection=") + conninfo + QStringLiteral("\r\n")));
}

bool psql(const QString &conninfo, const QString &sql, QString *why)
{
    return runProgram(QStringLiteral("psql"),
                      {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                       QStringLiteral("-d"), conninfo, QStringLiteral("-c"), sql},
                      nullptr, why);
}

double timePsql(benchmark::State &state, const QString &conninfo, const QString &sql)
{
    QElapsedTimer clock;
    clock.start();
    QString why;
    if (!psql(conninfo, sql, &why)) {
        state.SkipWithError(qPrintable(why));
        return -1;
    }
    // Includes starting psql and connecting, not just the statement.
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace Bench
