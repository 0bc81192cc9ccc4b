// The import in team mode, on a real PostgreSQL server: a file of N units (5 visits and 5
// sales each, half of its units on the server already) merged into a server database of N
// units, beside psql doing the same merge set-based on the same server in the same run (the
// file's rows handed to it as CSV made beforehand, not timed).
//
// BM_TeamImportCommand is the whole command as the user runs it: the program on the server,
// the import, and the list read again afterwards; BM_TeamImport the merge alone.
//
// The server comes from ORVANE_PG_TEST (./test.sh, or `scripts/pg-test-server.sh start DIR`),
// else the bench starts a private one; N from ORVANE_BENCH_UNITS, 10,000 by default.
//   build/bench/bench_teamimport

#include "support/BenchData.h"
#include "support/BenchServer.h"
#include "support/BenchShell.h"

#include "data/Datamodule.h"
#include "files/CustomerImport.h"
#include "files/ServerDatabase.h"
#include "platform/db/DataError.h"
#include "platform/db/PgConnection.h"
#include "platform/shell/Shell.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

int units()
{
    return Bench::unitCount(10000);
}

// The server's connection string: ORVANE_PG_TEST's, or a private one started for the run.
QString serverInfo()
{
    static QString info;
    static QString why;
    if (info.isEmpty() && why.isEmpty()) {
        try {
            info = Bench::serverConnection();
        } catch (const DataError &e) {
            why = e.text();
        }
    }
    return info;
}

QString imported()
{
    return Bench::cachedDatabase(Bench::Shape{units(), 5, 5, units() / 2 + 1});
}

// A server database with the live units, made once; every run works on a fresh copy of it.
class Server
{
public:
    Server()
    {
        m_template = QStringLiteral("orvane_bench_live_%1").arg(QCoreApplication::applicationPid());
        PgConnection admin;
        admin.open(serverInfo());
        admin.exec(QStringLiteral("CREATE DATABASE %1").arg(m_template));
        m_databases << m_template;
        ServerDatabase::init(conninfo(m_template));
        ServerDatabase::load(conninfo(m_template), Bench::cachedDatabase(Bench::Shape{units(), 5, 5, 1}));
    }
    ~Server()
    {
        try {
            PgConnection admin;
            admin.open(serverInfo());
            for (const QString &db : m_databases)
                admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db));
        } catch (...) {
        }
    }

    // A new copy of the live database; its connection string.
    QString fresh()
    {
        const QString name = QStringLiteral("orvane_bench_run_%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_runs);
        PgConnection admin;
        admin.open(serverInfo());
        admin.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name, m_template));
        m_databases << name;
        return conninfo(name);
    }

    void drop(const QString &conninfo)
    {
        const QString name = conninfo.section(QStringLiteral("dbname="), -1);
        PgConnection admin;
        admin.open(serverInfo());
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        m_databases.removeAll(name);
    }

    static QString conninfo(const QString &db) { return serverInfo() + QStringLiteral(" dbname=") + db; }

    static qint64 unitsOn(const QString &conninfo)
    {
        PgConnection pg;
        pg.open(conninfo);
        return pg.value(QStringLiteral("SELECT count(*) FROM 单位信息")).toLongLong();
    }

private:
    QString m_template;
    QStringList m_databases;
    int m_runs = 0;
};

std::unique_ptr<Server> g_server;
const bool g_releasedAtEnd = Bench::atEnd([] { g_server.reset(); });

Server *server(benchmark::State &state)
{
    if (serverInfo().isEmpty()) {
        state.SkipWithError("no PostgreSQL server: neither ORVANE_PG_TEST nor a private one (scripts/pg-test-server.sh)");
        return nullptr;
    }
    try {
        if (!g_server)
            g_server = std::make_unique<Server>();
    } catch (const DataError &e) {
        state.SkipWithError(qPrintable(e.text()));
        return nullptr;
    }
    return g_server.get();
}

double g_program = 0;
double g_command = 0;
double g_psql = 0;

