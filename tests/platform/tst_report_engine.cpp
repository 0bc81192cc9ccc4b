// The banded report engine on its own: paging, sub-details, texts in boxes, events,
// and replaying the laid-out pages.
#include "reports/PageProbe.h"

#include "common/TestProgram.h"
#include "data/Datamodule.h"
#include "platform/db/DataError.h"
#include "platform/report/Report.h"
#include "platform/report/ReportElements.h"
#include "platform/report/ReportPageBuilder.h"
#include "platform/report/ReportPreview.h"

#include <QPdfWriter>
#include <QSignalSpy>
#include <QTextLayout>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace PageProbe;

namespace {
// The same face and size serve the elements and the expected widths, so a change here shifts the
// line breaks that the tests state.
const ReportFont kFont{QStringLiteral("宋体"), 9, false};

// Portrait A4, margins 10, header and footer 20 each: 237 mm for bands per page.
struct Fixture
{
    // Members are destroyed in reverse order, so the report goes before the program whose datasets
    // it reads. The reference to env needs program to be built first.
    TestProgram program;
    TestEnv &env = program.env;
    Report report;
    // Null until start() has succeeded; tests hook the printing event through it.
    ReportDBText *name = nullptr;

    // Rows are written here, before start() opens the data.
    explicit Fixture(const QStringList &units)
    {
        for (const QString &u : units)
            program.db().addUnit(u);
    }
    // Dereferences program.dm, so it is for use after startData() has succeeded.
    TDataMod &dm() { return *program.dm; }
    // Opens the data and builds the common layout. On false the report is left without a dataset
    // or elements, and the test must stop.
    [[nodiscard]] bool start(qreal detailHeight)
    {
        if (!program.startData())
            return false;
        report.setDataSet(dm().Tab1);
        report.pageHeader()->setHeight(20);
        // Band elements are placed from the band's corner inside the margins, so this label comes
        // out at (10, 10) on the page and the footer's at (10, 267).
        new ReportLabel(report.pageHeader(), QStringLiteral("页眉"), QRectF(0, 0, 0, 0), kFont);
        report.pageFooter()->setHeight(20);
        new ReportLabel(report.pageFooter(), QStringLiteral("页脚"), QRectF(0, 0, 0, 0), kFont);
        // Furniture is placed in page coordinates instead: the number is found at (100, 290),
        // inside the bottom margin and outside every band.
        new ReportPageNumber(report.furniture(), QRectF(100, 290, 10, 5), kFont, Qt::AlignCenter);
        report.detail()->setHeight(detailHeight);
        name = new ReportDBText(report.detail(), QStringLiteral("单位名称"), QRectF(0, 0, 100, 5), kFont,
                                Qt::AlignLeft | Qt::AlignTop);
        return true;
    }
};

// Names count from 1, as the tests' expected texts do; n = 0 gives an empty list.
QStringList unitNames(int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out.append(QStringLiteral("单位%1").arg(i));
    return out;
}
} // namespace

class tst_ReportEngine : public QObject
{
    Q_OBJECT

private slots:
    // Line breaks and widths depend on the face actually used. If another one stands in for it,
    // this check fails first and the tests do not run, instead of failing one by one with puzzling
    // widths.
    void initTestCase() { QCOMPARE(songFace(), QStringLiteral("AR PL UMing CN")); }

    void bandsBreakAboveTheFooter_data();
    void bandsBreakAboveTheFooter();
    void forcedNewPageAndOversizedBand_data();
    void forcedNewPageAndOversizedBand();
    void subDetailFollowsTheMaster();
    void emptyDatasetGivesOnePage();
    void eventsBeforeTheRunAndBeforeAFieldPrints();
    void masterKeepsItsRowAndControlsStayQuiet();
    void inactiveDatasetFailsAndKeepsThePages();
    void firstLineOfABox_data();
    void firstLineOfABox();
    void replayAt96Dpi();
    void printsToAPdfWriter();
    void pagesInAFileReadBackTheSame();
    void packedTextsReadBackAsAdded_data();
    void packedTextsReadBackAsAdded();
    void pagesFileThatCannotBeWrittenFailsTheRun();
    void backgroundLayoutGivesTheSamePages_data();
    void backgroundLayoutGivesTheSamePages();
    void longProseBreaksAsTheWholeText();
    void wrappedLinesMatchQtLayout_data();
    void wrappedLinesMatchQtLayout();
    void everyCharacterAtTheEdgeMatchesQtLayout();
};

// With 237 mm for bands, 237 / 50 lets four bands on a page, and the fifth opens the next.
void tst_ReportEngine::bandsBreakAboveTheFooter_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<QList<int>>("perPage");
    QTest::newRow("4 of 50 fit") << 4 << 50.0 << QList<int>{4};
    QTest::newRow("5 of 50") << 5 << 50.0 << QList<int>{4, 1};
    QTest::newRow("9 of 50") << 9 << 50.0 << QList<int>{4, 4, 1};
    // Three bands of 79 mm fill 237 mm to the last millimetre. The third must stay on the page, so
    // a band that ends exactly at the footer still fits.
    QTest::newRow("exact fit") << 4 << 79.0 << QList<int>{3, 1};
}

