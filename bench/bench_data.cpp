// Data layer on a large file, beside the sqlite3 CLI doing the same work on the same file.
//   build/bench/bench_data [--benchmark_filter=...]   (env ORVANE_BENCH_UNITS, default 100000)
#include "data/Datamodule.h"
#include "edit/OpenUnit.h"
#include "platform/db/Dataset.h"
#include "support/BenchData.h"

#include <benchmark/benchmark.h>

namespace {

// Times the data module's tables on one large generated file, with the sqlite3 command line
// running comparable statements on that file. The in-process benchmarks go through module() and
// the others through cliBench(); both end at the installation keyed "data". Table state therefore
// carries over from one benchmark to the next, so a filter has to be switched off again by whoever
// set it.
Bench::Installation &installation()
{
    return Bench::installation(QStringLiteral("data"), Bench::Shape{Bench::unitCount(), 5, 5});
}

TDataMod *module()
{
    return installation().module();
}

// The statement sits inside shell double quotes, so it may hold single quotes but no bare double
// quote. The measured time is handed over by hand, which is why users of this function register
// with UseManualTime().
void cliBench(benchmark::State &state, const QString &sql)
{
    const QString cmd = QStringLiteral("sqlite3 '") + installation().databasePath() + QStringLiteral("' \"")
        + sql + QStringLiteral("\" > /dev/null");
    for (auto _ : state)
        state.SetIterationTime(Bench::timeCommand(cmd));
}

void BM_Tab1_OpenAllUnits(benchmark::State &state)
{
    TDataMod *dm = module();
    for (auto _ : state) {
        dm->Tab1->Close();
        dm->Tab1->Open();
    }
    state.counters["units"] = dm->Tab1->RecordCount();
}
BENCHMARK(BM_Tab1_OpenAllUnits)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Cli_SelectAllUnits(benchmark::State &state)
{
    cliBench(state, QStringLiteral("select * from 单位信息"));
}
BENCHMARK(BM_Cli_SelectAllUnits)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Tab1_NameFilterLike(benchmark::State &state)
{
    TDataMod *dm = module();
    for (auto _ : state) {
        // Switching the filter off first makes each pass go through the change from unfiltered to
        // filtered.
        dm->Tab1->SetFiltered(false);
        dm->Tab1->SetFilter(QStringLiteral("单位名称 like '%9999%'"));
        dm->Tab1->SetFiltered(true);
    }
    state.counters["matches"] = dm->Tab1->RecordCount();
    dm->Tab1->SetFiltered(false);
}
BENCHMARK(BM_Tab1_NameFilterLike)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Cli_NameLike(benchmark::State &state)
{
    cliBench(state, QStringLiteral("select * from 单位信息 where 单位名称 like '%9999%'"));
}
BENCHMARK(BM_Cli_NameLike)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The unit detail dialog's opening walk: Tab2 to Tab4 opened, Tab2 moved by the dialog's own
// moveToUnit to a unit near the end, then closed.
void BM_Tab2_OpeningWalkNearEnd(benchmark::State &state)
{
    TDataMod *dm = module();
    // With 100000 units this asks for the name of number 99990.
    const QString target = Bench::unitName(Bench::unitCount() - 10);
    int reached = 0;
    for (auto _ : state) {
        dm->Tab2->Open();
        dm->Tab3->Open();
        dm->Tab4->Open();
        moveToUnit(dm->Tab2, target);
        // Read while Tab2 is still open, for the counter set after the loop.
        reached = dm->Tab2->RecNo();
        benchmark::DoNotOptimize(dm->Tab4->RecordCount());
        dm->Tab2->Close();
        dm->Tab3->Close();
        dm->Tab4->Close();
    }
    state.counters["row"] = reached;
}
BENCHMARK(BM_Tab2_OpeningWalkNearEnd)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Tab1_Refresh(benchmark::State &state)
{
    TDataMod *dm = module();
    for (auto _ : state)
        dm->Tab1->Refresh();
}
BENCHMARK(BM_Tab1_Refresh)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PeakMemory(benchmark::State &state)
{
    // Called for its effect: the module is loaded even when this benchmark is filtered to run
    // alone.
    module();
    for (auto _ : state)
        benchmark::DoNotOptimize(Bench::peakRssMiB());
    state.counters["peak_MiB"] = Bench::peakRssMiB();
}
BENCHMARK(BM_PeakMemory)->Iterations(1);

} // namespace