void BM_TeamImport(benchmark::State &state)
{
    Server *s = server(state);
    if (!s)
        return;
    const QString file = imported();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = s->fresh();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        try {
            ServerDatabase::merge(target, file);
        } catch (const DataError &e) {
            state.SkipWithError(qPrintable(e.text()));
            break;
        }
        total += clock.nsecsElapsed() / 1e9;
        state.PauseTiming();
        if (Server::unitsOn(target) != units() + units() / 2)
            state.SkipWithError("the import went wrong");
        s->drop(target);
        state.ResumeTiming();
    }
    if (state.iterations() > 0)
        g_program = total / double(state.iterations());
    state.counters["units"] = units();
}

// Counts messages, installed for its lifetime; any message would mean the run went wrong.
class QuietShell : public Bench::CountingShell
{
public:
    QuietShell() { Shell::setInstance(this); }
    ~QuietShell() override { Shell::setInstance(nullptr); }
};

void BM_TeamImportCommand(benchmark::State &state)
{
    Server *s = server(state);
    if (!s)
        return;
    const QString file = imported();
    Bench::Installation in(Bench::Shape{1, 0, 0, 1});
    QuietShell shell;
    Bench::resetPeak();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        in.closeModule();
        const QString target = s->fresh();
        Bench::useServer(in, target);
        TDataMod *dm = in.module();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        CustomerImport::run(file);
        total += clock.nsecsElapsed() / 1e9;
        state.PauseTiming();
        if (shell.messages > 0 || !dm->ADOCn->OnServer() || dm->Tab1->RecordCount() != units() + units() / 2)
            state.SkipWithError(qPrintable(QStringLiteral("the import went wrong: ") + shell.lastMessage));
        in.closeModule();
        s->drop(target);
        state.ResumeTiming();
    }
    if (state.iterations() > 0)
        g_command = total / double(state.iterations());
    state.counters["peak MiB"] = Bench::peakRssMiB();
}