void tst_ReportEngine::bandsBreakAboveTheFooter()
{
    QFETCH(int, rows);
    QFETCH(qreal, height);
    QFETCH(QList<int>, perPage);
    Fixture fx(unitNames(rows));
    QVERIFY(fx.start(height));
    fx.report.run();
    // The returned handle shares ownership of the document, so the pages can be read after the
    // run.
    const auto doc = fx.report.document();
    QCOMPARE(doc->pageCount(), perPage.size());
    int unit = 1;
    for (int p = 0; p < perPage.size(); ++p) {
        const ReportPage &page = doc->pages[size_t(p)];
        QCOMPARE(textAt(page, 10, 10)->text, QStringLiteral("页眉"));
        // The footer's top is the page height less the bottom margin and the footer: 297 - 10 - 20
        // = 267.
        QCOMPARE(textAt(page, 10, 297 - 10 - 20)->text, QStringLiteral("页脚"));
        // Printed page numbers count from 1, the page index from 0.
        QCOMPARE(textAt(page, 100, 290)->text, QString::number(p + 1));
        for (int i = 0; i < perPage[p]; ++i, ++unit) {
            // The first band starts at 30, below a margin of 10 and a header of 20. At a height of
            // 79 the third row is looked for at 30 + 158 = 188 and ends at 267.
            const ReportItem *it = textAt(page, 10, 30 + height * i);
            QVERIFY(it);
            QCOMPARE(it->text, QStringLiteral("单位%1").arg(unit));
        }
        // Counting the texts between header and footer catches extra or repeated rows, which the
        // lookups by position would miss.
        QCOMPARE(textsBetween(page, 30, 267).size(), perPage[p]);
    }
}

void tst_ReportEngine::forcedNewPageAndOversizedBand_data()
{
    QTest::addColumn<bool>("force");
    QTest::addColumn<qreal>("height");
    // Rows of 10 mm would fit 23 to a page, so a page for each row can come from the forced break
    // alone.
    QTest::newRow("new page per row") << true << 10.0;
    // A 300 mm band fits no page. It must still print once, at the top of a fresh page, without
    // pushing itself on to further pages.
    QTest::newRow("taller than a page") << false << 300.0;
}

void tst_ReportEngine::forcedNewPageAndOversizedBand()
{
    QFETCH(bool, force);
    QFETCH(qreal, height);
    Fixture fx(unitNames(3));
    QVERIFY(fx.start(height));
    fx.report.detail()->setForceNewPage(force);
    fx.report.run();
    const auto doc = fx.report.document();
    // No empty first page: every page holds one row, right below the header.
    QCOMPARE(doc->pageCount(), 3);
    // A blank page put in front of the first row would move the names along, and the first lookup
    // would fail.
    for (int p = 0; p < 3; ++p)
        QCOMPARE(textAt(doc->pages[size_t(p)], 10, 30)->text, QStringLiteral("单位%1").arg(p + 1));
}

