// Quick find in team mode: a PostgreSQL server loaded with 100,000 units × 5 visits × 5 sales
// (env ORVANE_BENCH_UNITS), the script of bench_quickfind typed key by key, beside psql's
// `like '%…%'` on 单位名称 for the same keys. First the server's index is made: the load noted
// every unit, and the window's first search takes them in on its thread.
//   build/bench/bench_teamquickfind
#include "data/Datamodule.h"
#include "find/Frm_quickfind.h"
#include "find/QuickIndex.h"
#include "find/QuickServerIndex.h"
#include "platform/db/Connection.h"
#include "support/BenchServer.h"
#include "support/GapMeter.h"
#include "support/QuickFindScript.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

Bench::Shape shape()
{
    return Bench::Shape{Bench::unitCount(100000), 5, 5};
}

// The loaded server database; empty after failing the benchmark with the reason.
QString database(benchmark::State &state)
{
    return Bench::serverDatabase(state, shape());
}

// The local installation holds one unit and is there only to give the program a module; the data
// searched is on the server. The settings are pointed at conninfo on the first call, before the
// module opens, so a later call with another string would still get the module of the first.
TDataMod *module(const QString &conninfo)
{
    Bench::Installation &in = Bench::installation(QStringLiteral("teamquickfind"), Bench::Shape{1, 0, 0});
    static bool configured = false;
    if (!configured) {
        Bench::useServer(in, conninfo);
        configured = true;
    }
    return in.module();
}

void BM_TeamQuickFind_Build(benchmark::State &state)
{
    const QString db = database(state);
    if (db.isEmpty())
        return;
    TDataMod *dm = module(db);
    QuickIndex::setAutoBuild(true);
    for (auto _ : state) {
        const double before = Bench::rssMiB();
        Bench::resetPeak();
        TfrmQuickFind dlg(nullptr, [] {});
        dlg.show();
        QuickServerIndex *index = QuickServerIndex::of(*dm->ADOCn);
        Bench::GapMeter gaps;
        QElapsedTimer t;
        t.start();
        dlg.edtFind->setText(QStringLiteral("北京"));
        // This is how long setText held up the window's thread, not how long the results took to
        // arrive.
        const double firstKey = double(t.nsecsElapsed()) / 1e6;
        // Events are pumped so that the window goes on living while the index is made, and the 1
        // ms sleep keeps the wait from taking a whole core. After ten minutes the wait ends.
        while (index->preparing() && t.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(1);
        }
        state.counters["build_s"] = double(t.elapsed()) / 1000;
        state.counters["first_key_ms"] = firstKey;
        state.counters["ui_wait_max_ms"] = gaps.longestMs();
        // The mark was brought down to the resident size just before the window was made, so the
        // difference is the memory added by the window, the index and the search together.
        state.counters["extra_MB"] = Bench::highWaterMiB() - before;
        dlg.finishSearch();
    }
}
// Registered ahead of the keystroke run, whose buildNow() would otherwise take in the noted units
// first and leave nothing here to measure.
BENCHMARK(BM_TeamQuickFind_Build)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TeamQuickFind_Keystroke(benchmark::State &state)
{
    const QString db = database(state);
    if (db.isEmpty())
        return;
    TDataMod *dm = module(db);
    // Made outside the loop, so that no key's time includes building the index.
    QuickServerIndex::of(*dm->ADOCn)->buildNow();
    std::vector<double> shown, complete;
    for (auto _ : state) {
        const double before = Bench::rssMiB();
        Bench::resetPeak();
        TfrmQuickFind dlg(nullptr, [] {});
        dlg.show();
        Bench::typeScript(dlg, true, shown, complete);
        state.counters["extra_MB"] = Bench::highWaterMiB() - before;
    }
    state.counters["keys"] = double(shown.size());
    Bench::report(state, "shown", shown);
    Bench::report(state, "complete", complete);
}
BENCHMARK(BM_TeamQuickFind_Keystroke)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TeamQuickFind_PsqlLike(benchmark::State &state)
{
    const QString db = database(state);
    if (db.isEmpty())
        return;
    std::vector<double> ms;
    for (auto _ : state)
        for (const QString &query : Bench::script())
            for (int i = 1; i <= query.size(); ++i) {
                // One statement for each prefix, as typing would ask for it: 北京 gives '%北%' and
                // then '%北京%'.
                QString text = query.left(i);
                text.replace(QLatin1Char('\''), QStringLiteral("''"));
                // timePsql's figure is in seconds; the report is in milliseconds.
                ms.push_back(Bench::timePsql(state, db, QStringLiteral("select count(*) from 单位信息 where 单位名称 like '%")
                                                            + text + QStringLiteral("%'"))
                             * 1000);
            }
    Bench::report(state, "psql", ms);
}
BENCHMARK(BM_TeamQuickFind_PsqlLike)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
