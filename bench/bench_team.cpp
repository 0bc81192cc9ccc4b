// Team mode: the program on a PostgreSQL server, beside psql running the same statements on the
// same server in the same run:
//   build/bench/bench_team [--benchmark_filter=...]
// 100,000 units with 5 visits and 5 sales each (env ORVANE_BENCH_UNITS), loaded with
// ServerDatabase::load into a database of its own on the server of ORVANE_PG_TEST, or on a
// private one started for the run. Every step alternates the program and psql and reports
// program_ms, psql_ms and ratio (program / psql); the time shown is the program's. The unit
// table is vacuumed (untimed) before each run of either side. psql's times include its own start and connection: BM_Team_PsqlStart shows that part.
// peak_MB is this process's peak resident memory over a start, a query and a detail dialog.
#include "support/BenchData.h"
#include "support/BenchServer.h"

#include "data/Datamodule.h"
#include "edit/Frm_visit.h"
#include "edit/OpenUnit.h"
#include "find/Frm_unitlist.h"
#include "find/QueryCommands.h"
#include "platform/db/DataError.h"
#include "platform/shell/Shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

Bench::Shape shape()
{
    return Bench::Shape{Bench::unitCount(), 5, 5};
}

// The loaded server database; empty after failing the benchmark with the reason.
QString database(benchmark::State &state)
{
    return Bench::serverDatabase(state, shape());
}

// A message box during a step means it went wrong: it is kept (and answered) instead of shown.
class RecordingShell : public QtShell
{
public:
    QString message;
    QMessageBox::StandardButton messageBox(QWidget *, const QString &, const QString &text, Icon,
                                           QMessageBox::StandardButtons) override
    {
        message = text;
        return QMessageBox::Ok;
    }
};

RecordingShell &shell()
{
    static RecordingShell s;
    static const bool installed = (Shell::setInstance(&s), true);
    (void)installed;
    return s;
}

// The installation whose settings name the server database (its own file holds one unit, so
// a start that read the file instead would show).
Bench::Installation &installation(const QString &conninfo)
{
    Bench::Installation &in = Bench::installation(QStringLiteral("team"), Bench::Shape{1, 0, 0});
    static bool configured = false;
    if (!configured) {
        Bench::useServer(in, conninfo);
        configured = true;
    }
    return in;
}

// The installation as before a start (no data module); null after failing the benchmark.
Bench::Installation *beforeStart(benchmark::State &state)
{
    const QString db = database(state);
    if (db.isEmpty())
        return nullptr;
    Bench::Installation &in = installation(db);
    in.closeModule();
    return &in;
}

// The program's times and psql's, summed over a benchmark's iterations.
struct Pair
{
    double program = 0;
    double psql = 0;
    int runs = 0;

    void report(benchmark::State &state) const
    {
        if (runs == 0)
            return;
        state.counters["program_ms"] = program * 1000 / runs;
        state.counters["psql_ms"] = psql * 1000 / runs;
        state.counters["ratio"] = psql > 0 ? program / psql : 0;
    }
};

double secondsOf(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e9;
}

// One timed run of the program's side; false (the benchmark failed) when it threw or told of
// an error.
bool runProgram(benchmark::State &state, const std::function<void()> &work, double *seconds)
{
    shell().message.clear();
    try {
        *seconds = secondsOf(work);
    } catch (const DataError &e) {
        state.SkipWithError(qPrintable(e.text()));
        return false;
    }
    if (!shell().message.isEmpty()) {
        state.SkipWithError(qPrintable(shell().message));
        return false;
    }
    return true;
}

// The unit table as autovacuum leaves it: what one side's writes left behind is no load on the
// other's reads.
const QString kSettle = QStringLiteral("vacuum 单位信息");

// Every iteration: the table settled (untimed), the program's side, settled again, psql's
// statements.
void alternate(benchmark::State &state, const QString &conninfo, const std::function<void()> &program,
               const QString &psqlSql)
{
    const QString &before = kSettle;
    Pair pair;
    QString why;
    for (auto _ : state) {
        double p = 0;
        if (!Bench::psql(conninfo, before, &why)) {
            state.SkipWithError(qPrintable(why));
            break;
        }
        if (!runProgram(state, program, &p))
            break;
        if (!Bench::psql(conninfo, before, &why)) {
            state.SkipWithError(qPrintable(why));
            break;
        }
        const double q = Bench::timePsql(state, conninfo, psqlSql);
        if (q < 0)
            break;
        state.SetIterationTime(p);
        pair.program += p;
        pair.psql += q;
        ++pair.runs;
    }
    pair.report(state);
}

void noViewSwitch() {}

// The list window over Tab1, as the main window opens it after the start.
class ListWindow
{
public:
    ListWindow()
    {
        m_area.resize(1200, 800);
        m_area.show();
    }
    void show()
    {
        m_list = new TfrmUnitList;
        m_area.addSubWindow(m_list);
        m_list->showMaximized();
        QCoreApplication::processEvents();
    }
    void close()
    {
        if (!m_list)
            return;
        m_list->allowClose();
        delete m_list;
        m_list = nullptr;
    }
    ~ListWindow() { close(); }

private:
    QMdiArea m_area;
    TfrmUnitList *m_list = nullptr;
};

QString nearTheEnd()
{
    return Bench::unitName(Bench::unitCount() - 10);
}