void tst_ReportEngine::subDetailFollowsTheMaster()
{
    Fixture fx({});
    {
        // The sales need the ids that addUnit() returns, so the rows are written here and not
        // through the fixture. The block closes this connection before start() opens the data.
        SqlFile db(fx.env.dbPath());
        const qint64 a = db.addUnit(QStringLiteral("甲"));
        // A unit without sales: it must print its own band with no sub-detail under it.
        db.addUnit(QStringLiteral("乙"));
        const qint64 c = db.addUnit(QStringLiteral("丙"));
        for (int i = 1; i <= 5; ++i)
            db.addSale(a, QStringLiteral("甲货%1").arg(i));
        db.addSale(c, QStringLiteral("丙货"));
    }
    QVERIFY(fx.start(40));
    // Replaces the dataset that start() had set. The sub-detail gets its own dataset, which
    // supplies the sales of the current unit.
    fx.report.setDataSet(fx.dm().Tab2);
    ReportBand *sub = fx.report.addSubDetail(fx.dm().Tab4);
    sub->setHeight(50);
    new ReportDBText(sub, QStringLiteral("产品"), QRectF(20, 0, 50, 5), kFont, Qt::AlignLeft | Qt::AlignTop);
    // Both datasets are opened by hand here, since a run over a closed one throws.
    fx.dm().Tab2->Open();
    fx.dm().Tab4->Open();
    fx.report.run();
    const auto doc = fx.report.document();

    QStringList printed;
    for (const ReportPage &page : doc->pages)
        printed += textsBetween(page, 30, 267);
    QCOMPARE(printed, (QStringList{QStringLiteral("甲"), QStringLiteral("甲货1"), QStringLiteral("甲货2"),
                                   QStringLiteral("甲货3"), QStringLiteral("甲货4"), QStringLiteral("甲货5"),
                                   QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丙货")}));
    // 40 + 3 * 50 of 237 mm: the fourth sale goes on right below the next page's header.
    QCOMPARE(doc->pageCount(), 2);
    // The unit takes 30 to 70 and three sales reach 220. A fourth would end at 270, past the
    // footer at 267, so this page holds four texts.
    QCOMPARE(textsBetween(doc->pages[0], 30, 267).size(), 4);
    QCOMPARE(textAt(doc->pages[1], 30, 30)->text, QStringLiteral("甲货4"));
    QCOMPARE(textAt(doc->pages[1], 30, 80)->text, QStringLiteral("甲货5"));
    // After the two sales at 30 and 80 the next unit starts at 130. The last unit and its sale
    // then end at 260, still above the footer, so no third page is needed.
    QCOMPARE(textAt(doc->pages[1], 10, 130)->text, QStringLiteral("乙"));
}

// No rows still means a page with header, footer and page number, and no detail band.
void tst_ReportEngine::emptyDatasetGivesOnePage()
{
    Fixture fx({});
    QVERIFY(fx.start(10));
    fx.report.run();
    const auto doc = fx.report.document();
    QCOMPARE(doc->pageCount(), 1);
    QStringList texts = textList(doc->pages[0]);
    texts.sort(); // what is drawn, in any order
    // Sorting goes by character code, which puts the digit first and 页眉 before 页脚.
    QCOMPARE(texts, (QStringList{QStringLiteral("1"), QStringLiteral("页眉"), QStringLiteral("页脚")}));
}

void tst_ReportEngine::eventsBeforeTheRunAndBeforeAFieldPrints()
{
    Fixture fx(unitNames(3));
    QVERIFY(fx.start(10));
    // A first run leaves one page behind. The handler connected next can then tell the old pages
    // (1) from none at all (0).
    fx.report.run();
    QList<int> pagesSeenBefore;
    connect(&fx.report, &Report::beforePrint, [&] { pagesSeenBefore.append(fx.report.pageCount()); });
    QStringList valuesSeen;
    // The handler gets the value by reference, so what it assigns is what prints. The prefix shows
    // on the page while the dataset keeps its own value.
    connect(fx.name, &ReportDBText::printing, [&](QString &value) {
        valuesSeen.append(value);
        value = QStringLiteral("改") + value;
    });
    fx.report.run();
    QCOMPARE(pagesSeenBefore, QList<int>{1}); // raised before the new pages exist
    // The handler sees the plain values, once per row and in row order; its own prefix does not
    // come back to it.
    QCOMPARE(valuesSeen, unitNames(3));
    QCOMPARE(textAt(fx.report.document()->pages[0], 10, 30)->text, QStringLiteral("改单位1"));
    // The run may leave the dataset on another row, so the check goes to the first one before
    // reading the field.
    fx.dm().Tab1->First();
    QCOMPARE(fx.dm().Tab1->FieldByName(QStringLiteral("单位名称")).AsString(), QStringLiteral("单位1"));
}

// Thirty rows of 10 mm make two pages, 23 and 7. The run walks through them all, yet the dataset
// must end where it began and its controls must hear nothing.
void tst_ReportEngine::masterKeepsItsRowAndControlsStayQuiet()
{
    Fixture fx(unitNames(30));
    QVERIFY(fx.start(10));
    // Row 7 is neither first nor last, so a run that merely rewinds or stops at the end is
    // noticed. The spy is created after the move and does not count it.
    fx.dm().Tab1->MoveTo(7);
    QSignalSpy scrolled(fx.dm().Ds1, &DataSource::scrolled);
    fx.report.run();
    QCOMPARE(fx.report.pageCount(), 2);
    QCOMPARE(fx.dm().Tab1->RecNo(), 7);
    QCOMPARE(scrolled.count(), 0);
    // Controls are enabled again after the run; left disabled, anything bound to this dataset
    // would stop following it.
    QVERIFY(!fx.dm().Tab1->ControlsDisabled());
}

void tst_ReportEngine::inactiveDatasetFailsAndKeepsThePages()
{
    Fixture fx(unitNames(2));
    QVERIFY(fx.start(10));
    fx.report.run();
    // Holding the handle keeps the old document alive. The comparison below is by identity, so a
    // failed run must leave this very document in place, not an equal copy.
    const auto before = fx.report.document();
    fx.dm().Tab1->Close();
    QVERIFY_THROWS_EXCEPTION(DataError, fx.report.run());
    QCOMPARE(fx.report.document(), before);
    QCOMPARE(textAt(before->pages[0], 10, 40)->text, QStringLiteral("单位2"));

    // A field the dataset lacks is an error too, not an empty column.
    fx.dm().Tab1->Open();
    new ReportDBText(fx.report.detail(), QStringLiteral("没有这列"), QRectF(0, 5, 10, 5), kFont);
    QVERIFY_THROWS_EXCEPTION(DataError, fx.report.run());
}

void tst_ReportEngine::firstLineOfABox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fits") << QStringLiteral("单位名称") << 40.0 << QStringLiteral("单位名称");
    // At 9 points a full-width character is 3.175 mm wide: five take 15.875 of the 16 mm, and a
    // sixth would need 19.05.
    QTest::newRow("Chinese wraps anywhere") << QStringLiteral("一二三四五六七八九十") << 16.0
                                            << QStringLiteral("一二三四五");
    // The blank at which the line breaks is not part of the text: the result ends with "beta".
    QTest::newRow("words wrap at a blank") << QStringLiteral("alpha beta gamma delta") << 18.0
                                           << QStringLiteral("alpha beta");
    QTest::newRow("a long word breaks") << QStringLiteral("abcdefghijklmnopqrstuvwxyz") << 10.0
                                        << QStringLiteral("abcdef");
    QTest::newRow("mixed, fits") << QStringLiteral("Tel: 010-8765(总机)") << 60.0 << QStringLiteral("Tel: 010-8765(总机)");
    QTest::newRow("mixed, wraps") << QStringLiteral("ABC有限公司（北京）分部") << 25.0 << QStringLiteral("ABC有限公司（北");
    // The box has room for more, but a line break in the text ends the line, and neither CR nor LF
    // is kept.
    QTest::newRow("first line only") << QStringLiteral("上行\n下行") << 40.0 << QStringLiteral("上行");
    QTest::newRow("first line, CR LF") << QStringLiteral("上行\r\n下行") << 40.0 << QStringLiteral("上行");
}

void tst_ReportEngine::firstLineOfABox()
{
    QFETCH(QString, text);
    QFETCH(qreal, width);
    QFETCH(QString, expected);
    // The builder works on a document directly, with no report or database. The document is
    // declared first because the builder refers to it.
    ReportDocument doc;
    ReportPageBuilder out(doc);
    out.beginPage();
    out.text(QRectF(10, 10, width, 4), text, kFont, Qt::AlignCenter);
    const ReportPage page = doc.pages[0];
    QCOMPARE(page.items.size(), size_t(1));
    const ReportItem &it = page.items[0];
    // The item keeps just the part that prints; what did not fit on the first line is gone from
    // the page.
    QCOMPARE(it.text, expected);
    // What prints fits the box and is centred in it.
    const qreal w = QFontMetricsF(kFont.toQFont()).horizontalAdvance(it.text) / kReportUnitsPerMm;
    QVERIFY(w <= width + kTolerance);
    // Centring leaves half the spare width on the left: five characters of 15.875 mm in a 16 mm
    // box start 0.0625 mm in.
    QVERIFY(near(it.origin.x() - 10, (width - w) / 2, 1e-3));
    // The box stays as given and is not shrunk to the text.
    QCOMPARE(it.box, QRectF(10, 10, width, 4));
}

void tst_ReportEngine::replayAt96Dpi()
{
    ReportDocument doc;
    ReportPageBuilder out(doc);
    out.beginPage();
    out.line({20, 50}, {100, 50}, ReportPen::thin);
    out.frame(QRectF(QPointF(20, 100), QPointF(100, 150)), ReportPen::heavy);
    out.text(QRectF(30, 120, 40, 5), QStringLiteral("客户"), ReportFont{QStringLiteral("宋体"), 11, false},
             Qt::AlignCenter);
    const QImage img = render96(doc, 0);
    // Millimetres to pixels at 96 dpi, cut off to whole pixels: 50 mm is 188.97 and gives 188. The
    // checks below allow for that rounding.
    const auto px = [](qreal mm) { return int(mm * 96 / 25.4); };
    // A4 is 210 mm wide, which is 793.7 pixels and rounds up to 794.
    QCOMPARE(img.width(), 794);
    QVERIFY(dark(img, px(60), px(50)));
    // Three pixels below the line the page must be white, so the thin pen is no thicker than that.
    QVERIFY(!dark(img, px(60), px(50) + 3));
    // The line ends at 100 mm, so at 110 mm nothing may be drawn.
    QVERIFY(!dark(img, px(110), px(50)));
    QVERIFY(dark(img, px(20), px(125)));  // the frame's left line
    QVERIFY(dark(img, px(60), px(150)));  // its bottom line
    QVERIFY(!dark(img, px(60), px(140)));
    // The text's ink lies within its box.
    QRect ink;
    // The scan stays a few pixels inside the frame on all sides; otherwise the frame's thick
    // strokes would count as ink of the text.
    for (int y = px(100) + 4; y < px(150) - 3; ++y)
        for (int x = px(20) + 4; x < px(100) - 3; ++x)
            if (dark(img, x, y))
                ink |= QRect(x, y, 1, 1);
    QVERIFY(!ink.isEmpty());
    // One extra pixel in width and height covers the cut-off in px().
    QVERIFY(QRect(px(30), px(120), px(40) + 1, px(5) + 1).contains(ink));
    // The box runs from 30 to 70 mm, so centred ink has its middle at 50 mm, give or take 2.
    QVERIFY(ink.center().x() > px(48) && ink.center().x() < px(52));
}

void tst_ReportEngine::printsToAPdfWriter()
{
    Fixture fx(unitNames(12));
    QVERIFY(fx.start(50)); // four to a page: three pages
    fx.report.run();
    const QString path = fx.env.dir() + QStringLiteral("/r.pdf");
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // No margins, so the page's own coordinates, which already include them, land where they
    // should.
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Pages are counted from 1 and both ends are included: 2 to 3 of the three pages prints two.
    QVERIFY(printReportPages(*fx.report.document(), pdf, 2, 3));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A PDF also has a page tree node of type /Pages. Matching what follows /Page leaves that node
    // out, whichever way the writer ends the entry.
    QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page>") + bytes.count("/Type /Page/"), 2);
}

// Past its memory allowance a run keeps its pages in a temporary file; they read back
// exactly as the pages kept in memory, shared furniture and all.
void tst_ReportEngine::pagesInAFileReadBackTheSame()
{
    // Lays out the same 120 units under a given memory limit. The fixture dies on return and the
    // document lives on through its shared handle, so its pages must not depend on the report or
    // the database.
    const auto run = [](int bytesInMemory) {
        ReportPages::setBytesInMemory(bytesInMemory);
        // The limit is static, so the guard puts it back on every way out, the early return
        // included.
        const auto restore = qScopeGuard([]() { ReportPages::setBytesInMemory(32 * 1024 * 1024); });
        auto fx = std::make_unique<Fixture>(unitNames(120));
        if (!fx->start(50))
            return QSharedPointer<const ReportDocument>();
        // Furniture repeats on each page, so this line must come back from the file on all thirty.
        ReportShape::hline(fx->report.furniture(), 280, 10, 200);
        fx->report.run();
        return fx->report.document();
    };
    const auto inMemory = run(32 * 1024 * 1024);
    const auto inFile = run(512);
    QVERIFY(inMemory && inFile);
    QCOMPARE(inMemory->pages.bytesInFile(), 0);
    QVERIFY(inFile->pages.bytesInFile() > 0);
    // Pages already in the file must not stay in memory as well. The bound leaves 1 KiB above the
    // limit.
    QVERIFY(inFile->pages.bytesInMemory() < 512 + 1024);
    // Four bands of 50 mm to a page: 120 units give 30 pages.
    QCOMPARE(inFile->pageCount(), 30);
    QCOMPARE(inMemory->pageCount(), 30);
    for (int p = 0; p < 30; ++p) {
        const ReportPage a = inMemory->pages[size_t(p)];
        const ReportPage b = inFile->pages[size_t(p)];
        QCOMPARE(b.items.size(), a.items.size());
        QCOMPARE(b.items.size(), size_t(4 + 4)); // header, footer, line, page number; four units
        for (size_t i = 0; i < a.items.size(); ++i) {
            QCOMPARE(int(b.items[i].kind), int(a.items[i].kind));
            QCOMPARE(b.items[i].text, a.items[i].text);
            QCOMPARE(b.items[i].box, a.items[i].box);
            QCOMPARE(b.items[i].origin, a.items[i].origin);
            QCOMPARE(b.items[i].pen, a.items[i].pen);
        }
        QCOMPARE(textAt(b, 100, 290)->text, QString::number(p + 1));
        // Page p begins with unit 4p + 1, so the last one, p = 29, begins with unit 117. Pages
        // read back in the wrong order would show here.
        QCOMPARE(textAt(b, 10, 30)->text, QStringLiteral("单位%1").arg(4 * p + 1));
        QCOMPARE(countLines(b, {10, 280}, {200, 280}, ReportPen::thin), 1);
    }
    // Painting reads the file too.
    const QImage img = render96(*inFile, 29);
    // A point on the furniture line of the last page.
    QVERIFY(dark(img, int(100 * 96 / 25.4), int(280 * 96 / 25.4)));
}

// A page's own texts are packed small (a text that starts where its box does keeps no start,
// a centred or right-aligned one its width when that gives its start bit for bit, one of
// Latin-1 characters alone a byte a character): each reads back exactly as it was added, from
// memory and from the file.
void tst_ReportEngine::packedTextsReadBackAsAdded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("align");
    QTest::addColumn<double>("shift"); // where the baseline starts, against the box's left
    QTest::addColumn<int>("width64");  // or, >= 0: placed from this width as the page builder places
    // The vertical flag is there to be carried along and read back; the horizontal one decides how
    // the start is derived.
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    const int centre = Qt::AlignCenter;
    const int right = Qt::AlignRight | Qt::AlignVCenter;
    QTest::newRow("empty") << QString() << left << 0.0 << -1;
    QTest::newRow("digits") << QStringLiteral("028-85561234") << left << 0.0 << -1;
    QTest::newRow("latin-1 above ASCII") << QStringLiteral("é×ÿ\u00a0") << left << 0.0 << -1;
    // U+0100 is the first character that no longer fits one byte, so a single one of these must
    // switch the whole text to the wider form.
    QTest::newRow("just past latin-1") << QStringLiteral("aĀ") << left << 0.0 << -1;
    QTest::newRow("chinese") << QStringLiteral("成都市高新区") << left << 0.0 << -1;
    QTest::newRow("mixed") << QStringLiteral("A座12号楼") << left << 0.0 << -1;
    // Each of these characters takes two UTF-16 units, and the pair must not be split or changed.
    QTest::newRow("outside the basic plane") << QStringLiteral("𠀀😀") << left << 0.0 << -1;
    QTest::newRow("centred digits") << QStringLiteral("17") << centre << 0.0 << 12345;
    QTest::newRow("centred, wider than its box") << QStringLiteral("上海科技有限公司1") << centre << 0.0 << 250000;
    // An arbitrary start that is not derived from a width, so the position itself has to be kept.
    QTest::newRow("centred, not from a width") << QStringLiteral("17") << centre << 3.3125000001 << -1;
    QTest::newRow("right, chinese") << QStringLiteral("第页") << right << 0.0 << 4711;
    QTest::newRow("right, not from a width") << QStringLiteral("第页") << right << 41.000000001 << -1;
    // The start may lie left of the box, so the offset must keep its sign.
    QTest::newRow("left of its box") << QStringLiteral("x") << left << -0.5 << -1;
}

void tst_ReportEngine::packedTextsReadBackAsAdded()
{
    QFETCH(QString, text);
    QFETCH(int, align);
    QFETCH(double, shift);
    QFETCH(int, width64);
    // Runs each row twice: with a limit that is never reached, and with one of a single byte,
    // which sends the pages to the file.
    for (const int bytesInMemory : {32 * 1024 * 1024, 1}) {
        ReportPages::setBytesInMemory(bytesInMemory);
        const auto restore = qScopeGuard([]() { ReportPages::setBytesInMemory(32 * 1024 * 1024); });
        ReportPages pages;
        ReportItem want;
        want.font = 1;
        want.align = quint16(align);
        want.box = QRectF(12.25, 40.5, 60.59, 4.23);
        want.origin = QPointF(want.box.left() + shift, 43.75);
        if (width64 >= 0) {
            // width64 counts 64ths of a report unit: 12345 stands for 192.890625 units. The result
            // is compared bit for bit, so reordering this arithmetic can change the last bit and
            // fail the test.
            const qreal w = (qreal(width64) / 64) / kReportUnitsPerMm;
            qreal x = want.box.left();
            if (align & Qt::AlignHCenter)
                x += (want.box.width() - w) / 2;
            else
                x = want.box.right() - w;
            want.origin.setX(x);
        }
        want.text = text;
        for (int p = 0; p < 3; ++p) {
            pages.beginPage();
            // add() takes the item by move, so a copy is handed over and the original stays whole
            // for the comparisons.
            ReportItem copy = want;
            pages.add(std::move(copy));
        }
        pages.beginPage(); // closes the last page, into the file where it must
        // The file must be used under the one-byte limit and left alone under the large one.
        QCOMPARE(pages.bytesInFile() > 0, bytesInMemory == 1);
        // A text placed from its width keeps no position of its own.
        const qint64 perPage = (pages.bytesInMemory() + pages.bytesInFile()) / 3;
        if (width64 >= 0)
            QVERIFY2(perPage < qint64(sizeof(double)) + 2 * text.size(), qPrintable(QString::number(perPage)));
        for (size_t p = 0; p < 3; ++p) {
            const ReportPage page = pages[p];
            QCOMPARE(page.items.size(), size_t(1));
            const ReportItem &got = page.items.front();
            QCOMPARE(got.text, want.text);
            QCOMPARE(got.box, want.box);
            // Qt compares points with a tolerance, which would hide a lost last bit, so the bytes
            // are compared instead.
            QVERIFY2(std::memcmp(&got.origin, &want.origin, sizeof want.origin) == 0,
                     qPrintable(QStringLiteral("%1 against %2").arg(got.origin.x(), 0, 'g', 17).arg(want.origin.x(), 0, 'g', 17)));
            QCOMPARE(got.font, want.font);
            QCOMPARE(got.align, want.align);
        }
    }
}

// The disk fills up while pages go to the temporary file (a file size limit makes every write
// past 64 KiB fail): the run fails with a message that says so, and the report keeps no
// document of half its pages.
void tst_ReportEngine::pagesFileThatCannotBeWrittenFailsTheRun()
{
    ReportPages::setBytesInMemory(512);
    const auto bytesInMemory = qScopeGuard([]() { ReportPages::setBytesInMemory(32 * 1024 * 1024); });
    Fixture fx({});
    // One statement makes 30000 units. At 5 mm a band, 47 fit on a page, which gives 639 pages and
    // far more data than the file may hold.
    fx.program.db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                         "INSERT INTO 单位信息 (单位名称) SELECT '单位' || i FROM n");
    // The data is opened before the limit is lowered, because the limit covers every file the
    // process writes.
    QVERIFY(fx.start(5));
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default this signal ends the process. Ignored, the write returns an error instead, which
    // the run can report.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Just the soft limit is lowered. The hard one stays, so the old value can be restored without
    // special rights.
    small.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Limit and handler belong to the whole process, so they are put back even when a check below
    // leaves the test early.
    const auto restore = qScopeGuard([&]() {
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, oldHandler);
    });
    QString error;
    // Caught by hand, because the message itself is checked. If nothing is thrown the text stays
    // empty, and the check below fails.
    try {
        fx.report.run();
    } catch (const DataError &e) {
        error = e.text();
    }
    QVERIFY2(error.contains(QStringLiteral("无法写入临时文件")), qPrintable(error));
    // This fixture has had no successful run before, so there is no earlier document to keep and
    // the handle must be null.
    QVERIFY(!fx.report.document());
}

