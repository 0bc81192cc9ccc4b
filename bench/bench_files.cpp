// The file commands on large files, beside the sqlite3 CLI and cp doing the same work:
//  * import of an N-unit file (5 visits and 5 sales each, half of its units already live)
//    into an N-unit live file, against the same merge done set-based by the CLI;
//  * backup and restore of a 100,000-unit file, against cp (and cp followed by sync, since
//    our copy waits for the disk).

#include "support/BenchData.h"
#include "support/BenchShell.h"

#include "data/Datamodule.h"
#include "files/CustomerImport.h"
#include "files/DataFileCheck.h"
#include "files/FileCommands.h"
#include "platform/shell/FileCopy.h"
#include "platform/shell/FileDialog.h"
#include "platform/shell/Shell.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <memory>

namespace {

constexpr int kBigUnits = 100000;

// The shared installation (on the 100,000-unit file), its shell, and copies of generated files.
struct Installation
{
    Bench::Installation base{Bench::Shape{kBigUnits, 2, 2, 0}};
    Bench::CountingShell shell;
    QMap<QString, QString> made;

    Installation()
    {
        Shell::setInstance(&shell);
        Shell::setApplicationTitle(QStringLiteral("Orvane客户管理系统"));
    }
    ~Installation()
    {
        base.closeModule();
        Shell::setInstance(nullptr);
    }
    QString dir() const { return base.dir(); }
    QString live() const { return base.databasePath(); }
    TDataMod *dm() { return base.module(); }

    // A generated file of that shape, copied here once per run.
    QString file(const QString &name, const Bench::Shape &shape)
    {
        if (!made.contains(name)) {
            const QString path = dir() + QLatin1Char('/') + name;
            QFile::remove(path);
            QFile::copy(Bench::cachedDatabase(shape), path);
            made.insert(name, path);
        }
        return made.value(name);
    }
    void startOn(const QString &file) { base.startOn(file); }
};

// Made on first use, gone before the application object (its data module needs it).
std::unique_ptr<Installation> g_installation;
const bool g_releasedAtEnd = Bench::atEnd([] { g_installation.reset(); });

Installation &installation()
{
    if (!g_installation)
        g_installation = std::make_unique<Installation>();
    return *g_installation;
}

// ---- import -----------------------------------------------------------------------

struct ImportFiles
{
    QString live;
    QString imported;
};

ImportFiles importFiles(int n)
{
    Installation &in = installation();
    return {in.file(QStringLiteral("live-%1.dat").arg(n), Bench::Shape{n, 5, 5, 0}),
            in.file(QStringLiteral("import-%1.ctm").arg(n), Bench::Shape{n, 5, 5, n / 2})};
}

void BM_Import(benchmark::State &state)
{
    const int n = int(state.range(0));
    const ImportFiles f = importFiles(n);
    Installation &in = installation();
    for (auto _ : state) {
        state.PauseTiming();
        in.startOn(f.live);
        in.shell.messages = 0;
        state.ResumeTiming();
        CustomerImport::run(f.imported);
        state.PauseTiming();
        const long long units = Bench::count(in.live(), QStringLiteral("单位信息"));
        if (in.shell.messages != 0 || units != n + n / 2)
            state.SkipWithError(qPrintable(QStringLiteral("import went wrong: %1 units, %2")
                                               .arg(units).arg(in.shell.lastMessage)));
        state.ResumeTiming();
    }
    state.counters["units"] = n;
}

// The same merge, set-based, by the sqlite3 CLI on a copy of the same live file.
void BM_ImportCli(benchmark::State &state)
{
    const int n = int(state.range(0));
    const ImportFiles f = importFiles(n);
    Installation &in = installation();
    const QString units = QStringLiteral(
        "单位名称,单位性质,地址,省市,邮编,联系人,职务,手机,联系人1,职务1,手机1,联系人2,职务2,手机2,电话,传真,开户行,账号,税务登记号,类型,"
        "备用1,备用2,备用3,备用4,备用5,备用6,备用7");
    const QString script = QStringLiteral(
        "ATTACH '%1' AS imp;\n"
        "BEGIN;\n"
        "INSERT INTO main.单位信息 (%2) SELECT %2 FROM imp.单位信息 i\n"
        "  WHERE NOT EXISTS (SELECT 1 FROM main.单位信息 u WHERE u.单位名称 = i.单位名称) ORDER BY i.ID;\n"
        "INSERT INTO main.拜访记录 (单位ID, 日期, 评定, 拜访小结)\n"
        "  SELECT (SELECT min(u.ID) FROM main.单位信息 u WHERE u.单位名称 = i.单位名称), v.日期, v.评定, v.拜访小结\n"
        "  FROM imp.拜访记录 v JOIN imp.单位信息 i ON v.单位ID = i.ID\n"
        "  WHERE NOT EXISTS (SELECT 1 FROM main.拜访记录 x WHERE x.单位ID = (SELECT min(u.ID) FROM main.单位信息 u WHERE u.单位名称 = i.单位名称)\n"
        "                    AND x.日期 = v.日期 AND x.评定 = v.评定) ORDER BY v.ID;\n"
        "INSERT INTO main.销售记录 (单位ID, 产品, 价格, 备注)\n"
        "  SELECT (SELECT min(u.ID) FROM main.单位信息 u WHERE u.单位名称 = i.单位名称), s.产品, s.价格, s.备注\n"
        "  FROM imp.销售记录 s JOIN imp.单位信息 i ON s.单位ID = i.ID\n"
        "  WHERE NOT EXISTS (SELECT 1 FROM main.销售记录 x WHERE x.单位ID = (SELECT min(u.ID) FROM main.单位信息 u WHERE u.单位名称 = i.单位名称)\n"
        "                    AND x.产品 = s.产品) ORDER BY s.ID;\n"
        "COMMIT;\n").arg(f.imported, units);
    const QString target = in.dir() + QStringLiteral("/cli-live.dat");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        QFile::copy(f.live, target);
        state.ResumeTiming();
        Bench::runOrFail(state, QStringLiteral("sqlite3"), {target}, script.toUtf8());
        state.PauseTiming();
        if (Bench::count(target, QStringLiteral("单位信息")) != n + n / 2)
            state.SkipWithError("the CLI merge went wrong");
        state.ResumeTiming();
    }
    state.counters["units"] = n;
}