// The detail dialog opened on a unit near the end, 取消 at once, the list read again after it.
void openDetailAndCancel(TDataMod *dm)
{
    QTimer::singleShot(0, []() {
        if (auto *d = qobject_cast<TfrmVisit *>(QApplication::activeModalWidget()))
            d->Button6->click();
    });
    if (!openUnitDetail(nearTheEnd()))
        throw DataError(QStringLiteral("the detail dialog did not open"));
    dm->Tab1->Refresh();
}

// ---- peak memory (first, so that the process holds nothing of the other steps) -----------

void BM_Team_PeakMemory(benchmark::State &state)
{
    Bench::Installation *in = beforeStart(state);
    if (!in)
        return;
    ListWindow list;
    double startMb = 0;
    int matches = 0;
    for (auto _ : state) {
        Bench::resetPeak();
        startMb = Bench::rssMiB();
        double seconds = 0;
        const bool ok = runProgram(state, [&]() {
            TDataMod *dm = in->module();
            list.show();
            Bench::answerQueryNext(QStringLiteral("扫描仪"));
            QueryCommands::queryByProduct(noViewSwitch);
            matches = dm->Tab1->RecordCount();
            dm->Tab1->SetFiltered(false);
            openDetailAndCancel(dm);
        }, &seconds);
        list.close();
        if (!ok)
            break;
        state.SetIterationTime(seconds);
    }
    state.counters["start_MB"] = startMb;
    state.counters["peak_MB"] = Bench::peakRssMiB();
    state.counters["matches"] = matches;
    state.counters["load_s"] = Bench::serverLoadSeconds();
}
BENCHMARK(BM_Team_PeakMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// ---- opening the unit list ---------------------------------------------------------

// The start as the program makes it: the data module (connection, Tab1 open with its keys and
// first block), then the list window shown over it.
void BM_Team_OpenUnitList(benchmark::State &state)
{
    Bench::Installation *in = beforeStart(state);
    if (!in)
        return;
    ListWindow list;
    int units = 0;
    alternate(state, database(state), [&]() {
        in->closeModule();
        TDataMod *dm = in->module();
        list.show();
        units = dm->Tab1->RecordCount();
        list.close();
    }, QStringLiteral("copy (select * from 单位信息) to stdout"));
    state.counters["units"] = units;
}
BENCHMARK(BM_Team_OpenUnitList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// psql's start, connection and end around an empty statement: part of every psql figure here,
// paid by the program once, at its start.
void BM_Team_PsqlStart(benchmark::State &state)
{
    const QString db = database(state);
    if (db.isEmpty())
        return;
    for (auto _ : state) {
        const double q = Bench::timePsql(state, db, QStringLiteral("select"));
        if (q < 0)
            break;
        state.SetIterationTime(q);
    }
}
BENCHMARK(BM_Team_PsqlStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// ---- the three queries -------------------------------------------------------------

// A query through the program's own command, its dialog answered at once; the filter's
// statement is what psql runs.
void query(benchmark::State &state, const QString &text, void (*command)(const std::function<void()> &),
           const QString &psqlSql)
{
    const QString db = database(state);
    if (db.isEmpty())
        return;
    TDataMod *dm = installation(db).module();
    int matches = 0;
    alternate(state, db, [&]() {
        Bench::answerQueryNext(text);
        command(noViewSwitch);
        matches = dm->Tab1->RecordCount();
    }, psqlSql);
    dm->Tab1->SetFiltered(false);
    state.counters["matches"] = matches;
}

void BM_Team_QueryByName(benchmark::State &state)
{
    query(state, QStringLiteral("%有限公司9999%"), QueryCommands::queryByName,
          QStringLiteral("select id from 单位信息 where filter_like(单位名称, '%有限公司9999%') order by id"));
}
BENCHMARK(BM_Team_QueryByName)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Team_QueryByContact(benchmark::State &state)
{
    query(state, QStringLiteral("%王伟%"), QueryCommands::queryByContact,
          QStringLiteral("select id from 单位信息 where filter_like(联系人, '%王伟%') or filter_like(联系人1, '%王伟%') "
                         "or filter_like(联系人2, '%王伟%') order by id"));
}
BENCHMARK(BM_Team_QueryByContact)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The buyers' IDs, then the list read again (its keys and first block) and shown by them.
void BM_Team_QueryByProduct(benchmark::State &state)
{
    query(state, QStringLiteral("扫描仪"), QueryCommands::queryByProduct,
          QStringLiteral("select distinct 单位ID from 销售记录 where filter_like(产品, '扫描仪'); "
                         "select id from 单位信息 order by id; "
                         "select id, * from 单位信息 where id between 1 and 256 order by id"));
}
BENCHMARK(BM_Team_QueryByProduct)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- the detail dialog ---------------------------------------------------------------

// Opened on a unit near the end and cancelled, beside psql reading that unit, its visits and
// its sales by name (no goal: where the time of the opening walk goes).
void BM_Team_DetailOpenCancel(benchmark::State &state)
{
    const QString db = database(state);
    if (db.isEmpty())
        return;
    TDataMod *dm = installation(db).module();
    const QString name = nearTheEnd();
    alternate(state, db, [&]() { openDetailAndCancel(dm); },
              QStringLiteral("select * from 单位信息 where 单位名称 = '%1'; "
                             "select * from 拜访记录 where 单位id = (select id from 单位信息 where 单位名称 = '%1'); "
                             "select * from 销售记录 where 单位id = (select id from 单位信息 where 单位名称 = '%1')")
                  .arg(name));
}
BENCHMARK(BM_Team_DetailOpenCancel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
