// Finding customers on a large file, beside the sqlite3 CLI doing the same statements on
// the same file: the unit list, the three queries (dialog answered at once), and the map's
// panel for a province with 5,000 units.
//   build/bench/bench_find [--benchmark_filter=...]
//   (env ORVANE_BENCH_UNITS, default 100000; 5 sales per unit)
#include "data/Datamodule.h"
#include "find/Frm_queryarea.h"
#include "find/Frm_unitlist.h"
#include "find/QueryCommands.h"
#include "platform/widgets/DBGrid.h"
#include "support/BenchData.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMdiArea>
#include <QMouseEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

// Times the ways of finding customers on one generated file: the list window, three query commands
// and the map's panel, with sqlite3 statements as the yardstick. Each benchmark reaches the file
// through installation(), which reshapes the provinces once before handing it out. The windows are
// real widgets inside a QMdiArea, driven by direct calls, sent events and processEvents(). The
// queries and the list share Tab1, so its filter is cleared before the list is shown and after the
// queries have been counted.
constexpr int kProvinceUnits = 5000;

// The units already in the target province are moved away first, so that only the chosen ones
// count. Every twentieth ID up to 5000 * 20 = 100000 is then moved in, which gives 5000 with
// consecutive IDs from 1; a file of 40000 units would give 2000.
Bench::Installation &installation()
{
    // Keeps the update to one run per process. As module() comes through here too, the provinces
    // are changed before it asks for the data module.
    static bool adjusted = false;
    Bench::Installation &in = Bench::installation(QStringLiteral("find"), Bench::Shape{Bench::unitCount(), 0, 5});
    if (!adjusted) {
        // One province of exactly 5,000 units for the map's panel.
        Bench::execSql(in.databasePath(),
                       QStringLiteral("UPDATE 单位信息 SET 省市 = '新疆' WHERE 省市 = '西藏'; "
                                      "UPDATE 单位信息 SET 省市 = '西藏' WHERE ID <= ")
                           + QString::number(kProvinceUnits * 20) + QStringLiteral(" AND ID % 20 = 0;"));
        adjusted = true;
    }
    return in;
}

TDataMod *module()
{
    return installation().module();
}

void cliBench(benchmark::State &state, const QString &sql)
{
    // The redirection drops the rows, so the command still has to produce them but no terminal
    // slows it down.
    const QString cmd = QStringLiteral("sqlite3 '") + installation().databasePath() + QStringLiteral("' \"")
        + sql + QStringLiteral("\" > /dev/null");
    for (auto _ : state)
        state.SetIterationTime(Bench::timeCommand(cmd));
}

// Passed as the callback of the query commands, so that no change of view is added to the time of
// the query.
void noViewSwitch() {}

