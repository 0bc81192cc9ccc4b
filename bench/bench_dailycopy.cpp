// The first start of a day at scale, each step beside the CLI on the same file in the same run:
//   ORVANE_BENCH_UNITS=1000000 build/bench/bench_dailycopy
// (units default 100,000, each with 5 visits and 5 sales, from the shared generator).
//   BM_FirstStart_Window  the main window with its map up, on a day without a copy; the copy is
//                         then made behind it: copy_ms from its start to the named copy, gap_ms the
//                         longest time the event loop waited meanwhile, window_ms the start alone
//                         (means over the iterations; gap_ms the longest of all)
//   BM_Cli_SelectAllUnits the CLI's `select * from 单位信息`
//   BM_Cli_CheckCopySync  the CLI's quick_check, then cp and sync of the file
#include "support/BenchData.h"
#include "support/GapMeter.h"

#include "app/Frm_main.h"
#include "app/Startup.h"
#include "data/Datamodule.h"
#include "files/AutoBackup.h"
#include "files/DailyCopy.h"
#include "find/Frm_queryarea.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

Bench::Installation &installation()
{
    return Bench::installation(QStringLiteral("dailycopy"), Bench::Shape{Bench::unitCount(), 5, 5});
}

void cliBench(benchmark::State &state, const QString &command)
{
    for (auto _ : state)
        state.SetIterationTime(Bench::timeCommand(command));
}

QString quoted(const QString &path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

void BM_FirstStart_Window(benchmark::State &state)
{
    Bench::Installation &install = installation();
    install.closeModule();
    const QString folder = AutoBackup::folderFor(install.databasePath());
    double windowMs = 0, copyMs = 0, gapMs = 0;
    int messages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(folder).removeRecursively();
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        auto *main = new TfrmMain;
        auto *dm = new TDataMod;
        dm->DataModuleCreate();
        showMainWindow();
        while (!frmQueryArea || !frmQueryArea->isVisible())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // the first paint
        windowMs += clock.nsecsElapsed() / 1e6 / double(state.max_iterations);

        state.PauseTiming();
        DailyCopy *copy = nullptr;
        while (!(copy = dm->findChild<DailyCopy *>()))
            QCoreApplication::processEvents();
        bool over = false;
        QObject::connect(copy, &DailyCopy::finished, [&over, &messages](const QString &m) {
            over = true;
            messages += m.isEmpty() ? 0 : 1;
        });
        QElapsedTimer copying;
        copying.start();
        {
            Bench::GapMeter meter;
            while (!over)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            gapMs = std::max(gapMs, meter.longestMs());
        }
        copyMs += copying.nsecsElapsed() / 1e6 / double(state.max_iterations);
        delete dm;
        delete main;
        QCoreApplication::processEvents();
        if (AutoBackup::copies(folder).size() != 1)
            state.SkipWithError("no copy was made");
        state.ResumeTiming();
    }
    state.counters["window_ms"] = windowMs;
    state.counters["copy_ms"] = copyMs;
    state.counters["gap_ms"] = gapMs;
    state.counters["messages"] = messages;
}
BENCHMARK(BM_FirstStart_Window)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cli_SelectAllUnits(benchmark::State &state)
{
    cliBench(state, QStringLiteral("sqlite3 %1 \"select * from 单位信息\" > /dev/null")
                        .arg(quoted(installation().databasePath())));
}
BENCHMARK(BM_Cli_SelectAllUnits)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_Cli_CheckCopySync(benchmark::State &state)
{
    const QString live = quoted(installation().databasePath());
    const QString copy = quoted(installation().dir() + QStringLiteral("/cli-copy.dat"));
    cliBench(state, QStringLiteral("sqlite3 %1 'pragma quick_check' > /dev/null && cp %1 %2 && sync %2 && rm %2")
                        .arg(live, copy));
}
BENCHMARK(BM_Cli_CheckCopySync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
