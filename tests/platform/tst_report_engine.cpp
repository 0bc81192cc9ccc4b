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
#include <QtTest>

using namespace PageProbe;

namespace {
const ReportFont kFont{QStringLiteral("宋体"), 9, false};

// Portrait A4, margins 10, header and footer 20 each: 237 mm for bands per page.
struct Fixture
{
    TestProgram program;
    TestEnv &env = program.env;
    Report report;
    ReportDBText *name = nullptr;

    explicit Fixture(const QStringList &units)
    {
        for (const QString &u : units)
            program.db().addUnit(u);
    }
    TDataMod &dm() { return *program.dm; }
    [[nodiscard]] bool start(qreal detailHeight)
    {
        if (!program.startData())
            return false;
        report.setDataSet(dm().Tab1);
        report.pageHeader()->setHeight(20);
        new ReportLabel(report.pageHeader(), QStringLiteral("页眉"), QRectF(0, 0, 0, 0), kFont);
        report.pageFooter()->setHeight(20);
        new ReportLabel(report.pageFooter(), QStringLiteral("页脚"), QRectF(0, 0, 0, 0), kFont);
        new ReportPageNumber(report.furniture(), QRectF(100, 290, 10, 5), kFont, Qt::AlignCenter);
        report.detail()->setHeight(detailHeight);
        name = new ReportDBText(report.detail(), QStringLiteral("单位名称"), QRectF(0, 0, 100, 5), kFont,
                                Qt::AlignLeft | Qt::AlignTop);
        return true;
    }
};

QStringList unitNames(int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out.append(QStringLiteral("单位%1").arg(i));
    return out;
}
} // namespace

class TestReportEngine : public QObject
{
    Q_OBJECT

private slots:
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
};

void TestReportEngine::bandsBreakAboveTheFooter_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<QList<int>>("perPage");
    QTest::newRow("4 of 50 fit") << 4 << 50.0 << QList<int>{4};
    QTest::newRow("5 of 50") << 5 << 50.0 << QList<int>{4, 1};
    QTest::newRow("9 of 50") << 9 << 50.0 << QList<int>{4, 4, 1};
    QTest::newRow("exact fit") << 4 << 79.0 << QList<int>{3, 1};
}

void TestReportEngine::bandsBreakAboveTheFooter()
{
    QFETCH(int, rows);
    QFETCH(qreal, height);
    QFETCH(QList<int>, perPage);
    Fixture fx(unitNames(rows));
    QVERIFY(fx.start(height));
    fx.report.run();
    const auto doc = fx.report.document();
    QCOMPARE(doc->pageCount(), perPage.size());
    int unit = 1;
    for (int p = 0; p < perPage.size(); ++p) {
        const ReportPage &page = doc->pages[size_t(p)];
        QCOMPARE(textAt(page, 10, 10)->text, QStringLiteral("页眉"));
        QCOMPARE(textAt(page, 10, 297 - 10 - 20)->text, QStringLiteral("页脚"));
        QCOMPARE(textAt(page, 100, 290)->text, QString::number(p + 1));
        for (int i = 0; i < perPage[p]; ++i, ++unit) {
            const ReportItem *it = textAt(page, 10, 30 + height * i);
            QVERIFY(it);
            QCOMPARE(it->text, QStringLiteral("单位%1").arg(unit));
        }
        QCOMPARE(textsBetween(page, 30, 267).size(), perPage[p]);
    }
}

void TestReportEngine::forcedNewPageAndOversizedBand_data()
{
    QTest::addColumn<bool>("force");
    QTest::addColumn<qreal>("height");
    QTest::newRow("new page per row") << true << 10.0;
    QTest::newRow("taller than a page") << false << 300.0;
}

void TestReportEngine::forcedNewPageAndOversizedBand()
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
    for (int p = 0; p < 3; ++p)
        QCOMPARE(textAt(doc->pages[size_t(p)], 10, 30)->text, QStringLiteral("单位%1").arg(p + 1));
}

