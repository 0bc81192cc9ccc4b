// Quick find as a person types: a script of 20 searches typed one key at a time into the
// window's field. Each key is timed from the key to the first results shown (the first slice)
// and to the search complete (every unit seen, the count final); beside it the sqlite3 CLI's
// `like '%…%'` on 单位名称 for the same text. The side index is built first, on its thread,
// with the window open: its time, the longest wait of the event loop meanwhile, and the
// memory it took.
//   build/bench/bench_quickfind   (env ORVANE_BENCH_UNITS, default 100000)
#include "data/Datamodule.h"
#include "find/Frm_quickfind.h"
#include "find/QuickIndex.h"
#include "platform/db/Connection.h"
#include "support/BenchData.h"
#include "support/GapMeter.h"
#include "support/QuickFindScript.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using Bench::report;
using Bench::script;

Bench::Installation &installation()
{
    Bench::Installation &i = Bench::installation(QStringLiteral("quickfind"), Bench::Shape{Bench::unitCount(), 5, 5});
    i.module();
    return i;
}

void removeIndex()
{
    QFile::remove(QuickIndex::sidePath(installation().databasePath()));
}

// The build from nothing, with the window open: as on the first use.
void BM_QuickFind_Build(benchmark::State &state)
{
    installation();
    removeIndex();
    QuickIndex::setAutoBuild(true);
    for (auto _ : state) {
        const double before = Bench::rssMiB();
        Bench::resetPeak();
        TfrmQuickFind dlg(nullptr, [] {});
        dlg.show();
        QuickIndex *index = QuickIndex::of(*DataMod->ADOCn);
        Bench::GapMeter gaps;
        QElapsedTimer t;
        t.start();
        dlg.edtFind->setText(QStringLiteral("北京")); // begins the build; answered without it
        const double firstKey = double(t.nsecsElapsed()) / 1e6;
        while (index->state() != QuickIndex::State::Ready && t.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(1);
        }
        state.counters["build_s"] = double(t.elapsed()) / 1000;
        state.counters["first_key_ms"] = firstKey;
        state.counters["ui_wait_max_ms"] = gaps.longestMs();
        state.counters["extra_MB"] = Bench::highWaterMiB() - before;
        state.counters["index_MB"] = double(QFileInfo(QuickIndex::sidePath(installation().databasePath())).size()) / 1048576;
        dlg.finishSearch();
    }
}
BENCHMARK(BM_QuickFind_Build)->Unit(benchmark::kMillisecond)->Iterations(1);

void typeScript(benchmark::State &state, bool indexed)
{
    installation();
    QuickIndex *index = QuickIndex::of(*DataMod->ADOCn);
    if (indexed) {
        QuickIndex::setAutoBuild(true);
        if (!index->buildNow())
            state.SkipWithError("no index");
    } else {
        QuickIndex::setAutoBuild(false);
        index->reportDamaged(); // gone, and no build begins
    }
    std::vector<double> shown, complete;
    // A million units take seconds a key to complete: complete times on every tenth key only.
    const bool allComplete = Bench::unitCount() <= 100000;
    for (auto _ : state) {
        const double before = Bench::rssMiB();
        Bench::resetPeak();
        TfrmQuickFind dlg(nullptr, [] {});
        dlg.show();
        Bench::typeScript(dlg, allComplete, shown, complete);
        state.counters["extra_MB"] = Bench::highWaterMiB() - before;
    }
    state.counters["keys"] = double(shown.size());
    report(state, "shown", shown);
    report(state, "complete", complete);
}

void BM_QuickFind_KeystrokeIndexed(benchmark::State &state)
{
    typeScript(state, true);
}
BENCHMARK(BM_QuickFind_KeystrokeIndexed)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QuickFind_KeystrokeScan(benchmark::State &state)
{
    typeScript(state, false);
}
BENCHMARK(BM_QuickFind_KeystrokeScan)->Unit(benchmark::kMillisecond)->Iterations(1);

// The sqlite3 CLI on the same file, each key of the script as `like '%…%'` on 单位名称.
void BM_QuickFind_CliLike(benchmark::State &state)
{
    const QString path = installation().databasePath();
    std::vector<double> ms;
    for (auto _ : state) {
        for (const QString &query : script())
            for (int i = 1; i <= query.size(); ++i) {
                QString text = query.left(i);
                text.replace(QLatin1Char('\''), QStringLiteral("''"));
                const QString sql = QStringLiteral("select count(*) from 单位信息 where 单位名称 like '%") + text
                    + QStringLiteral("%'");
                ms.push_back(Bench::timeCommand(QStringLiteral("sqlite3 '") + path + QStringLiteral("' \"") + sql
                                                + QStringLiteral("\" > /dev/null"))
                             * 1000);
            }
    }
    report(state, "cli", ms);
}
BENCHMARK(BM_QuickFind_CliLike)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
