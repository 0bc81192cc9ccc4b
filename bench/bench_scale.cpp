// The interactive steps and the reports at scale, each beside the sqlite3 CLI on the same
// file in the same run:
//   ORVANE_BENCH_UNITS=1000000 build/bench/bench_scale --benchmark_filter=Report_UnitList
// (units default 100,000, each with 5 visits and 5 sales, from the shared generator;
// ORVANE_BENCH_GAPS=97 leaves out every 97th unit, so the keys have gaps as in a file whose
// units were deleted over the years). peak_MB
// is the process's peak resident memory during the step; run one step per process for a
// peak of its own.
#include "support/BenchData.h"

#include "app/Frm_main.h"
#include "app/Startup.h"
#include "files/AutoBackup.h"
#include "find/Frm_queryarea.h"
#include "data/Datamodule.h"
#include "edit/Frm_visit.h"
#include "edit/OpenUnit.h"
#include "find/Frm_unitlist.h"
#include "find/QueryCommands.h"
#include "platform/widgets/DBGrid.h"
#include "reports/QRkhlist.h"
#include "reports/QRkhnews.h"
#include "reports/QRkhnews1.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

Bench::Shape shape()
{
    Bench::Shape s{Bench::unitCount(), 5, 5};
    s.gapEvery = qEnvironmentVariableIntValue("ORVANE_BENCH_GAPS");
    return s;
}

Bench::Installation &installation()
{
    return Bench::installation(QStringLiteral("scale"), shape());
}

TDataMod *module()
{
    return installation().module();
}

double peakMb()
{
    return Bench::peakRssMiB();
}

void resetPeak()
{
    Bench::resetPeak();
}

void cliBench(benchmark::State &state, const QString &sql)
{
    const QString cmd =
        QStringLiteral("sqlite3 '") + installation().databasePath() + QStringLiteral("' \"") + sql + QStringLiteral("\" > /dev/null");
    for (auto _ : state)
        state.SetIterationTime(Bench::timeCommand(cmd));
}

QString nearTheEnd()
{
    int n = Bench::unitCount() - 10;
    while (!shape().has(n))
        --n;
    return Bench::unitName(n);
}

const std::function<void()> noViewSwitch = []() {};

// ---- start -------------------------------------------------------------------

void BM_Start_DataModule(benchmark::State &state)
{
    installation().closeModule();
    resetPeak();
    int rows = 0;
    for (auto _ : state) {
        TDataMod dm;
        dm.DataModuleCreate();
        rows = dm.Tab1->RecordCount();
    }
    state.counters["units"] = rows;
    state.counters["peak_MB"] = peakMb();
}
BENCHMARK(BM_Start_DataModule)->Unit(benchmark::kMillisecond)->Iterations(3);

