// The map's count mode on a large file, beside the sqlite3 CLI grouping the same file: the
// counts with the recolouring, legend and ranking that follow them, and the recolouring
// alone at both sizes.
//   build/bench/bench_map [--benchmark_filter=...]
//   (env ORVANE_BENCH_UNITS, default 1000000; the generator spreads them over every province)
#include "data/Datamodule.h"
#include "find/Frm_queryarea.h"
#include "find/MapColouring.h"
#include "support/BenchData.h"

#include <QImage>

#include <benchmark/benchmark.h>

namespace {

Bench::Installation &installation()
{
    return Bench::installation(QStringLiteral("map"), Bench::Shape{Bench::unitCount(1000000), 0, 0});
}

// What the map does whenever the list is read again with the mode on: one grouped query,
// the classes, the picture filled anew with its legend, the ranking.
void BM_Map_CountsAndRecolour(benchmark::State &state)
{
    installation().module();
    TfrmQueryArea map;
    frmQueryArea = &map;
    TfrmQueryArea::setCountColouring(true);
    for (auto _ : state)
        map.readCounts();
    long long units = 0;
    for (int c : map.provinceCounts())
        units += c;
    state.counters["units counted"] = double(units);
    TfrmQueryArea::setCountColouring(false);
    map.allowClose();
    frmQueryArea = nullptr;
}
BENCHMARK(BM_Map_CountsAndRecolour)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Cli_GroupByProvince(benchmark::State &state)
{
    const QString path = installation().databasePath();
    const QByteArray sql = QStringLiteral(".output /dev/null\nselect 省市, count(*) from 单位信息 group by 省市;\n").toUtf8();
    for (auto _ : state)
        Bench::runOrFail(state, QStringLiteral("sqlite3"), {path}, sql);
}
BENCHMARK(BM_Cli_GroupByProvince)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The lookup alone, with all 34 provinces filled.
void BM_Map_RecolourOnly(benchmark::State &state)
{
    const QString suffix = state.range(0) == 1 ? QString() : QStringLiteral("@2x");
    const QImage picture(QStringLiteral(":/map/china") + suffix + QStringLiteral(".png"));
    const QImage index(QStringLiteral(":/map/china-index") + suffix + QStringLiteral(".png"));
    QList<QRgb> fills;
    for (int i = 0; i < TfrmQueryArea::HotSpotCount; ++i)
        fills.append(qRgb(8 * i, 100, 200));
    for (auto _ : state)
        benchmark::DoNotOptimize(mapColouring::recolour(picture, index, fills));
}
BENCHMARK(BM_Map_RecolourOnly)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