// ---- backup and restore -------------------------------------------------------------

QString bigFile()
{
    return installation().file(QStringLiteral("big.dat"), Bench::Shape{kBigUnits, 2, 2, 0});
}

void BM_Backup(benchmark::State &state)
{
    Installation &in = installation();
    in.startOn(bigFile());
    FileDialog SaveDlg(FileDialog::Mode::Save);
    in.shell.answer = in.dir() + QStringLiteral("/backup.kdx");
    for (auto _ : state)
        FileCommands::backup(SaveDlg);
    if (in.shell.messages)
        state.SkipWithError(qPrintable(in.shell.lastMessage));
    state.SetBytesProcessed(state.iterations() * QFileInfo(in.live()).size());
}

void BM_Restore(benchmark::State &state)
{
    Installation &in = installation();
    in.startOn(bigFile());
    const QString backup = in.dir() + QStringLiteral("/restore-from.kdx");
    QFile::remove(backup);
    QFile::copy(bigFile(), backup);
    FileDialog OpenDlg(FileDialog::Mode::Open);
    in.shell.answer = backup;
    for (auto _ : state)
        FileCommands::restore(OpenDlg);
    if (in.shell.messages)
        state.SkipWithError(qPrintable(in.shell.lastMessage));
    state.SetBytesProcessed(state.iterations() * QFileInfo(in.live()).size());
}

// The part of a restore that is the check of the chosen file.
void BM_RestoreCheck(benchmark::State &state)
{
    const QString file = bigFile();
    for (auto _ : state) {
        if (!DataFileCheck::forRestore(file).isEmpty())
            state.SkipWithError("check failed");
    }
}

// The copy alone, without closing and opening the database around it.
void BM_FileCopy(benchmark::State &state)
{
    const QString source = bigFile();
    const QString target = installation().dir() + QStringLiteral("/filecopy.kdx");
    for (auto _ : state) {
        if (!FileCopy::copy(source, target))
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(bigFile()).size());
}

// What both commands do around the copy: close Tab1 and ADOCn, open them again (which reads
// the whole unit list).
void BM_CloseAndReopen(benchmark::State &state)
{
    Installation &in = installation();
    in.startOn(bigFile());
    for (auto _ : state) {
        in.dm()->Tab1->Close();
        in.dm()->ADOCn->Close();
        in.dm()->ADOCn->Open();
        in.dm()->Tab1->Open();
    }
}

void BM_Cp(benchmark::State &state)
{
    const QString source = bigFile();
    const QString target = installation().dir() + QStringLiteral("/cp.kdx");
    for (auto _ : state)
        Bench::runOrFail(state, QStringLiteral("cp"), {source, target});
    state.SetBytesProcessed(state.iterations() * QFileInfo(bigFile()).size());
}

void BM_CpSync(benchmark::State &state)
{
    const QString source = bigFile();
    const QString target = installation().dir() + QStringLiteral("/cp.kdx");
    for (auto _ : state) {
        Bench::runOrFail(state, QStringLiteral("cp"), {source, target});
        Bench::runOrFail(state, QStringLiteral("sync"), {target});
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(bigFile()).size());
}

} // namespace

BENCHMARK(BM_Import)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportCli)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RestoreCheck)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FileCopy)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CloseAndReopen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CpSync)->Unit(benchmark::kMillisecond)->Iterations(5);