// A start on a day whose copy is made already (bench_dailycopy measures the other): the main
// window, the data module and the map up and painted.
void BM_Start_Window(benchmark::State &state)
{
    Bench::Installation &install = installation();
    install.closeModule();
    const QString folder = AutoBackup::folderFor(install.databasePath());
    QDir().mkpath(folder);
    QFile today(QDir(folder).filePath(AutoBackup::fileNameFor(QDate::currentDate())));
    today.open(QIODevice::WriteOnly);
    today.close();
    resetPeak();
    for (auto _ : state) {
        auto *main = new TfrmMain;
        auto *dm = new TDataMod;
        dm->DataModuleCreate();
        showMainWindow();
        while (!frmQueryArea || !frmQueryArea->isVisible())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // the first paint
        state.PauseTiming();
        delete dm;
        delete main;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMb();
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_Start_Window)->Unit(benchmark::kMillisecond)->Iterations(3);

// Started, then at once a row in the middle of the list (a dragged thumb): on a file whose keys
// have gaps that row waits for the keys still being read. wait_ms is that wait alone.
void BM_Start_ThenMiddleRow(benchmark::State &state)
{
    installation().closeModule();
    resetPeak();
    double waited = 0;
    for (auto _ : state) {
        TDataMod dm;
        dm.DataModuleCreate();
        QElapsedTimer clock;
        clock.start();
        dm.Tab1->MoveTo(dm.Tab1->RecordCount() / 2);
        benchmark::DoNotOptimize(dm.Tab1->FieldByName(QStringLiteral("单位名称")).AsString());
        waited += clock.nsecsElapsed() / 1e6;
    }
    state.counters["wait_ms"] = waited / double(state.iterations());
    state.counters["peak_MB"] = peakMb();
}
BENCHMARK(BM_Start_ThenMiddleRow)->Unit(benchmark::kMillisecond)->Iterations(3);

// Started, then at once what a person does first, while a file whose keys have gaps is still
// reading them: Ctrl+End in the list, or a unit near the end opened in its dialog, 取消 and
// the list read again. after_ms is that step alone.
void startThen(benchmark::State &state, const std::function<void(TDataMod *)> &step)
{
    Bench::Installation &install = installation();
    install.closeModule();
    resetPeak();
    double after = 0;
    for (auto _ : state) {
        TDataMod *dm = install.module();
        QElapsedTimer clock;
        clock.start();
        step(dm);
        after += clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        install.closeModule();
        state.ResumeTiming();
    }
    state.counters["after_ms"] = after / double(state.iterations());
    state.counters["peak_MB"] = peakMb();
}

void BM_Start_ThenLast(benchmark::State &state)
{
    startThen(state, [](TDataMod *dm) {
        dm->Tab1->Last();
        benchmark::DoNotOptimize(dm->Tab1->FieldByName(QStringLiteral("单位名称")).AsString());
    });
}
BENCHMARK(BM_Start_ThenLast)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Start_ThenDialog(benchmark::State &state)
{
    const QString target = nearTheEnd();
    startThen(state, [target](TDataMod *dm) {
        QTimer::singleShot(0, []() {
            if (auto *d = qobject_cast<TfrmVisit *>(QApplication::activeModalWidget()))
                d->Button6->click();
        });
        openUnitDetail(target);
        dm->Tab1->Refresh();
    });
}
BENCHMARK(BM_Start_ThenDialog)->Unit(benchmark::kMillisecond)->Iterations(3);

// The keys of every unit, in key order, as the CLI reads them.
void BM_Cli_UnitKeys(benchmark::State &state)
{
    cliBench(state, QStringLiteral("select ID from 单位信息 order by ID"));
}
BENCHMARK(BM_Cli_UnitKeys)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_Cli_SelectAllUnits(benchmark::State &state)
{
    cliBench(state, QStringLiteral("select * from 单位信息"));
}
BENCHMARK(BM_Cli_SelectAllUnits)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- product query ------------------------------------------------------------

void BM_Query_ByProduct(benchmark::State &state)
{
    TDataMod *dm = module();
    resetPeak();
    for (auto _ : state) {
        Bench::answerQueryNext(QStringLiteral("扫描仪"));
        QueryCommands::queryByProduct(noViewSwitch);
    }
    state.counters["matches"] = dm->Tab1->RecordCount();
    state.counters["peak_MB"] = peakMb();
    dm->Tab1->SetFiltered(false);
}
BENCHMARK(BM_Query_ByProduct)->Unit(benchmark::kMillisecond)->Iterations(3);

// The best set-based statements for the same marks, then the marked units read back.
void BM_Cli_ByProductSetBased(benchmark::State &state)
{
    cliBench(state, QStringLiteral("begin; update 单位信息 set 类型='0'; "
                                   "update 单位信息 set 类型='1' where ID in (select 单位ID from 销售记录 "
                                   "where 产品 like '扫描仪'); commit; select * from 单位信息 where 类型='1'"));
}
BENCHMARK(BM_Cli_ByProductSetBased)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_Cli_ByProductDistinct(benchmark::State &state)
{
    cliBench(state, QStringLiteral("begin; update 单位信息 set 类型='0'; "
                                   "update 单位信息 set 类型='1' where ID in (select distinct 单位ID from 销售记录 "
                                   "where 产品 like '扫描仪'); commit; select * from 单位信息 where 类型='1'"));
}
BENCHMARK(BM_Cli_ByProductDistinct)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A query of the menu answered with a pattern, then the list back to all units.
void queryBench(benchmark::State &state, const QString &pattern, void (*query)(const std::function<void()> &))
{
    TDataMod *dm = module();
    for (auto _ : state) {
        Bench::answerQueryNext(pattern);
        query(noViewSwitch);
    }
    state.counters["matches"] = dm->Tab1->RecordCount();
    dm->Tab1->SetFiltered(false);
}

void BM_Query_ByName(benchmark::State &state)
{
    queryBench(state, QStringLiteral("%有限公司9999%"), QueryCommands::queryByName);
}
BENCHMARK(BM_Query_ByName)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Cli_ByName(benchmark::State &state)
{
    cliBench(state, QStringLiteral("select * from 单位信息 where 单位名称 like '%有限公司9999%'"));
}
BENCHMARK(BM_Cli_ByName)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Query_ByContact(benchmark::State &state)
{
    queryBench(state, QStringLiteral("%王伟%"), QueryCommands::queryByContact);
}
BENCHMARK(BM_Query_ByContact)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Cli_ByContact(benchmark::State &state)
{
    cliBench(state, QStringLiteral("select * from 单位信息 where 联系人 like '%王伟%' or 联系人1 like '%王伟%' "
                                   "or 联系人2 like '%王伟%'"));
}
BENCHMARK(BM_Cli_ByContact)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// ---- opening a unit near the end -------------------------------------------------

// The opening protocol's data work without the dialog: Tab2 to Tab4 opened, Tab2 put on
// the unit, the datasets closed again.
void BM_Open_UnitNearEnd(benchmark::State &state)
{
    TDataMod *dm = module();
    const QString target = nearTheEnd();
    resetPeak();
    for (auto _ : state) {
        dm->Tab2->Open();
        dm->Tab3->Open();
        dm->Tab4->Open();
        dm->Tab2->DisableControls();
        dm->Tab2->MoveToFirstMatch(QStringLiteral("单位名称"), target);
        dm->Tab2->EnableControls();
        benchmark::DoNotOptimize(dm->Tab4->RecordCount());
        dm->Tab2->Close();
        dm->Tab3->Close();
        dm->Tab4->Close();
    }
    state.counters["peak_MB"] = peakMb();
}
BENCHMARK(BM_Open_UnitNearEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cli_UnitByName(benchmark::State &state)
{
    cliBench(state, QStringLiteral("select * from 单位信息 where 单位名称='%1'").arg(nearTheEnd()));
}
BENCHMARK(BM_Cli_UnitByName)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The whole protocol with its dialog: opened on a unit near the end, 取消 at once, then the
// list read again as after a dialog opened from the list.
void BM_Detail_OpenCancelBack(benchmark::State &state)
{
    TDataMod *dm = module();
    const QString target = nearTheEnd();
    resetPeak();
    for (auto _ : state) {
        QTimer::singleShot(0, []() {
            if (auto *d = qobject_cast<TfrmVisit *>(QApplication::activeModalWidget()))
                d->Button6->click();
        });
        openUnitDetail(target);
        dm->Tab1->Refresh();
    }
    state.counters["peak_MB"] = peakMb();
}
BENCHMARK(BM_Detail_OpenCancelBack)->Unit(benchmark::kMillisecond)->Iterations(3);

// The dialog alone, without its data: made, shown and painted, then gone. The first time in
// the process (first_ms) pays what a person's first dialog of the run pays; after the start's
// own warm-up with ORVANE_BENCH_WARM=1 (as the program does once its window is up).
void BM_Detail_MakeAndShow(benchmark::State &state)
{
    TDataMod *dm = module();
    dm->Tab2->SetActive(true);
    dm->Tab3->SetActive(true);
    dm->Tab4->SetActive(true);
    double first = -1;
    if (qEnvironmentVariableIsSet("ORVANE_BENCH_WARM"))
        warmUpDialogFace();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *d = new TfrmVisit;
        d->show();
        QCoreApplication::processEvents(); // shown and painted
        delete d;
        if (first < 0)
            first = clock.nsecsElapsed() / 1e6;
    }
    dm->Tab2->SetActive(false);
    dm->Tab3->SetActive(false);
    dm->Tab4->SetActive(false);
    state.counters["first_ms"] = first;
}
BENCHMARK(BM_Detail_MakeAndShow)->Unit(benchmark::kMillisecond)->Iterations(10);

// The list window shown over all units, then paged to its end and back a page at a time.
void BM_List_ShowAndPage(benchmark::State &state)
{
    TDataMod *dm = module();
    dm->Tab1->SetFiltered(false);
    QMdiArea area;
    area.resize(1200, 800);
    area.show();
    auto *list = new TfrmUnitList;
    area.addSubWindow(list);
    list->showMaximized();
    QCoreApplication::processEvents();
    QScrollBar *bar = list->DBGrid1->verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        // Every tenth step jumps to the far end, as Ctrl+End or a dragged thumb does.
        const int next = (++step % 10 == 0) ? (bar->value() == 0 ? bar->maximum() : 0) : bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        list->DBGrid1->viewport()->repaint();
    }
    state.counters["units"] = dm->Tab1->RecordCount();
    list->allowClose();
    delete list;
}
BENCHMARK(BM_List_ShowAndPage)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_List_Refresh(benchmark::State &state)
{
    TDataMod *dm = module();
    for (auto _ : state)
        dm->Tab1->Refresh();
}
BENCHMARK(BM_List_Refresh)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a person's session holds at its height: the program started, the list shown and paged
// to its end, a name query and back to all units, a unit's dialog opened and 取消. Run alone:
// peak_MB is the process's.
void BM_Peak_StartListQueryDialog(benchmark::State &state)
{
    installation().closeModule();
    resetPeak();
    for (auto _ : state) {
        TDataMod *dm = module();
        QMdiArea area;
        area.resize(1200, 800);
        area.show();
        auto *list = new TfrmUnitList;
        area.addSubWindow(list);
        list->showMaximized();
        QCoreApplication::processEvents();
        QScrollBar *bar = list->DBGrid1->verticalScrollBar();
        bar->setValue(bar->maximum());
        list->DBGrid1->viewport()->repaint();
        Bench::answerQueryNext(QStringLiteral("%有限公司9999%"));
        QueryCommands::queryByName(noViewSwitch);
        dm->Tab1->SetFiltered(false);
        QTimer::singleShot(0, []() {
            if (auto *d = qobject_cast<TfrmVisit *>(QApplication::activeModalWidget()))
                d->Button6->click();
        });
        openUnitDetail(nearTheEnd());
        dm->Tab1->Refresh();
        list->DBGrid1->viewport()->repaint();
        list->allowClose();
        delete list;
    }
    state.counters["peak_MB"] = peakMb();
    state.counters["hwm_MB"] = Bench::highWaterMiB();
}
BENCHMARK(BM_Peak_StartListQueryDialog)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- reports ------------------------------------------------------------------

