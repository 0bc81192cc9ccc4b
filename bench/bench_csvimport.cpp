// 从CSV导入单位 on large files: the file is read record by record into a scratch database and
// merged there, so memory stays bounded whatever the file's size. Beside it the sqlite3 CLI
// does the same work set-wise: `.import` into a table, then one INSERT … SELECT that takes
// the first row of each name the database lacks.
//
// Argument: the file's rows (2,000,000 and 8,000,000 short rows: name, address, phone; every
// tenth row repeats an earlier name, which the merge folds in). peak_MB is the high-water
// mark of resident memory during the import (the program: this process, its mark reset
// before; the CLI: its own process, as its /proc status says at the end); ratio is program time / CLI time.

#include "support/BenchData.h"

#include "data/Datamodule.h"
#include "files/CsvImport.h"
#include "platform/db/Dataset.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <map>

namespace {

std::map<long, double> g_programSeconds;

// The file, made once per size: about 21 bytes a row.
QString csvFile(long rows)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/orvane-bench-cache");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/import-%1.csv").arg(rows);
    if (QFile::exists(path))
        return path;
    QFile f(path + QStringLiteral(".part"));
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QByteArray chunk = QStringLiteral("单位名称,地址,电话\r\n").toUtf8();
    for (long i = 1; i <= rows; ++i) {
        // Every tenth row an earlier unit again, with the phone its first row left empty.
        const long unit = i % 10 == 0 ? i - 5 : i;
        chunk += QStringLiteral("公司%1,路%2号,").arg(unit).arg(unit % 1000).toUtf8();
        if (i % 10 == 0 || unit % 2 == 1)
            chunk += QByteArray::number(qlonglong(13900000000LL + unit));
        chunk += "\r\n";
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
    f.close();
    QFile::rename(path + QStringLiteral(".part"), path);
    return path;
}

Bench::Shape liveShape()
{
    return Bench::Shape{1000, 0, 0, 1};
}

void BM_CsvImport(benchmark::State &state)
{
    const long rows = long(state.range(0));
    const QString csv = csvFile(rows);
    Bench::Installation in(liveShape());
    const QString live = Bench::cachedDatabase(liveShape());
    double peak = 0, base = 0;
    qint64 added = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        in.startOn(live);
        TDataMod *dm = in.module();
        base = Bench::rssMiB();
        Bench::resetPeak();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        QFile f(csv);
        f.open(QIODevice::ReadOnly);
        CsvImport::Plan plan = CsvImport::plan(f, CsvImport::namesIn(*dm->ADOCn));
        if (!plan.error.isEmpty()) {
            state.SkipWithError(qPrintable(plan.error));
            break;
        }
        CsvImport::apply(plan, *dm->ADOCn);
        added = plan.toAdd();
        plan = CsvImport::Plan();
        seconds = t.nsecsElapsed() / 1e9;
        peak = Bench::highWaterMiB();
        state.PauseTiming();
        const long long units = Bench::count(in.databasePath(), QStringLiteral("单位信息"));
        if (units != liveShape().units + added || added != rows - rows / 10)
            state.SkipWithError(qPrintable(QStringLiteral("import went wrong: %1 units, %2 added").arg(units).arg(added)));
        state.ResumeTiming();
    }
    g_programSeconds[rows] = seconds;
    state.counters["file_MB"] = double(QFileInfo(csv).size()) / (1 << 20);
    state.counters["peak_MB"] = peak;
    state.counters["start_MB"] = base;
    state.counters["added"] = double(added);
}

// Runs the CLI on `db` with `script`; its time and its own peak memory, which it reports at
// the end through a shell it starts (that shell's parent is the CLI).
bool runCli(const QString &db, const QByteArray &script, double *seconds, double *peakMiB)
{
    QByteArray out;
    QString why;
    QElapsedTimer t;
    t.start();
    if (!Bench::runProgram(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db}, &out, &why,
                           script + ".shell grep VmHWM /proc/$PPID/status\n"))
        return false;
    *seconds = t.nsecsElapsed() / 1e9;
    const qsizetype at = out.indexOf("VmHWM:");
    if (at < 0)
        return false;
    *peakMiB = out.mid(at + 6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return true;
}

void BM_CsvImportCli(benchmark::State &state)
{
    const long rows = long(state.range(0));
    const QString csv = csvFile(rows);
    Bench::Installation in(liveShape());
    const QString target = in.dir() + QStringLiteral("/cli-live.dat");
    const QByteArray script = QStringLiteral(
        ".bail on\n.mode csv\n.import %1 导入\nBEGIN;\n"
        "INSERT INTO 单位信息 (单位名称, 地址, 电话)\n"
        "  SELECT 单位名称, 地址, 电话 FROM 导入 i WHERE i.rowid IN\n"
        "    (SELECT min(rowid) FROM 导入 WHERE trim(单位名称) <> '' GROUP BY lower(单位名称))\n"
        "  AND lower(i.单位名称) NOT IN (SELECT lower(单位名称) FROM 单位信息 WHERE 单位名称 IS NOT NULL);\n"
        "COMMIT;\nDROP TABLE 导入;\n")
                                  .arg(csv)
                                  .toUtf8();
    double seconds = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        QFile::copy(Bench::cachedDatabase(liveShape()), target);
        state.ResumeTiming();
        if (!runCli(target, script, &seconds, &peak)) {
            state.SkipWithError("sqlite3 failed");
            break;
        }
    }
    state.counters["peak_MB"] = peak;
    if (const auto p = g_programSeconds.find(rows); p != g_programSeconds.end() && seconds > 0)
        state.counters["ratio"] = p->second / seconds;
}

} // namespace

BENCHMARK(BM_CsvImport)->Arg(2000000)->Arg(8000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CsvImportCli)->Arg(2000000)->Arg(8000000)->Unit(benchmark::kMillisecond)->Iterations(1);