void TestReportEngine::subDetailFollowsTheMaster()
{
    Fixture fx({});
    {
        SqlFile db(fx.env.dbPath());
        const qint64 a = db.addUnit(QStringLiteral("甲"));
        db.addUnit(QStringLiteral("乙"));
        const qint64 c = db.addUnit(QStringLiteral("丙"));
        for (int i = 1; i <= 5; ++i)
            db.addSale(a, QStringLiteral("甲货%1").arg(i));
        db.addSale(c, QStringLiteral("丙货"));
    }
    QVERIFY(fx.start(40));
    fx.report.setDataSet(fx.dm().Tab2);
    ReportBand *sub = fx.report.addSubDetail(fx.dm().Tab4);
    sub->setHeight(50);
    new ReportDBText(sub, QStringLiteral("产品"), QRectF(20, 0, 50, 5), kFont, Qt::AlignLeft | Qt::AlignTop);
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
    QCOMPARE(textsBetween(doc->pages[0], 30, 267).size(), 4);
    QCOMPARE(textAt(doc->pages[1], 30, 30)->text, QStringLiteral("甲货4"));
    QCOMPARE(textAt(doc->pages[1], 30, 80)->text, QStringLiteral("甲货5"));
    QCOMPARE(textAt(doc->pages[1], 10, 130)->text, QStringLiteral("乙"));
}

void TestReportEngine::emptyDatasetGivesOnePage()
{
    Fixture fx({});
    QVERIFY(fx.start(10));
    fx.report.run();
    const auto doc = fx.report.document();
    QCOMPARE(doc->pageCount(), 1);
    QCOMPARE(textList(doc->pages[0]), (QStringList{QStringLiteral("1"), QStringLiteral("页眉"), QStringLiteral("页脚")}));
}

void TestReportEngine::eventsBeforeTheRunAndBeforeAFieldPrints()
{
    Fixture fx(unitNames(3));
    QVERIFY(fx.start(10));
    fx.report.run();
    QList<int> pagesSeenBefore;
    connect(&fx.report, &Report::beforePrint, [&] { pagesSeenBefore.append(fx.report.pageCount()); });
    QStringList valuesSeen;
    connect(fx.name, &ReportDBText::printing, [&](QString &value) {
        valuesSeen.append(value);
        value = QStringLiteral("改") + value;
    });
    fx.report.run();
    QCOMPARE(pagesSeenBefore, QList<int>{1}); // raised before the new pages exist
    QCOMPARE(valuesSeen, unitNames(3));
    QCOMPARE(textAt(fx.report.document()->pages[0], 10, 30)->text, QStringLiteral("改单位1"));
    fx.dm().Tab1->First();
    QCOMPARE(fx.dm().Tab1->FieldByName(QStringLiteral("单位名称")).AsString(), QStringLiteral("单位1"));
}

void TestReportEngine::masterKeepsItsRowAndControlsStayQuiet()
{
    Fixture fx(unitNames(30));
    QVERIFY(fx.start(10));
    fx.dm().Tab1->MoveTo(7);
    QSignalSpy scrolled(fx.dm().Ds1, &DataSource::scrolled);
    fx.report.run();
    QCOMPARE(fx.report.pageCount(), 2);
    QCOMPARE(fx.dm().Tab1->RecNo(), 7);
    QCOMPARE(scrolled.count(), 0);
    QVERIFY(!fx.dm().Tab1->ControlsDisabled());
}

