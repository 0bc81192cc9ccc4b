// Printing large reports: the engine's layout (time, peak memory) and its PDF output,
// beside the same pages painted straight onto a QPdfWriter while walking the datasets.
//
//   build/bench/bench_reports [--benchmark_filter=UnitList|SalesSheets]
//
// peak_MB is the process's peak resident memory during the step (the database's rows
// included); pages_heap_MB the heap the laid-out pages hold. Run one report per process
// for a peak of its own.
#include "support/BenchData.h"

#include "data/Datamodule.h"
#include "platform/report/Report.h"
#include "platform/report/ReportElements.h"
#include "platform/report/ReportDocument.h"
#include "platform/report/ReportPdfText.h"
#include "reports/QRkhlist.h"
#include "reports/QRkhnews.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// These sizes reach the databases through Bench::Shape in unitList(), wideList() and
// salesSheets(). Changing one changes what every figure of that report is measured on.
constexpr int kListUnits = 100000;
constexpr int kSheetUnits = 10000;

// ---- memory ------------------------------------------------------------------

long statusKb(const char *key)
{
    // A missing file and a missing key both give -1. The callers divide by 1024 without checking,
    // so a failed reading shows up as a peak_MB just below zero.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k(key);
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Heap in use, in MB.
double heapMb()
{
    // glibc counts large blocks it maps directly in hblkhd and not in uordblks, so both are needed
    // for the heap in use.
    const struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd) / 1048576.0;
}


// ---- the installations -----------------------------------------------------------

// One installation and report per report; made once, when first needed.
struct Setup
{
    explicit Setup(const QString &k) : key(k) {}
    QString key;
    Bench::Installation *install = nullptr;
    std::unique_ptr<Report> report;

    void release()
    {
        // The report goes first, while its installation still exists. Clearing install afterwards
        // makes the next call of the setup function build everything again instead of returning a
        // released installation.
        report.reset();
        Bench::release(key);
        install = nullptr;
    }
};

Setup g_list{QStringLiteral("list")};
Setup g_sheets{QStringLiteral("sheets")};
Setup g_wide{QStringLiteral("wide")};
// The reports go before their installations, which the bench main releases.
const bool g_releasedAtEnd = Bench::atEnd([] {
    // This runs for all three setups, including those no benchmark asked for, whose report and
    // install are still null.
    for (Setup *s : {&g_wide, &g_sheets, &g_list})
        s->release();
});

Setup &unitList()
{
    Setup &s = g_list;
    // A null install means not made yet, or released since. The module is brought up before the
    // report is constructed, and salesSheets() and wideList() keep the same order.
    if (!s.install) {
        s.install = &Bench::installation(s.key, Bench::Shape{kListUnits, 0, 0});
        s.install->module();
        s.report = std::make_unique<TQRkhlist>();
    }
    return s;
}

Setup &salesSheets()
{
    Setup &s = g_sheets;
    if (!s.install) {
        // One large database at a time, so that each peak is the report's own.
        g_list.release();
        s.install = &Bench::installation(s.key, Bench::Shape{kSheetUnits, 0, 5});
        TDataMod *dm = s.install->module();
        dm->Tab2->Open();
        dm->Tab4->Open();
        s.report = std::make_unique<TQRkhnews>();
    }
    return s;
}

// The unit list again, every tenth name ending in one of 40 characters beyond the basic plane
// (ideographs of CJK Extensions B to G, emoji).
Setup &wideList()
{
    Setup &s = g_wide;
    if (!s.install) {
        g_list.release();
        g_sheets.release();
        s.install = &Bench::installation(s.key, Bench::Shape{kListUnits, 0, 0});
        // The names are changed in the file before module() brings up the data module. SQLite
        // divides integers whole and substr counts characters from 1: ID 10 gives 10 / 10 % 40 + 1
        // = 2, the second character, and ID 400 wraps round to the first.
        Bench::execSql(s.install->databasePath(),
                       QStringLiteral("UPDATE 单位信息 SET 单位名称 = 单位名称 || substr('"
                                      "𠀀𪚥𰻞𠮷𨙸𡈽𤭢𩸽𪜀𫝀𫠠𬺰𠀁𠀂𠀃𠀄𠀅𠀆𠀇𠀈𠀉𠀊𠀋𠀌"
                                      "🏢🏪📞🍜🚚💡🏠🏥🏦🏨🏫🏬🏭🏯', ID / 10 % 40 + 1, 1) WHERE ID % 10 = 0"));
        s.install->module();
        s.report = std::make_unique<TQRkhlist>();
    }
    return s;
}