// The same rules as one transaction of plain SQL: names by their Latin letters without case,
// the first live unit of a name receives, visits by 日期 and 评定, sales by 产品; with the
// same settings the import uses (sorts in memory, no JIT, statistics on the temporary tables).
QString psqlScript(const QString &folder)
{
    return QStringLiteral(R"(\set ON_ERROR_STOP on
BEGIN;
CREATE TEMP TABLE iu (LIKE 单位信息) ON COMMIT DROP;
CREATE TEMP TABLE iv (LIKE 拜访记录) ON COMMIT DROP;
CREATE TEMP TABLE isa (LIKE 销售记录) ON COMMIT DROP;
\copy iu FROM '%1/units.csv' WITH (FORMAT csv)
\copy iv FROM '%1/visits.csv' WITH (FORMAT csv)
\copy isa FROM '%1/sales.csv' WITH (FORMAT csv)
SET LOCAL work_mem = '64MB';
SET LOCAL jit = off;
ANALYZE iu, iv, isa;
CREATE TEMP TABLE ik ON COMMIT DROP AS
  SELECT id, translate(coalesce(单位名称, ''), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') AS k FROM iu;
CREATE TEMP TABLE lf ON COMMIT DROP AS
  SELECT translate(coalesce(单位名称, ''), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') AS k, min(id) AS id
  FROM 单位信息 GROUP BY 1;
WITH n AS (SELECT DISTINCT ON (k) id, k FROM ik WHERE k NOT IN (SELECT k FROM lf) ORDER BY k, id),
     a AS (INSERT INTO 单位信息 (单位名称, 单位性质, 地址, 省市, 邮编, 联系人, 职务, 手机, 联系人1, 职务1, 手机1, 联系人2, 职务2, 手机2,
                                 电话, 传真, 开户行, 账号, 税务登记号, 类型, 备用1, 备用2, 备用3, 备用4, 备用5, 备用6, 备用7)
           SELECT coalesce(单位名称, ''), coalesce(单位性质, ''), coalesce(地址, ''), coalesce(省市, ''), coalesce(邮编, ''),
                  coalesce(联系人, ''), coalesce(职务, ''), coalesce(手机, ''), coalesce(联系人1, ''), coalesce(职务1, ''),
                  coalesce(手机1, ''), coalesce(联系人2, ''), coalesce(职务2, ''), coalesce(手机2, ''), coalesce(电话, ''),
                  coalesce(传真, ''), coalesce(开户行, ''), coalesce(账号, ''), coalesce(税务登记号, ''), coalesce(类型, ''),
                  coalesce(备用1, ''), coalesce(备用2, ''), coalesce(备用3, ''), coalesce(备用4, ''), coalesce(备用5, ''),
                  coalesce(备用6, ''), coalesce(备用7, '')
           FROM iu JOIN n USING (id) ORDER BY iu.id RETURNING id, 单位名称)
INSERT INTO lf SELECT translate(单位名称, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz'), id FROM a;
CREATE TEMP TABLE um ON COMMIT DROP AS SELECT ik.id AS imported, lf.id AS target FROM ik JOIN lf USING (k);
ANALYZE um;
INSERT INTO 拜访记录 (单位ID, 日期, 评定, 拜访小结)
  SELECT target, d, r, coalesce(拜访小结, '') FROM (
    SELECT um.target, coalesce(v.日期, '') AS d, coalesce(v.评定, '') AS r, v.拜访小结, v.单位ID AS u, v.id,
           row_number() OVER (PARTITION BY um.target, coalesce(v.日期, ''), coalesce(v.评定, '') ORDER BY v.单位ID, v.id) AS n
    FROM iv v JOIN um ON um.imported = v.单位ID) c
  WHERE n = 1 AND NOT EXISTS (SELECT 1 FROM 拜访记录 l WHERE l.单位ID = c.target AND coalesce(l.日期, '') = c.d AND coalesce(l.评定, '') = c.r)
  ORDER BY u, id;
INSERT INTO 销售记录 (单位ID, 产品, 价格, 备注)
  SELECT target, p, coalesce(价格, ''), coalesce(备注, '') FROM (
    SELECT um.target, coalesce(s.产品, '') AS p, s.价格, s.备注, s.单位ID AS u, s.id,
           row_number() OVER (PARTITION BY um.target, coalesce(s.产品, '') ORDER BY s.单位ID, s.id) AS n
    FROM isa s JOIN um ON um.imported = s.单位ID) c
  WHERE n = 1 AND NOT EXISTS (SELECT 1 FROM 销售记录 l WHERE l.单位ID = c.target AND coalesce(l.产品, '') = c.p)
  ORDER BY u, id;
COMMIT;
)").arg(folder);
}

void BM_TeamImportPsql(benchmark::State &state)
{
    Server *s = server(state);
    if (!s)
        return;
    // The file's rows as CSV, made once by the sqlite3 CLI.
    QTemporaryDir dir;
    const QString file = imported();
    const QList<std::pair<const char *, const char *>> parts{{"units", "SELECT * FROM 单位信息"},
                                                              {"visits", "SELECT * FROM 拜访记录"},
                                                              {"sales", "SELECT * FROM 销售记录"}};
    for (const auto &[name, sql] : parts) {
        const QString out = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".csv"));
        QProcess p;
        p.setStandardOutputFile(out);
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), file, QString::fromUtf8(sql)});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("sqlite3 could not write the CSV");
            return;
        }
    }
    const QByteArray script = psqlScript(dir.path()).toUtf8();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = s->fresh();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        Bench::runOrFail(state, QStringLiteral("psql"), {QStringLiteral("-q"), QStringLiteral("-X"), target}, script);
        total += clock.nsecsElapsed() / 1e9;
        state.PauseTiming();
        if (Server::unitsOn(target) != units() + units() / 2)
            state.SkipWithError("the psql merge went wrong");
        s->drop(target);
        state.ResumeTiming();
    }
    if (state.iterations() > 0)
        g_psql = total / double(state.iterations());
}

const bool g_summary = Bench::atEnd([] {
    if (g_psql <= 0)
        return;
    std::printf("psql set-based merge of %d units into %d: %.3f s\n", units(), units(), g_psql);
    if (g_command > 0)
        std::printf("team import command: %.3f s, ratio %.2f (limit 5)\n", g_command, g_command / g_psql);
    if (g_program > 0)
        std::printf("team merge alone: %.3f s, ratio %.2f\n", g_program, g_program / g_psql);
});

} // namespace

BENCHMARK(BM_TeamImportCommand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TeamImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TeamImportPsql)->Unit(benchmark::kMillisecond)->Iterations(3);