void TestReportEngine::inactiveDatasetFailsAndKeepsThePages()
{
    Fixture fx(unitNames(2));
    QVERIFY(fx.start(10));
    fx.report.run();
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

void TestReportEngine::firstLineOfABox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fits") << QStringLiteral("单位名称") << 40.0 << QStringLiteral("单位名称");
    QTest::newRow("Chinese wraps anywhere") << QStringLiteral("一二三四五六七八九十") << 16.0
                                            << QStringLiteral("一二三四五");
    QTest::newRow("words wrap at a blank") << QStringLiteral("alpha beta gamma delta") << 18.0
                                           << QStringLiteral("alpha beta");
    QTest::newRow("a long word breaks") << QStringLiteral("abcdefghijklmnopqrstuvwxyz") << 10.0
                                        << QStringLiteral("abcdef");
    QTest::newRow("mixed, fits") << QStringLiteral("Tel: 010-8765(总机)") << 60.0 << QStringLiteral("Tel: 010-8765(总机)");
    QTest::newRow("mixed, wraps") << QStringLiteral("ABC有限公司（北京）分部") << 25.0 << QStringLiteral("ABC有限公司（北");
    QTest::newRow("first line only") << QStringLiteral("上行\n下行") << 40.0 << QStringLiteral("上行");
    QTest::newRow("first line, CR LF") << QStringLiteral("上行\r\n下行") << 40.0 << QStringLiteral("上行");
}

void TestReportEngine::firstLineOfABox()
{
    QFETCH(QString, text);
    QFETCH(qreal, width);
    QFETCH(QString, expected);
    ReportDocument doc;
    ReportPageBuilder out(doc);
    out.beginPage();
    out.text(QRectF(10, 10, width, 4), text, kFont, Qt::AlignCenter);
    QCOMPARE(doc.pages[0].items.size(), size_t(1));
    const ReportItem &it = doc.pages[0].items[0];
    QCOMPARE(it.text, expected);
    // What prints fits the box and is centred in it.
    const qreal w = QFontMetricsF(kFont.toQFont()).horizontalAdvance(it.text) / kReportUnitsPerMm;
    QVERIFY(w <= width + kTolerance);
    QVERIFY(near(it.origin.x() - 10, (width - w) / 2, 1e-3));
    QCOMPARE(it.box, QRectF(10, 10, width, 4));
}

void TestReportEngine::replayAt96Dpi()
{
    ReportDocument doc;
    ReportPageBuilder out(doc);
    out.beginPage();
    out.line({20, 50}, {100, 50}, ReportPen::thin);
    out.frame(QRectF(QPointF(20, 100), QPointF(100, 150)), ReportPen::heavy);
    out.text(QRectF(30, 120, 40, 5), QStringLiteral("客户"), ReportFont{QStringLiteral("宋体"), 11, false},
             Qt::AlignCenter);
    const QImage img = render96(doc, 0);
    const auto px = [](qreal mm) { return int(mm * 96 / 25.4); };
    QCOMPARE(img.width(), 794);
    QVERIFY(dark(img, px(60), px(50)));
    QVERIFY(!dark(img, px(60), px(50) + 3));
    QVERIFY(!dark(img, px(110), px(50)));
    QVERIFY(dark(img, px(20), px(125)));  // the frame's left line
    QVERIFY(dark(img, px(60), px(150)));  // its bottom line
    QVERIFY(!dark(img, px(60), px(140)));
    // The text's ink lies within its box.
    QRect ink;
    for (int y = px(100) + 4; y < px(150) - 3; ++y)
        for (int x = px(20) + 4; x < px(100) - 3; ++x)
            if (dark(img, x, y))
                ink |= QRect(x, y, 1, 1);
    QVERIFY(!ink.isEmpty());
    QVERIFY(QRect(px(30), px(120), px(40) + 1, px(5) + 1).contains(ink));
    QVERIFY(ink.center().x() > px(48) && ink.center().x() < px(52));
}

void TestReportEngine::printsToAPdfWriter()
{
    Fixture fx(unitNames(12));
    QVERIFY(fx.start(50)); // four to a page: three pages
    fx.report.run();
    const QString path = fx.env.dir() + QStringLiteral("/r.pdf");
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QVERIFY(printReportPages(*fx.report.document(), pdf, 2, 3));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page>") + bytes.count("/Type /Page/"), 2);
}

QTEST_MAIN(TestReportEngine)
#include "tst_report_engine.moc"