// Seconds measured, for the comparison printed at the end.
std::map<std::string, double> g_seconds;

// ---- straight painting ----------------------------------------------------------

// Paints a report's bands as it walks its datasets, straight onto the writer: the same
// element positions, fonts and page breaks, but nothing recorded, measured or replayed.
class StraightPainter
{
public:
    // Report positions are in millimetres and the writer's in pixels, so m_k is pixels per
    // millimetre. At 1200 dpi it is about 47.24, and 25.4 mm become 1200 pixels.
    StraightPainter(const Report &r, QPdfWriter &w) : m_r(r), m_w(w), m_k(w.resolution() / 25.4)
    {
        // This is both where the footer is painted and the lower limit for bands. A 297 mm page
        // with a 10 mm bottom margin and a 10 mm footer gives 277 mm.
        m_footerTop = r.paperSize().height() - r.margins().bottom() - r.pageFooter()->height();
    }

    int run()
    {
        m_p.begin(&m_w);
        Dataset *master = m_r.dataSet();
        // The first page is started before any row is read, so an empty master dataset still
        // yields one page with header and footer.
        startPage();
        for (master->First(); !master->Eof(); master->Next()) {
            place(*m_r.detail());
            for (ReportBand *sub : m_r.subDetails()) {
                Dataset *ds = sub->dataSet();
                // Each sub band's dataset is walked from its start again for every master row.
                // Nothing is filtered here: what is printed is what the dataset holds while the
                // master stands on that row.
                for (ds->First(); !ds->Eof(); ds->Next())
                    place(*sub);
            }
        }
        // place() paints a footer only when it breaks a page, so the last page gets its footer
        // here.
        paint(*m_r.pageFooter(), QPointF(m_r.margins().left(), m_footerTop));
        m_p.end();
        return m_page;
    }

private:
    QRectF px(const QRectF &mm) const { return {mm.x() * m_k, mm.y() * m_k, mm.width() * m_k, mm.height() * m_k}; }

    void setFont(const ReportFont &f)
    {
        QFont q(f.family);
        q.setPointSizeF(f.points);
        q.setBold(f.bold);
        if (q != m_p.font())
            m_p.setFont(q);
    }

    void text(const ReportText &t, const QPointF &o, const QString &s)
    {
        if (s.isEmpty())
            return;
        setFont(t.font());
        QRectF box = t.box().translated(o);
        // A box without a width or height gets a generous one, 1000 mm or 100 mm, because text
        // laid into an empty rectangle would have no room. The top left corner stays where it was.
        if (box.width() <= 0)
            box.setWidth(1000);
        if (box.height() <= 0)
            box.setHeight(100);
        m_p.drawText(px(box), int(t.alignment()), s);
    }

    void paint(const ReportBand &b, const QPointF &o)
    {
        for (ReportElement *e : b.elements()) {
            if (auto *f = qobject_cast<ReportDBText *>(e)) {
                // The value comes from the current row of the dataset of the element's own band,
                // so a band must be painted before its dataset moves on. It passes through the
                // printing signal before it is drawn.
                QString v = f->band()->dataSet()->FieldByName(f->fieldName()).AsString();
                emit f->printing(v);
                text(*f, o, v);
            } else if (auto *l = qobject_cast<ReportLabel *>(e)) {
                text(*l, o, l->Caption());
            } else if (auto *n = qobject_cast<ReportPageNumber *>(e)) {
                text(*n, o, QString::number(m_page));
            } else if (auto *s = qobject_cast<ReportShape *>(e)) {
                QPen pen(Qt::black);
                pen.setWidthF(s->pen() * m_k);
                m_p.setPen(pen);
                // The corners are kept as given, even when "to" lies left of or above "from". The
                // rectangle then has a negative size, but its topLeft and bottomRight are still
                // the two end points, so a line keeps its slope.
                const QRectF r = px(QRectF(s->from() + o, s->to() + o));
                if (s->kind() == ReportShape::Kind::Line)
                    m_p.drawLine(r.topLeft(), r.bottomRight());
                else
                    m_p.drawRect(r);
            }
        }
    }

