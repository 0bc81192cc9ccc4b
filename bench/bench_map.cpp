// The map's count mode on a large file, beside the sqlite3 CLI grouping the same file: the
// counts with the recolouring, legend and ranking that follow them, and the recolouring
// alone at both sizes.
//   build/bench/bench_map [--benchmark_filter=...]
//   (env ORVANE_BENCH_UNITS, default 1000000; the units spread over every province)
#include "data/Datamodule.h"
#include "find/Frm_queryarea.h"
#include "find/MapColouring.h"
#include "platform/shell/AppPaths.h"
#include "support/LargeDatabase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>

namespace {

int unitCount()
{
    const QByteArray v = qgetenv("ORVANE_BENCH_UNITS");
    return v.isEmpty() ? 1000000 : v.toInt();
}

QString root()
{
    return QDir::tempPath() + QStringLiteral("/orvane-bench-map");
}

QString dbPath()
{
    return root() + QStringLiteral("/data/kdx.dat");
}

// Units over all 34 provinces, unevenly, and a few with a 省市 that names none.
void spreadProvinces(const QString &path)
{
    const QString marker = path + QStringLiteral(".spread-%1").arg(unitCount());
    if (QFileInfo::exists(marker))
        return;
    const char *const names[] = {
        "黑龙江", "吉林", "辽宁", "新疆", "内蒙古", "天津", "北京", "河北", "宁夏", "山西", "山东", "青海",
        "甘肃",   "陕西", "河南", "江苏", "西藏",   "四川", "重庆", "湖北", "安徽", "上海", "湖南", "江西",
        "浙江",   "贵州", "云南", "广西", "广东",   "福建", "台湾", "香港", "澳门", "海南", "北京市", "",
    };
    QString values;
    for (const char *name : names)
        values += (values.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("('%1')").arg(QString::fromUtf8(name));
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // Unevenly: the first provinces of the list get the most units.
    const QByteArray sql =
        QStringLiteral("PRAGMA synchronous=OFF; BEGIN; CREATE TEMP TABLE p(name); INSERT INTO p VALUES %1; "
                       "UPDATE 单位信息 SET 省市 = (SELECT name FROM p WHERE p.rowid = 1 + (ID % 1000) * (ID % 1000) / 27778); "
                       "COMMIT;")
            .arg(values)
            .toUtf8();
    char *error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("spreading the provinces: %s", error);
    sqlite3_close(db);
    QFile(marker).open(QIODevice::WriteOnly);
}

// Made on first use, destroyed before the application object.
std::unique_ptr<TDataMod> dm;

TDataMod *module()
{
    if (!dm) {
        QDir().mkpath(root() + QStringLiteral("/bin"));
        QDir().mkpath(root() + QStringLiteral("/data"));
        LargeDatabase::make(dbPath(), unitCount(), 0, 0);
        spreadProvinces(dbPath());
        AppPaths::setExecutablePathForTesting(root() + QStringLiteral("/bin/orvane"));
        dm = std::make_unique<TDataMod>();
        dm->DataModuleCreate();
    }
    return dm.get();
}

// What the map does whenever the list is read again with the mode on: one grouped query,
// the classes, the picture filled anew with its legend, the ranking.
void BM_Map_CountsAndRecolour(benchmark::State &state)
{
    module();
    TfrmQueryArea map;
    frmQueryArea = &map;
    TfrmQueryArea::setCountColouring(true);
    for (auto _ : state)
        map.readCounts();
    const QList<int> counts = map.provinceCounts();
    int units = 0;
    for (int c : counts)
        units += c;
    state.counters["units counted"] = units;
    TfrmQueryArea::setCountColouring(false);
    map.allowClose();
    frmQueryArea = nullptr;
}
BENCHMARK(BM_Map_CountsAndRecolour)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Cli_GroupByProvince(benchmark::State &state)
{
    module();
    const QString cmd =
        QStringLiteral("sqlite3 '%1' \"select 省市, count(*) from 单位信息 group by 省市;\" > /dev/null").arg(dbPath());
    for (auto _ : state)
        state.SetIterationTime(LargeDatabase::timeCommand(cmd));
}
BENCHMARK(BM_Cli_GroupByProvince)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The lookup alone, with all 34 provinces filled.
void BM_Map_RecolourOnly(benchmark::State &state)
{
    const int scale = int(state.range(0));
    const QString suffix = scale == 1 ? QString() : QStringLiteral("@2x");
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

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dm.reset();
    return 0;
}