// Laid out on the builder's own thread, pages are what laying them out directly gives, bit
// for bit: texts given as strings or as UTF-8 bytes (valid or not), several fonts, shared
// blocks, lines and frames, and more steps than one batch holds.
void tst_ReportEngine::backgroundLayoutGivesTheSamePages_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("ascii") << QByteArray("028-85561234");
    QTest::newRow("chinese") << QByteArray("成都市高新区天府大道1号");
    QTest::newRow("two-byte") << QByteArray("Müller ×");
    QTest::newRow("outside the basic plane") << QByteArray("𠀀😀");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF单位");
    // The literal is split because a hex escape takes in every hex digit after it, and the "b"
    // would become part of the escape.
    QTest::newRow("noncharacter") << QByteArray("a\xEF\xBF\xBF" "b");
    QTest::newRow("lone continuation") << QByteArray("a\x80" "b");
    // The text stops inside a three-byte character, so decoding must cope with running out of
    // bytes.
    QTest::newRow("cut off at the end") << QByteArray("单\xE4\xB8");
    QTest::newRow("overlong") << QByteArray("\xC0\xAFx");
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80x");
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("GBK bytes") << QByteArray("\xB5\xA5\xCE\xBB");
    QTest::newRow("a line break") << QByteArray("第一行\n第二行");
}