// The list window over all units; with reading: Tab1 read from the file first, as after a
// restore or at start-up.
void BM_List_ShowAllUnits(benchmark::State &state)
{
    TDataMod *dm = module();
    dm->Tab1->SetFiltered(false);
    const bool reread = state.range(0) != 0;
    QMdiArea area;
    area.resize(1200, 800);
    area.show();
    for (auto _ : state) {
        if (reread) {
            dm->Tab1->Close();
            dm->Tab1->Open();
        }
        auto *list = new TfrmUnitList;
        area.addSubWindow(list);
        list->showMaximized();
        // Showing a window leaves layout and paint events in the queue; handling them here puts
        // them inside the measured time.
        QCoreApplication::processEvents();
        // Taking the window down is left out of the time, and each pass starts without the
        // previous list.
        state.PauseTiming();
        list->allowClose();
        delete list;
        state.ResumeTiming();
    }
    state.counters["units"] = dm->Tab1->RecordCount();
}
BENCHMARK(BM_List_ShowAllUnits)->ArgName("reread")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Paging through the whole list: the grid reads the dataset's rows in place, so memory stays
// where it was and a page costs the same at the end as at the start.
void BM_List_ScrollPageByPage(benchmark::State &state)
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
    // Taken once the window has been shown, so the growth reported comes from scrolling and not
    // from building the list.
    const double before = Bench::rssMiB();
    int pages = 0;
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        // Starts over at the top once a step would pass the end: with a maximum of 100 and a page
        // step of 30 the bar goes 0, 30, 60, 90 and back to 0.
        bar->setValue(next > bar->maximum() ? 0 : next);
        // repaint() paints at once, whereas update() would only queue a request that nothing in
        // this loop handles.
        list->DBGrid1->viewport()->repaint();
        ++pages;
    }
    state.counters["pages"] = pages;
    state.counters["rss_growth_MiB"] = Bench::rssMiB() - before;
    list->allowClose();
    delete list;
}
BENCHMARK(BM_List_ScrollPageByPage)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_Cli_SelectAllUnits(benchmark::State &state)
{
    cliBench(state, QStringLiteral("select * from 单位信息"));
}
BENCHMARK(BM_Cli_SelectAllUnits)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Query_ByName(benchmark::State &state)
{
    TDataMod *dm = module();
    for (auto _ : state) {
        // The answer is set again before each query, since it serves the next dialog only.
        Bench::answerQueryNext(QStringLiteral("%有限公司9999%"));
        QueryCommands::queryByName(noViewSwitch);
    }
    // Counted before the filter goes, as afterwards the table would show all units again.
    state.counters["matches"] = dm->Tab1->RecordCount();
    dm->Tab1->SetFiltered(false);
}
BENCHMARK(BM_Query_ByName)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Cli_ByName(benchmark::State &state)
{
    cliBench(state, QStringLiteral("select * from 单位信息 where 单位名称 like '%有限公司9999%'"));
}
BENCHMARK(BM_Cli_ByName)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_Query_ByContact(benchmark::State &state)
{
    TDataMod *dm = module();
    for (auto _ : state) {
        Bench::answerQueryNext(QStringLiteral("%王伟%"));
        QueryCommands::queryByContact(noViewSwitch);
    }
    state.counters["matches"] = dm->Tab1->RecordCount();
    dm->Tab1->SetFiltered(false);
}
BENCHMARK(BM_Query_ByContact)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Cli_ByContact(benchmark::State &state)
{
    cliBench(state, QStringLiteral("select * from 单位信息 where 联系人 like '%王伟%' "
                                   "or 联系人1 like '%王伟%' or 联系人2 like '%王伟%'"));
}
BENCHMARK(BM_Cli_ByContact)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_Query_ByProduct(benchmark::State &state)
{
    TDataMod *dm = module();
    for (auto _ : state) {
        Bench::answerQueryNext(QStringLiteral("扫描仪"));
        QueryCommands::queryByProduct(noViewSwitch);
    }
    state.counters["matches"] = dm->Tab1->RecordCount();
    dm->Tab1->SetFiltered(false);
}
BENCHMARK(BM_Query_ByProduct)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same two statements in one transaction, then the marked units read back.
void BM_Cli_ByProduct(benchmark::State &state)
{
    // Unlike the other command-line statements here, this one writes to the shared file. The
    // backslash is escaped twice: four in the source become two in the string, and the shell's
    // double quotes turn those into the single escape character that sqlite3 reads. ifnull() lets
    // a missing product compare as empty text.
    cliBench(state, QStringLiteral(
        "begin; update 单位信息 set 类型='0'; "
        "update 单位信息 set 类型='1' where ID in (select distinct 单位ID from 销售记录 "
        "where ifnull(产品,'') like '扫描仪' escape '\\\\'); commit; "
        "select * from 单位信息 where 类型='1'"));
}
BENCHMARK(BM_Cli_ByProduct)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Map_PanelFor5000Units(benchmark::State &state)
{
    // Called for its effect: the data module has to be there before the map window is built.
    module();
    QMdiArea area;
    area.resize(1200, 800);
    auto *map = new TfrmQueryArea;
    area.addSubWindow(map);
    area.show();
    map->showMaximized();
    QCoreApplication::processEvents();
    QWidget *tibet = map->Map_Panel->findChild<QWidget *>(QStringLiteral("Label13"));
    for (auto _ : state) {
        // The events carry matching local and global positions and are sent straight to the label,
        // so the real mouse pointer plays no part.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(tibet->mapToGlobal(QPoint(2, 2))));
        QCoreApplication::sendEvent(tibet, &enter);
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(tibet->mapToGlobal(QPoint(3, 3))), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tibet, &move);
        // The timer's handler is called directly, so that no waiting for real ticks enters the
        // measurement.
        for (int i = 0; i < 4; ++i)
            map->Tip_TimeTimer();
        QCoreApplication::processEvents();
    }
    // Both counters are read from the window, so they have to come before its deletion.
    state.counters["units"] = map->unitCount();
    state.counters["buttons"] = map->unitButtonCount();
    map->allowClose();
    delete map;
}
BENCHMARK(BM_Map_PanelFor5000Units)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Cli_ProvinceUnits(benchmark::State &state)
{
    cliBench(state, QStringLiteral("select 单位名称 from 单位信息 where 省市='西藏'"));
}
BENCHMARK(BM_Cli_ProvinceUnits)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