    void startPage()
    {
        // The writer already has its first page once painting begins, so asking for another there
        // would leave a blank one in front.
        if (m_page > 0)
            m_w.newPage();
        // Counted before anything is painted, so that page numbers in the header and footer show
        // the page they stand on, from 1.
        ++m_page;
        m_onPage = 0;
        // Furniture is placed from the corner of the sheet, while the bands are placed from the
        // margins.
        paint(*m_r.furniture(), QPointF(0, 0));
        paint(*m_r.pageHeader(), QPointF(m_r.margins().left(), m_r.margins().top()));
        m_y = m_r.margins().top() + m_r.pageHeader()->height();
    }

    void place(const ReportBand &b)
    {
        // A band that comes first on its page is placed whatever its height or forceNewPage says,
        // which avoids blank pages. Otherwise it must end above the footer: with the footer at 277
        // mm, a 10 mm band at 267 fits and one at 270 breaks. The 1e-6 absorbs rounding from
        // adding heights.
        if (m_onPage > 0 && (b.forceNewPage() || m_y + b.height() > m_footerTop + 1e-6)) {
            paint(*m_r.pageFooter(), QPointF(m_r.margins().left(), m_footerTop));
            startPage();
        }
        paint(b, QPointF(m_r.margins().left(), m_y));
        m_y += b.height();
        ++m_onPage;
    }

    const Report &m_r;
    QPdfWriter &m_w;
    QPainter m_p;
    qreal m_k;
    // m_footerTop and m_y are in millimetres; only px() and the pen width convert to pixels.
    // m_page is not reset by run(), so each run needs a new painter object.
    qreal m_footerTop = 0;
    qreal m_y = 0;
    int m_page = 0;
    int m_onPage = 0;
};

// Both PDF paths take their writer from here, so they share page size, orientation and resolution.
// The margins are zero because the report's own are already added to the positions. The report
// must exist, and the file is complete only once the writer is destroyed.
std::unique_ptr<QPdfWriter> writerFor(const Setup &s, const char *name)
{
    auto w = std::make_unique<QPdfWriter>(s.install->dir() + QLatin1Char('/') + QLatin1String(name));
    w->setPageSize(QPageSize(QPageSize::A4));
    w->setPageOrientation(s.report->orientation());
    w->setPageMargins(QMarginsF(0, 0, 0, 0));
    return w;
}

double fileMb(const Setup &s, const char *name)
{
    return QFile(s.install->dir() + QLatin1Char('/') + QLatin1String(name)).size() / 1048576.0;
}

// ---- the benchmarks -------------------------------------------------------------

void layout(benchmark::State &state, Setup &(*setup)(), const char *key)
{
    // Making the database and the report happens before the loop and so stays out of the measured
    // time.
    Setup &s = setup();
    long peak = 0;
    double heapBefore = 0, heapAfter = 0;
    for (auto _ : state) {
        heapBefore = heapMb();
        // The peak is reset right before the step and read right after it, so that work done
        // earlier does not count.
        Bench::resetPeak();
        QElapsedTimer t;
        t.start();
        s.report->run();
        g_seconds[std::string(key) + ".layout"] = t.nsecsElapsed() / 1e9;
        peak = statusKb("VmHWM:");
        heapAfter = heapMb();
    }
    state.counters["pages"] = s.report->pageCount();
    state.counters["peak_MB"] = peak / 1024.0;
    // The difference is the size of the pages only if the report held none before. That is so when
    // the layout runs first and once, as registered below.
    state.counters["pages_heap_MB"] = heapAfter - heapBefore;
}

void enginePdf(benchmark::State &state, Setup &(*setup)(), const char *key)
{
    Setup &s = setup();
    // Pages left by the layout benchmark are reused. When a filter skipped that one, they are laid
    // out here, outside the timing.
    if (s.report->pageCount() == 0)
        s.report->run();
    const auto doc = s.report->document();
    long peak = 0;
    for (auto _ : state) {
        auto w = writerFor(s, "engine.pdf");
        Bench::resetPeak();
        QElapsedTimer t;
        t.start();
        printReportPages(*doc, *w, 1, doc->pageCount());
        // Destroying the writer finishes the file, so it belongs to the measured time and must
        // come before fileMb() reads the size.
        w.reset();
        g_seconds[std::string(key) + ".write"] = t.nsecsElapsed() / 1e9;
        peak = statusKb("VmHWM:");
    }
    state.counters["pages"] = doc->pageCount();
    state.counters["peak_MB"] = peak / 1024.0;
    state.counters["pdf_MB"] = fileMb(s, "engine.pdf");
}