void tst_ReportEngine::backgroundLayoutGivesTheSamePages()
{
    QFETCH(QByteArray, utf8);
    const ReportFont bold{QStringLiteral("宋体"), 12, true};
    // Both builders are driven by this one function, so a difference between the documents can
    // come only from the way they were laid out.
    const auto build = [&](ReportPageBuilder &out) {
        for (int page = 0; page < 40; ++page) {
            out.beginPage();
            if (page == 0) {
                // The shared block is recorded once, on the first page, and gets index 0. Later
                // pages refer to it by that number.
                out.beginShared();
                out.frame(QRectF(10, 10, 190, 277), ReportPen::heavy);
                out.text(QRectF(10, 12, 190, 8), QStringLiteral("标题"), bold, Qt::AlignCenter);
                QCOMPARE(out.endShared(), 0);
            }
            out.useShared(0);
            out.text(QRectF(100, 290, 10, 5), QString::number(out.pageNumber()), kFont, Qt::AlignCenter);
            for (int row = 0; row < 200; ++row) {
                // Widths run from 30 to 69 mm, so a long text is cut at different places from row
                // to row.
                const QRectF box(12, 25 + row, 30 + row % 40, 4.23);
                // The font changes with a period of three rows and the alignment with one of two,
                // so six rows cover all four combinations.
                out.textUtf8(box, utf8, row % 3 ? kFont : bold, row % 2 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
                // The same content as a string, with the row number appended, 80 mm further right:
                // both ways of passing text are mixed within one page.
                out.text(box.translated(80, 0), QString::fromUtf8(utf8) + QString::number(row), kFont, Qt::AlignRight | Qt::AlignVCenter);
                out.line(QPointF(10, 29 + row), QPointF(200, 29 + row), ReportPen::thin);
            }
        }
        // Must come before the document is read: in the background case steps may still be waiting
        // for the other thread.
        out.finish();
    };
    ReportDocument direct;
    {
        ReportPageBuilder out(direct);
        build(out);
    }
    ReportDocument background;
    {
        // The second argument moves the layout to the builder's own thread.
        ReportPageBuilder out(background, true);
        build(out);
    }
    // Checked against the plain number as well, since two documents that lack the same pages would
    // still be equal.
    QCOMPARE(background.pageCount(), 40);
    QCOMPARE(background.pageCount(), direct.pageCount());
    // Items refer to fonts by index, so the lists must match in order too, or equal indexes would
    // mean different fonts.
    QCOMPARE(background.fonts.size(), direct.fonts.size());
    for (qsizetype f = 0; f < direct.fonts.size(); ++f)
        QVERIFY(background.fonts[f] == direct.fonts[f]);
    for (int p = 0; p < direct.pageCount(); ++p) {
        const ReportPage a = direct.pages[size_t(p)];
        const ReportPage b = background.pages[size_t(p)];
        QCOMPARE(b.items.size(), a.items.size());
        for (size_t i = 0; i < a.items.size(); ++i) {
            QCOMPARE(int(b.items[i].kind), int(a.items[i].kind));
            QCOMPARE(b.items[i].text, a.items[i].text);
            QCOMPARE(b.items[i].font, a.items[i].font);
            // Compared as bytes, since Qt's own comparison of rectangles and points allows small
            // differences.
            QVERIFY(std::memcmp(&b.items[i].box, &a.items[i].box, sizeof(QRectF)) == 0);
            QVERIFY(std::memcmp(&b.items[i].origin, &a.items[i].origin, sizeof(QPointF)) == 0);
        }
    }
    // What the bytes print as: the first line of what fromUtf8 makes of them.
    const ReportPage first = background.pages[0];
    const QString decoded = QString::fromUtf8(utf8);
    // Looks for the byte text of row 0, whose box starts at (12, 25). The string version in the
    // same row starts 80 mm further right.
    const auto shown = std::find_if(first.items.begin(), first.items.end(), [](const ReportItem &it) {
        return it.kind == ReportItem::Kind::Text && std::abs(it.box.top() - 25) < 1e-9 && std::abs(it.box.left() - 12) < 1e-9;
    });
    QVERIFY(shown != first.items.end());
    // An empty text is a prefix of anything, so the next check would prove nothing without this
    // one.
    QVERIFY(!shown->text.isEmpty());
    // A prefix and not the whole, since the text may be cut by the box or end at a line break.
    QVERIFY2(decoded.startsWith(shown->text), qPrintable(shown->text));
}

namespace {
// Qt's first line of `text` in a box `mm` wide, trailing blanks dropped.
QString qtFirstLine(const QString &text, const QFont &font, qreal mm)
{
    QTextLayout layout(text, font);
    QTextOption opt;
    // Breaks between words where it can and inside a word where it must, the rule the builder's
    // results are held to.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    // One line is enough. The text after it still plays a part, because it decides where the line
    // may break.
    QTextLine first = layout.createLine();
    first.setLineWidth(mm * kReportUnitsPerMm);
    layout.endLayout();
    QString line = text.mid(first.textStart(), first.textLength());
    // Qt counts the blanks at a break as part of the line, while the builder leaves them out, so
    // they are cut before comparing.
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

} // namespace

// Only the beginning of a long Chinese text is laid out to find its first line; that line is
// the one Qt's text layout finds in the whole text, at every width.
void tst_ReportEngine::longProseBreaksAsTheWholeText()
{
    const QStringList texts{
        QStringLiteral("客户反映上次送来的耗材有一箱包装破损，已答应补发。谈了长期合作的折扣，对方要向总经理请示。"),
        QStringLiteral("约好下周带样机上门演示，技术部门也会参加。（另附）「报价」已发，《合同》待签：请确认！"),
        QStringLiteral("，，，。。。开头就是标点（（（括号））），，，结尾也是。。。"),
        QStringLiteral("财务提出年底前结清旧账，需再确认发票抬头。送去了新的产品目录ABC，并留下了促销活动的说明。"),
    };
    QList<qreal> widths;
    // A fine sweep of nearly 700 widths, so edges fall at many places within the characters.
    for (qreal mm = 2; mm < 120; mm += 0.173)
        widths << mm;
    for (int n = 1; n <= 40; ++n)
        widths << n * 3.175 << n * 3.175 - 0.001 << n * 3.175 + 0.001;
    // firstLine() only measures, so no page is begun and the document stays empty.
    ReportDocument doc;
    ReportPageBuilder out(doc);
    const QFont qfont = kFont.toQFont();
    for (const QString &text : texts) {
        for (qreal mm : std::as_const(widths)) {
            const QString expected = qtFirstLine(text, qfont, mm);
            QVERIFY2(out.firstLine(text, kFont, mm) == expected, qPrintable(QString::number(mm, 'f', 3)));
        }
    }
}

namespace {
// Texts as the reports print them: visit summaries of three sentences, names, addresses,
// phone numbers, mixed Latin, and random runs of characters that break in different ways.
QStringList realTexts()
{
    const QStringList sentences = QStringLiteral(
        "介绍了新到的几款机型，客户对价格比较敏感。|采购部门下月有一批设备要更新，希望我们先报价。|"
        "客户反映上次送来的耗材有一箱包装破损，已答应补发。|约好下周带样机上门演示，技术部门也会参加。|"
        "财务提出年底前结清旧账，需再确认发票抬头。|新来的主任对售后服务很看重，问了保修年限。|"
        "客户正在比较三家供货商，我们的交货期占优势。|送去了新的产品目录，并留下了促销活动的说明。|"
        "老设备故障率高，客户有意整体更换。|谈了长期合作的折扣，对方要向总经理请示。|"
        "客户对上季度的服务表示满意，答应继续订货。|对方资金紧张，订单可能推迟到下个季度。|"
        "“样机”已到；《合同》（草稿）待签：请确认！|型号HP-1020与LJ2400比较，报价¥3,500元/台。|"
        "联系电话010-87654321转8012，传真(020)66778899。|广东省深圳市南山区科技园路128号A座15楼。")
                                        .split(QLatin1Char('|'));
    QStringList out;
    // Each of the 16 sentences starts three texts. For i = 2 and j = 5 the parts are 2, 7 and 19 %
    // 16 = 3.
    for (int i = 0; i < sentences.size(); ++i)
        for (int j : {1, 5, 11})
            out << sentences.at(i) + sentences.at((i + j) % sentences.size()) + sentences.at((i * 7 + j) % sentences.size());
    out << QStringLiteral("北京科技有限公司123456") << QStringLiteral("上海机电贸易有限公司（浦东分公司）第二销售部")
        << QStringLiteral("ABC有限公司（北京）分部") << QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789")
        << QStringLiteral("13912345678/13887654321/13700001111") << QStringLiteral("6222000000000012345")
        << QStringLiteral("91110000000000123456") << QStringLiteral("abc祘def䲁ghiĵjkl") << QStringLiteral("，，，。。。（（（括号））），，，");
    const QString pool = QStringLiteral("的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动"
                                        "，。、；：？！“”‘’（）《》「」【】…—·ABCxyz0123-/.,:;()[]%&+#@¥");
    const QString inkPast = QStringLiteral("祘䲁〚〛ĵƒ"); // ink past their advance
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    quint32 seed = 20261218;
    for (int t = 0; t < 200; ++t) {
        QString s;
        // Lengths run from 30 to 79 characters.
        const int len = 30 + int(seed % 50);
        for (int k = 0; k < len; ++k) {
            // A linear congruential step. The unsigned type matters: it wraps on overflow, which
            // is undefined for a signed one.
            seed = seed * 1103515245u + 12345u;
            // In every fourth text each fifth character comes from the set whose ink passes its
            // advance, so such characters meet many line edges.
            const QString &from = (t % 4 == 0 && k % 5 == 0) ? inkPast : pool;
            // Takes the upper half of the number, because the low bits of such a generator repeat
            // after short periods.
            s += from.at(int((seed >> 16) % quint32(from.size())));
        }
        out << s;
    }
    return out;
}
} // namespace

void tst_ReportEngine::wrappedLinesMatchQtLayout_data()
{
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("bold");
    QTest::newRow("field, 9 pt") << 9.0 << false;
    QTest::newRow("caption, 11 pt") << 11.0 << false;
    QTest::newRow("title, 16 pt bold") << 16.0 << true;
}

// Every first line the builder finds equals Qt's layout of the whole text: at the boxes the
// reports use, at widths of exactly n full-width characters (where a glyph's ink past its
// advance decides) and a hair either side, and across a sweep.
void tst_ReportEngine::wrappedLinesMatchQtLayout()
{
    QFETCH(qreal, points);
    QFETCH(bool, bold);
    const ReportFont font{QStringLiteral("宋体"), points, bold};
    const QFont qfont = font.toQFont();
    // The width of one full-width character in millimetres; at 9 points it is 3.175.
    const qreal em = qfont.pixelSize() / kReportUnitsPerMm;
    QList<qreal> widths{114.3, 108.48, 87.58, 60.59, 51.59, 27.78, 24.34, 23.55, 22.49, 22.23, 20.64, 20.37, 17.46, 11.91};
    for (int n = 1; n <= 40; ++n)
        widths << n * em << n * em - 1 / (64 * kReportUnitsPerMm) << n * em + 1 / (64 * kReportUnitsPerMm)
               << n * em - 0.001 << n * em + 0.001;
    for (qreal mm = 3; mm < 130; mm += 0.731)
        widths << mm;
    ReportDocument doc;
    ReportPageBuilder out(doc);
    const QStringList texts = realTexts();
    // Counts the cases where the line is shorter than its text, the measure for the last check of
    // this test.
    int wrapped = 0;
    for (const QString &text : texts) {
        for (qreal mm : std::as_const(widths)) {
            const QString expected = qtFirstLine(text, qfont, mm);
            if (expected.size() < text.size())
                ++wrapped;
            const QString got = out.firstLine(text, font, mm);
            if (got != expected)
                QFAIL(qPrintable(QStringLiteral("%1 mm: 「%2」, Qt: 「%3」").arg(mm, 0, 'f', 6).arg(got, expected)));
        }
    }
    // A glyph whose ink passes the edge of an exactly full line goes to the next line: such a
    // text is laid out.
    const QString full = QString(35, QChar(0x4E2D)) + QChar(0x7958) + QString(3, QChar(0x4E2D));
    const qint64 before = out.linesFoundDirectly();
    QCOMPARE(out.firstLine(full, font, 36 * em), qtFirstLine(full, qfont, 36 * em));
    QCOMPARE(out.firstLine(full, font, 36 * em).size(), 35);
    // An unchanged counter means both calls above went the long way through a full layout.
    QCOMPARE(out.linesFoundDirectly(), before);
    // Most wrapped lines are found without laying the text out, or this compares nothing new.
    QVERIFY2(out.linesFoundDirectly() > wrapped * 3 / 4,
             qPrintable(QStringLiteral("%1 of %2").arg(out.linesFoundDirectly()).arg(wrapped)));
}

// Each character of the ranges the reports print (Latin, CJK punctuation, every unified
// ideograph, full-width forms), standing at the edge of a full line: what goes on the line
// is what Qt's layout puts there, at the exact width and a hair less.
void tst_ReportEngine::everyCharacterAtTheEdgeMatchesQtLayout()
{
    const QFont qfont = kFont.toQFont();
    const QFontMetricsF fm(qfont);
    const qreal em = qfont.pixelSize() / kReportUnitsPerMm;
    ReportDocument doc;
    ReportPageBuilder out(doc);
    const QString before(10, QChar(0x4E2D));
    const QString after = QStringLiteral("中中中");
    // Both ends of each range are included, 21243 characters in all, most of them ideographs.
    for (const auto &[from, to] : {std::pair{0x21, 0x7E}, {0x3001, 0x303F}, {0x4E00, 0x9FFF}, {0xFF01, 0xFF5E}}) {
        for (int u = from; u <= to; ++u) {
            const QChar c(u);
            // The character stands there twice: the first fills the line to its edge, and the
            // second, which starts the next line, can affect whether a break between them is
            // allowed.
            const QString text = before + c + c + after;
            // Ten full-width characters plus the character's own advance, so narrow Latin ones
            // also end exactly at the edge.
            const qreal edge = 10 * em + fm.horizontalAdvance(c) / kReportUnitsPerMm;
            // At the exact width the advance just fits; a 64th of a unit less and it no longer
            // does.
            for (qreal mm : {edge, edge - 1 / (64 * kReportUnitsPerMm)}) {
                const QString expected = qtFirstLine(text, qfont, mm);
                if (out.firstLine(text, kFont, mm) != expected)
                    QFAIL(qPrintable(QStringLiteral("U+%1 at %2 mm").arg(u, 4, 16, QLatin1Char('0')).arg(mm, 0, 'f', 6)));
            }
        }
    }
    // Two widths for each character make 42486 lines. More than 30000 must be found directly, or
    // the loop would mostly compare Qt's layout with itself.
    QVERIFY(out.linesFoundDirectly() > 30000);
}

QTEST_MAIN(tst_ReportEngine)
#include "tst_report_engine.moc"
