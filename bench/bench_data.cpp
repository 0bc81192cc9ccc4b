// Data layer on a large file, beside the sqlite3 CLI doing the same work on the same file.
//   build/bench/bench_data [--benchmark_filter=...]   (env ORVANE_BENCH_UNITS, default 100000)
#include "data/Datamodule.h"
#include "platform/db/Dataset.h"
#include "platform/shell/AppPaths.h"
#include "support/LargeDatabase.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

int unitCount()
{
    const QByteArray v = qgetenv("ORVANE_BENCH_UNITS");
    return v.isEmpty() ? 100000 : v.toInt();
}

QString root()
{
    return QDir::tempPath() + QStringLiteral("/orvane-bench-data");
}

QString dbPath()
{
    return root() + QStringLiteral("/data/kdx.dat");
}

TDataMod *module()
{
    static std::unique_ptr<TDataMod> dm;
    if (!dm) {
        QDir().mkpath(root() + QStringLiteral("/bin"));
        QDir().mkpath(root() + QStringLiteral("/data"));
        LargeDatabase::make(dbPath(), unitCount(), 5, 5);
        AppPaths::setExecutablePathForTesting(root() + QStringLiteral("/bin/orvane"));
        dm = std::make_unique<TDataMod>();
        dm->DataModuleCreate();
    }
    return dm.get();
}

QString cli(const QString &sql)
{
    return QStringLiteral("sqlite3 '%1' \"%2\" > /dev/null").arg(dbPath(), sql);
}

void cliBench(benchmark::State &state, const QString &sql)
{
    module();
    for (auto _ : state)
        state.SetIterationTime(LargeDatabase::timeCommand(cli(sql)));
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

// The unit detail dialog's opening walk: Tab2 to Tab4 opened, Tab2 walked from its first row
// to a unit near the end, comparing names, then closed.
void BM_Tab2_OpeningWalkNearEnd(benchmark::State &state)
{
    TDataMod *dm = module();
    const QString target = QStringLiteral("单位%1").arg(unitCount() - 10);
    int steps = 0;
    for (auto _ : state) {
        dm->Tab2->Open();
        dm->Tab3->Open();
        dm->Tab4->Open();
        dm->Tab2->DisableControls();
        dm->Tab2->First();
        steps = 0;
        while (dm->Tab2->FieldByName(QStringLiteral("单位名称")).AsString() != target && !dm->Tab2->Eof()) {
            dm->Tab2->Next();
            ++steps;
        }
        dm->Tab2->EnableControls();
        benchmark::DoNotOptimize(dm->Tab4->RecordCount());
        dm->Tab2->Close();
        dm->Tab3->Close();
        dm->Tab4->Close();
    }
    state.counters["steps"] = steps;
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
    module();
    for (auto _ : state)
        benchmark::DoNotOptimize(LargeDatabase::peakRssMiB());
    state.counters["peak_MiB"] = LargeDatabase::peakRssMiB();
}
BENCHMARK(BM_PeakMemory)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