void straightPdf(benchmark::State &state, Setup &(*setup)(), const char *key)
{
    Setup &s = setup();
    int pages = 0;
    long peak = 0;
    for (auto _ : state) {
        auto w = writerFor(s, "straight.pdf");
        Bench::resetPeak();
        QElapsedTimer t;
        t.start();
        // The painter object is a temporary that is gone at the end of this statement, before the
        // writer it refers to is destroyed.
        pages = StraightPainter(*s.report, *w).run();
        w.reset();
        g_seconds[std::string(key) + ".straight"] = t.nsecsElapsed() / 1e9;
        peak = statusKb("VmHWM:");
    }
    state.counters["pages"] = pages;
    state.counters["peak_MB"] = peak / 1024.0;
    state.counters["pdf_MB"] = fileMb(s, "straight.pdf");
}

// Completing a printed PDF's text beyond the basic plane (what printing to a file adds after
// the writer is done). Without such text the pages are only read; added_KB is the update.
void pdfText(benchmark::State &state, Setup &(*setup)(), const char *key)
{
    Setup &s = setup();
    if (s.report->pageCount() == 0)
        s.report->run();
    const auto doc = s.report->document();
    const QString path = s.install->dir() + QStringLiteral("/text.pdf");
    {
        // The inner block destroys the writer, so the file is whole when its size is taken and
        // completePdfText() opens it.
        auto w = writerFor(s, "text.pdf");
        printReportPages(*doc, *w, 1, doc->pageCount());
    }
    const qint64 before = QFileInfo(path).size();
    QList<int> pages;
    for (int i = 1; i <= doc->pageCount(); ++i)
        pages.append(i);
    for (auto _ : state) {
        QString error;
        QElapsedTimer t;
        t.start();
        if (!completePdfText(path, *doc, pages, &error))
            state.SkipWithError(error.toStdString().c_str());
        g_seconds[std::string(key) + ".text"] = t.nsecsElapsed() / 1e9;
    }
    state.counters["pages"] = doc->pageCount();
    state.counters["pdf_MB"] = before / 1048576.0;
    state.counters["added_KB"] = (QFileInfo(path).size() - before) / 1024.0;
}

void BM_UnitList_Layout(benchmark::State &s) { layout(s, unitList, "list"); }
void BM_UnitList_EnginePdf(benchmark::State &s) { enginePdf(s, unitList, "list"); }
void BM_UnitList_StraightPdf(benchmark::State &s) { straightPdf(s, unitList, "list"); }
void BM_UnitList_PdfText(benchmark::State &s) { pdfText(s, unitList, "list"); }
void BM_SalesSheets_Layout(benchmark::State &s) { layout(s, salesSheets, "sheets"); }
void BM_SalesSheets_EnginePdf(benchmark::State &s) { enginePdf(s, salesSheets, "sheets"); }
void BM_SalesSheets_StraightPdf(benchmark::State &s) { straightPdf(s, salesSheets, "sheets"); }
void BM_WideUnitList_PdfText(benchmark::State &s) { pdfText(s, wideList, "wide"); }

// Benchmarks run in the order they are registered. Those of one report stay together because
// salesSheets() releases the list and wideList() releases both others; mixing them would build
// databases again.
BENCHMARK(BM_UnitList_Layout)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UnitList_EnginePdf)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UnitList_StraightPdf)->Unit(benchmark::kMillisecond)->Iterations(1);
// Once: a second run would find the update of the first and leave the file alone.
BENCHMARK(BM_UnitList_PdfText)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SalesSheets_Layout)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SalesSheets_EnginePdf)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SalesSheets_StraightPdf)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WideUnitList_PdfText)->Unit(benchmark::kMillisecond)->Iterations(1);

void printComparison()
{
    for (const char *key : {"list", "sheets"}) {
        const std::string k(key);
        // A filter may have left out one of the three steps. Without this check the lookups below
        // would insert zeros and the ratio would be meaningless.
        if (!g_seconds.count(k + ".layout") || !g_seconds.count(k + ".write") || !g_seconds.count(k + ".straight"))
            continue;
        const double engine = g_seconds[k + ".layout"] + g_seconds[k + ".write"];
        const double straight = g_seconds[k + ".straight"];
        // The ratio is engine over straight: 2 s of layout plus 1 s of PDF against 1.5 s prints
        // 2.00x, so above 1 the engine is the slower.
        std::printf("%-7s engine %.2f s (layout %.2f + PDF %.2f) vs straight %.2f s: %.2fx\n", key, engine,
                    g_seconds[k + ".layout"], g_seconds[k + ".write"], straight, engine / straight);
    }
}

const bool g_comparisonAtEnd = Bench::atEnd(printComparison);

} // namespace
