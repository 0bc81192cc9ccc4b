// A failover as a user of team mode sees it:
//   build/bench/bench_failover [--benchmark_filter=...]
// A primary and its synchronous standby on this machine (scripts/pg-standby-pair.sh), the
// program started on a line naming both. The primary dies (pg_ctl stop -m immediate); the
// standby is promoted (pg_ctl promote) 2 s or 5 s later, as an administrator or a tool would;
// the user reads the list again (显示全部) once a second from the primary's death on.
// Reported: seconds from the death to the first action that worked (to_first_success_s), to
// the end of the promotion (promoted_s), how many actions failed before (failed_actions), the
// slowest failed action (slowest_failure_ms); each failure's first line on stderr.
#include "support/BenchData.h"
#include "support/BenchServer.h"

#include "data/Datamodule.h"
#include "files/ServerDatabase.h"
#include "platform/db/DataError.h"
#include "platform/db/Dataset.h"
#include "platform/db/PgConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QString script()
{
    return QStringLiteral(ORVANE_SOURCE_DIR "/scripts/pg-standby-pair.sh");
}

void BM_Failover(benchmark::State &state)
{
    const qint64 promoteAfterMs = state.range(0);
    for (auto _ : state) {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvane-bench-pair-XXXXXX"));
        QByteArray out;
        QString why;
        if (!Bench::runProgram(QStringLiteral("bash"), {script(), QStringLiteral("start"), dir.path()}, &out, &why)) {
            state.SkipWithError(qPrintable(why));
            break;
        }
        const QStringList ports = QString::fromUtf8(out).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString line = QStringLiteral("host=127.0.0.1,127.0.0.1 port=%1,%2 dbname=orvane user=postgres connect_timeout=3")
                                 .arg(ports.value(0), ports.value(1).trimmed());
        auto stopPair = [&] { Bench::runProgram(QStringLiteral("bash"), {script(), QStringLiteral("stop"), dir.path()}, nullptr, nullptr); };
        try {
            PgConnection admin;
            admin.open(QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=postgres").arg(ports.value(0)));
            admin.exec(QStringLiteral("CREATE DATABASE orvane"));
            ServerDatabase::init(line);
            PgConnection pg;
            pg.open(line);
            pg.exec(QStringLiteral("INSERT INTO 单位信息 (单位名称) SELECT '单位' || g FROM generate_series(1, 100) g"));
        } catch (const DataError &e) {
            stopPair();
            state.SkipWithError(qPrintable(e.text()));
            break;
        }
        {
            Bench::Installation in(Bench::Shape{1, 0, 0});
            Bench::useServer(in, line);
            TDataMod *dm = in.module();
            if (dm->Tab1->RecordCount() != 100) {
                stopPair();
                state.SkipWithError("the program is not on the pair's primary");
                break;
            }
            if (!Bench::runProgram(QStringLiteral("bash"), {script(), QStringLiteral("kill"), dir.path()}, nullptr, &why)) {
                stopPair();
                state.SkipWithError(qPrintable(why));
                break;
            }
            QElapsedTimer sinceDeath;
            sinceDeath.start();
            QProcess promote;
            bool promoting = false;
            qint64 promotedMs = -1;
            qint64 firstSuccessMs = -1;
            qint64 slowestFailureMs = 0;
            int failed = 0;
            for (int second = 1; second <= 60 && firstSuccessMs < 0; ++second) {
                while (sinceDeath.elapsed() < second * 1000) {
                    if (!promoting && sinceDeath.elapsed() >= promoteAfterMs) {
                        promote.start(QStringLiteral("bash"), {script(), QStringLiteral("promote"), dir.path()});
                        promoting = true;
                    }
                    if (promoting && promotedMs < 0 && (promote.state() == QProcess::NotRunning || promote.waitForFinished(5)))
                        promotedMs = sinceDeath.elapsed();
                    QThread::msleep(5);
                }
                QElapsedTimer action;
                action.start();
                try {
                    dm->Tab1->Refresh();
                    firstSuccessMs = sinceDeath.elapsed();
                } catch (const DataError &e) {
                    ++failed;
                    slowestFailureMs = qMax(slowestFailureMs, action.elapsed());
                    std::fprintf(stderr, "  %d s: %s\n", second, qPrintable(e.text().section(QLatin1Char('\n'), 0, 0)));
                }
            }
            if (promoting && promotedMs < 0 && promote.waitForFinished(10000))
                promotedMs = sinceDeath.elapsed();
            state.counters["to_first_success_s"] = double(firstSuccessMs) / 1000.0;
            state.counters["promoted_s"] = double(promotedMs) / 1000.0;
            state.counters["failed_actions"] = failed;
            state.counters["slowest_failure_ms"] = double(slowestFailureMs);
            if (firstSuccessMs < 0)
                state.SkipWithError("no action worked within a minute of the primary's death");
        }
        stopPair();
    }
}
BENCHMARK(BM_Failover)->ArgName("promote_after_ms")->Arg(2000)->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