void runReport(benchmark::State &state, Report &report)
{
    resetPeak();
    for (auto _ : state)
        report.run();
    state.counters["pages"] = report.pageCount();
    const ReportPages &pages = report.document()->pages;
    state.counters["pages_MB"] = double(pages.bytesInMemory() + pages.bytesInFile()) / (1024 * 1024);
    state.counters["peak_MB"] = peakMb();
}

void BM_Report_UnitList(benchmark::State &state)
{
    module();
    TQRkhlist report;
    runReport(state, report);
}
BENCHMARK(BM_Report_UnitList)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Report_SalesSheets(benchmark::State &state)
{
    TDataMod *dm = module();
    dm->Tab2->Open();
    dm->Tab4->Open();
    TQRkhnews report;
    runReport(state, report);
    dm->Tab2->Close();
    dm->Tab4->Close();
}
BENCHMARK(BM_Report_SalesSheets)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Report_VisitSheets(benchmark::State &state)
{
    TDataMod *dm = module();
    dm->Tab2->Open();
    dm->Tab3->Open();
    TQRkhnews1 report;
    runReport(state, report);
    dm->Tab2->Close();
    dm->Tab3->Close();
}
BENCHMARK(BM_Report_VisitSheets)->Unit(benchmark::kMillisecond)->Iterations(1);

// The three reports laid out one after the other and all kept, as the preview keeps the last.
void BM_Report_AllThreeHeld(benchmark::State &state)
{
    TDataMod *dm = module();
    TQRkhlist list;
    TQRkhnews sales;
    TQRkhnews1 visits;
    resetPeak();
    for (auto _ : state) {
        list.run();
        dm->Tab2->Open();
        dm->Tab4->Open();
        sales.run();
        dm->Tab4->Close();
        dm->Tab3->Open();
        visits.run();
        dm->Tab3->Close();
        dm->Tab2->Close();
    }
    state.counters["pages"] = list.pageCount() + sales.pageCount() + visits.pageCount();
    state.counters["peak_MB"] = peakMb();
}
BENCHMARK(BM_Report_AllThreeHeld)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Cli_ReportRows(benchmark::State &state)
{
    cliBench(state, QStringLiteral("select u.*, s.* from 单位信息 u left join 销售记录 s on s.单位ID = u.ID"));
}
BENCHMARK(BM_Cli_ReportRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
