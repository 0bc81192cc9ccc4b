// The 工具 commands on large files, beside the sqlite3 CLI (and cp) doing the same work:
//  * the unit list of N units to CSV, against the CLI's `.mode csv` of the same columns;
//  * the list with its sales and visits to .xlsx (time and peak memory);
//  * an N-row CSV merged into N units of which half are present, against the CLI importing
//    the CSV into a temporary table and merging set-based;
//  * the day's safety copy of the file, against cp followed by sync.

#include "support/BenchData.h"

#include "data/Datamodule.h"
#include "files/AutoBackup.h"
#include "files/CsvFormat.h"
#include "files/CsvImport.h"
#include "files/ListExport.h"
#include "files/UnitColumns.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

int units()
{
    return Bench::unitCount(100000);
}

// Numbered from 1, which importCsv() counts on for its overlap of one half.
Bench::Shape listShape()
{
    return Bench::Shape{units(), 5, 5, 1};
}

// One installation under the key "tools" serves every benchmark here, so changes to its file carry
// over. BM_ImportCsv leaves the merged list of N + N/2 units in it, and when the whole set runs,
// both copy benchmarks after it work on that larger file.
Bench::Installation &list()
{
    return Bench::installation(QStringLiteral("tools"), listShape());
}

// The header's captions are the column names too, so the same list goes straight into the CLI's
// SELECT and INSERT and both sides handle the same columns.
QString exportedColumns()
{
    return ListExport::unitHeader().join(QLatin1Char(','));
}

