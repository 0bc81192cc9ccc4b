// What the feedback for long work costs and how lively the program stays meanwhile: the
// information sheets for 10,000 units laid out bare and with their progress attached, and
// printed to a PDF; gap_ms is the longest time between two turns of the event loop during the
// work (how long a repaint waits at most), steps_per_s the rate at which a step is cheap.
//
//   build/bench/bench_longwork [--benchmark_filter=Layout|Print|Step]
#include "support/BenchData.h"
#include "support/GapMeter.h"

#include "data/Datamodule.h"
#include "platform/report/ReportPreview.h"
#include "platform/shell/LongWork.h"
#include "reports/QRkhnews.h"

#include <QElapsedTimer>
#include <QPrinter>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kSheetUnits = 10000;

// The sheets' report goes before its installation, which the bench main releases.
std::unique_ptr<TQRkhnews> g_report;
const bool g_releasedAtEnd = Bench::atEnd([] {
    g_report.reset();
    Bench::release(QStringLiteral("sheets"));
});

struct Sheets
{
    Bench::Installation *install;
    TQRkhnews *report;
};

Sheets sheets()
{
    Bench::Installation &install = Bench::installation(QStringLiteral("sheets"), Bench::Shape{kSheetUnits, 0, 5});
    if (!g_report) {
        TDataMod *dm = install.module();
        dm->Tab2->Open();
        dm->Tab4->Open();
        g_report = std::make_unique<TQRkhnews>();
    }
    return {&install, g_report.get()};
}

void BM_Step(benchmark::State &state)
{
    LongWork work(QStringLiteral("正在工作……"), 1 << 30);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(work.step(++i));
    state.counters["steps_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void layout(benchmark::State &state, bool withProgress)
{
    const Sheets s = sheets();
    double gap = 0;
    for (auto _ : state) {
        Bench::GapMeter meter;
        std::unique_ptr<LongWork> work;
        if (withProgress) {
            work = std::make_unique<LongWork>(QStringLiteral("正在排版……"), 0, LongWork::Cancel::Allowed);
            s.report->setProgress([&](int rows, int total, int pages) {
                work->setTotal(total);
                return work->step(rows, [&] { return QStringLiteral("已排 %1 页").arg(pages); });
            });
        }
        s.report->run();
        s.report->setProgress(nullptr);
        work.reset();
        gap = meter.longestMs();
    }
    state.counters["pages"] = s.report->pageCount();
    state.counters["gap_ms"] = gap;
}

void BM_SheetsLayout_Bare(benchmark::State &state) { layout(state, false); }
void BM_SheetsLayout_WithProgress(benchmark::State &state) { layout(state, true); }

// The preview's 打印 to a PDF file, progress dialog and all.
void BM_SheetsPrint(benchmark::State &state)
{
    const Sheets s = sheets();
    if (s.report->pageCount() < 2)
        s.report->run();
    ReportPreview preview;
    preview.setDocument(s.report->document());
    preview.printer()->setOutputFileName(s.install->dir() + QStringLiteral("/sheets.pdf"));
    double gap = 0;
    for (auto _ : state) {
        Bench::GapMeter meter;
        preview.print();
        gap = meter.longestMs();
    }
    state.counters["pages"] = s.report->pageCount();
    state.counters["gap_ms"] = gap;
}

BENCHMARK(BM_Step);
BENCHMARK(BM_SheetsLayout_Bare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SheetsLayout_WithProgress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SheetsPrint)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