void BM_ExportCsv(benchmark::State &state)
{
    Bench::Installation &in = list();
    TDataMod *dm = in.module();
    const QString target = in.dir() + QStringLiteral("/list.csv");
    for (auto _ : state) {
        const QString error = ListExport::toCsv(target, *dm->Tab1, CsvFormat::Encoding::Utf8Bom);
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
    state.counters["units"] = dm->Tab1->RecordCount();
    state.counters["MB"] = double(QFileInfo(target).size()) / 1e6;
}

void BM_ExportCsvCli(benchmark::State &state)
{
    Bench::Installation &in = list();
    // The CLI formats each row but writes to /dev/null, so its time has no disk output in it,
    // while toCsv writes a real file.
    const QString sql = QStringLiteral(".headers on\n.mode csv\n.output /dev/null\nSELECT %1 FROM 单位信息;\n").arg(exportedColumns());
    for (auto _ : state)
        Bench::runOrFail(state, QStringLiteral("sqlite3"), {in.databasePath()}, sql.toUtf8());
}

void BM_ExportXlsx(benchmark::State &state)
{
    Bench::Installation &in = list();
    TDataMod *dm = in.module();
    const QString target = in.dir() + QStringLiteral("/list.xlsx");
    // The peak is reset before the starting size is read; added_MiB is then the export's own
    // growth, without what opening the module needed.
    Bench::resetPeak();
    const double before = Bench::rssMiB();
    for (auto _ : state) {
        const QString error = ListExport::toXlsx(target, *dm->Tab1, *dm->ADOCn);
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
    state.counters["peak_MiB"] = Bench::peakRssMiB();
    state.counters["added_MiB"] = Bench::peakRssMiB() - before;
    state.counters["MB"] = double(QFileInfo(target).size()) / 1e6;
}

// The same rows the workbook holds, as the CLI writes them out as CSV.
void BM_ExportXlsxRowsCli(benchmark::State &state)
{
    Bench::Installation &in = list();
    const QString sql = QStringLiteral(
        ".mode csv\n.output /dev/null\nSELECT %1 FROM 单位信息;\n"
        "SELECT u.单位名称, s.产品, s.价格, s.备注 FROM 销售记录 s JOIN 单位信息 u ON u.ID = s.单位ID ORDER BY s.单位ID, s.ID;\n"
        "SELECT u.单位名称, v.日期, v.评定, v.拜访小结 FROM 拜访记录 v JOIN 单位信息 u ON u.ID = v.单位ID ORDER BY v.单位ID, v.ID;\n")
                            .arg(exportedColumns());
    for (auto _ : state)
        Bench::runOrFail(state, QStringLiteral("sqlite3"), {in.databasePath()}, sql.toUtf8());
}

// N units numbered from N/2 + 1: half of them are in the live file already.
QString importCsv()
{
    Bench::Installation &in = list();
    const QString csv = in.dir() + QStringLiteral("/import.csv");
    // Made on the first call and kept in the installation's folder, so both import benchmarks read
    // the same file and neither times the making of it.
    if (!QFile::exists(csv)) {
        const Bench::Shape shape{units(), 0, 0, units() / 2 + 1};
        const QString source = Bench::cachedDatabase(shape);
        const QString sql = QStringLiteral(".headers on\n.mode csv\n.output %1\nSELECT %2 FROM 单位信息;\n").arg(csv, exportedColumns());
        QProcess p;
        // The commands go in through standard input; closing the channel is what tells sqlite3
        // that no more follow, so that it finishes its output and exits.
        p.start(QStringLiteral("sqlite3"), {source});
        p.write(sql.toUtf8());
        p.closeWriteChannel();
        p.waitForFinished(-1);
    }
    return csv;
}

void BM_ImportCsv(benchmark::State &state)
{
    Bench::Installation &in = list();
    const QString csv = importCsv();
    const QString live = Bench::cachedDatabase(listShape());
    for (auto _ : state) {
        // Every round needs the unmerged list again: on an already merged one all the names would
        // be found and nothing added. startOn() also replaces the module, so dm has to be fetched
        // anew after it.
        state.PauseTiming();
        in.startOn(live);
        TDataMod *dm = in.module();
        state.ResumeTiming();
        QFile f(csv);
        f.open(QIODevice::ReadOnly);
        // The plan is worked out against the names now in the database, then carried out; reading,
        // matching, writing and the list's refresh all count in the time.
        const CsvImport::Plan plan = CsvImport::plan(f, CsvImport::namesIn(*dm->ADOCn));
        CsvImport::apply(plan, *dm->ADOCn);
        dm->Tab1->Refresh();
        state.PauseTiming();
        // With N = 100,000 the CSV holds units 50,001 to 150,000; the first 50,000 of them are
        // present, the rest are added, which makes 150,000. The integer division fits an odd N
        // too: 5 units and a CSV of 3 to 7 give 7.
        if (dm->Tab1->RecordCount() != units() + units() / 2)
            state.SkipWithError(qPrintable(QStringLiteral("import went wrong: %1 units").arg(dm->Tab1->RecordCount())));
        state.ResumeTiming();
    }
}

void BM_ImportCsvCli(benchmark::State &state)
{
    Bench::Installation &in = list();
    const QString csv = importCsv();
    const QString target = in.dir() + QStringLiteral("/cli-live.dat");
    const QString columns = exportedColumns();
    // The table 导入 does not exist yet, so .import creates it and takes the CSV's first row as
    // column names, which is why the SELECT can name them. The table is dropped again at the end,
    // within the measured time.
    const QString script = QStringLiteral(
        ".mode csv\n.import %1 导入\nBEGIN;\n"
        "INSERT INTO 单位信息 (%2) SELECT %2 FROM 导入 i WHERE i.单位名称 <> ''\n"
        "  AND NOT EXISTS (SELECT 1 FROM 单位信息 u WHERE u.单位名称 = i.单位名称);\nCOMMIT;\nDROP TABLE 导入;\n").arg(csv, columns);
    for (auto _ : state) {
        state.PauseTiming();
        // QFile::copy does not overwrite, so the last round's file goes first. The CLI has a file
        // of its own and leaves the installation's database alone.
        QFile::remove(target);
        QFile::copy(Bench::cachedDatabase(listShape()), target);
        state.ResumeTiming();
        Bench::runOrFail(state, QStringLiteral("sqlite3"), {target}, script.toUtf8());
    }
}

void BM_DailyCopy(benchmark::State &state)
{
    Bench::Installation &in = list();
    in.closeModule(); // the copy is made before the program opens the file
    const QString folder = AutoBackup::folderFor(in.databasePath());
    QDate day(2026, 1, 1);
    for (auto _ : state) {
        const QString message = AutoBackup::runDaily(in.databasePath(), day);
        // The next date, so that each round is the first copy of its day.
        day = day.addDays(1);
        if (!message.isEmpty())
            state.SkipWithError(qPrintable(message));
    }
    state.counters["MB"] = double(QFileInfo(in.databasePath()).size()) / 1e6;
    QDir(folder).removeRecursively();
}

void BM_DailyCopyCpSync(benchmark::State &state)
{
    Bench::Installation &in = list();
    const QString target = in.dir() + QStringLiteral("/cp.dat");
    for (auto _ : state) {
        // Both steps are timed: cp alone may return with the data still in the system's cache, and
        // sync waits until it is on the disk.
        Bench::runOrFail(state, QStringLiteral("cp"), {in.databasePath(), target});
        Bench::runOrFail(state, QStringLiteral("sync"), {target});
    }
}

} // namespace

BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportCsvCli)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportXlsxRowsCli)->Unit(benchmark::kMillisecond)->Iterations(1);
// Benchmarks run in the order registered, so the exports above are measured before this one
// changes the shared list.
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportCsvCli)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DailyCopy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DailyCopyCpSync)->Unit(benchmark::kMillisecond)->Iterations(5);
