// The three report layouts on their laid-out pages, in millimetres.
#include "reports/PageProbe.h"
#include "reports/ReportHelpers.h"

#include "platform/report/ReportPageBuilder.h"

#include <QFontMetricsF>
#include <QtTest>

using namespace PageProbe;

namespace {
// Measured in millimetres from the top of the paper, not from the margin. Row n begins at 37.78 +
// 7.9375 × n, so row 19, the last on a page, begins at 188.59.
constexpr qreal kListRow0 = 37.78;    // first detail band of a unit list page
constexpr qreal kRowStep = 7.9375;
const qreal kListRowLines[] = {37.57,  45.51,  53.45,  61.38,  69.32,  77.26,  85.20,  93.13,  101.07, 109.01,
                               116.95, 124.88, 132.82, 140.76, 148.70, 156.63, 164.57, 172.51, 180.45, 188.38};

// Where unit list fields stand on the paper: band left 10 plus the field's own left.
qreal listRowTop(int n) { return kListRow0 + kRowStep * n; }
// Finds the field by position, so a text that is missing or has moved comes back as null. Rows
// count from 0 on each page, so unit 21 is row 0 of the second page.
const ReportItem *listName(const ReportPage &p, int n) { return textAt(p, 10 + 13.23, listRowTop(n) + 2.12); }
const ReportItem *listSerial(const ReportPage &p, int n) { return textAt(p, 10 + 0.26, listRowTop(n) + 1.85); }
// Part of the page furniture: the position is on the paper itself, with no band offset and no row.
const ReportItem *listPageNo(const ReportPage &p) { return textAt(p, 259.29, 198.44); }
} // namespace

// Most tests follow one order: put records in the database, call startReports(), run a report,
// then look at the document it made. Fields are looked up by where they stand, so a shift in the
// layout fails a test even if the text is right.
class tst_ReportLayouts : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestProgram> fx;

private slots:
    // The tests that clip, centre or shrink text depend on the widths of the installed face. A
    // failure here makes Qt Test skip the tests below, so a missing font shows up as one clear
    // error and not as many wrong measurements.
    void initTestCase() { QCOMPARE(songFace(), QStringLiteral("AR PL UMing CN")); }
    // Runs before each data row as well as before each plain test, so no units, filters or open
    // tables carry over from one row to the next.
    void init() { fx = std::make_unique<TestProgram>(); }
    void cleanup()
    {
        // The fixture goes first, so that the check below sees just the windows that outlive it.
        // The other way round, windows the fixture still owns could be counted as left over.
        fx.reset();
        QVERIFY2(noTopLevelLeft(), leftOver());
    }

    void unitListTwentyOneUnits();
    void unitListRowPositions_data();
    void unitListRowPositions();
    void unitListFieldBoxes();
    void unitListFiltered();
    void unitListEmpty();
    void unitListFurnitureOnEveryPage();
    void unitListLongNameClipped();
    void unitListFirstLineOnly();
    void unitListSerialsRestartEachRun();
    void reportsMadeBeforeTheDataModule();

    void sheetEachUnitOnItsOwnPage_data();
    void sheetEachUnitOnItsOwnPage();
    void sheetRecordsRunOntoNextPage_data();
    void sheetRecordsRunOntoNextPage();
    void sheetFurniture_data();
    void sheetFurniture();
    void sheetWithoutUnits_data();
    void sheetWithoutUnits();

    void pageNumberPrintsWhole_data();
    void pageNumberPrintsWhole();
};

void tst_ReportLayouts::unitListTwentyOneUnits()
{
    // A page holds twenty rows, so 21 is the smallest number that forces a second page and leaves
    // nineteen of its rows blank.
    ReportHelpers::addUnits(*fx, 21);
    QVERIFY(fx->startReports());
    fx->list->run();
    const auto doc = fx->list->document();
    QCOMPARE(doc->pageCount(), 2);
    QCOMPARE(doc->orientation, QPageLayout::Landscape);
    QCOMPARE(doc->paperMm, QSizeF(297, 210));
    for (int p = 0; p < 2; ++p) {
        const ReportPage &page = doc->pages[size_t(p)];
        // A failed QVERIFY returns from the test, so the line below can follow the pointer.
        QVERIFY(listPageNo(page));
        QCOMPARE(listPageNo(page)->text, QString::number(p + 1));
        QVERIFY(textAt(page, 254.79, 198.44) && textAt(page, 254.79, 198.44)->text == QStringLiteral("第"));
        QVERIFY(textAt(page, 269.35, 198.44) && textAt(page, 269.35, 198.44)->text == QStringLiteral("页"));
    }
    const ReportPage &p1 = doc->pages[0];
    // Row 19 is the twentieth and last on the page. The names come with two-digit numbers, the
    // serials without padding.
    QCOMPARE(listName(p1, 19)->text, QStringLiteral("单位20"));
    QCOMPARE(listSerial(p1, 19)->text, QStringLiteral("20"));

    // Rows start over at the top of the page, but the serial runs on: row 0 holds 21.
    const ReportPage &p2 = doc->pages[1];
    QVERIFY(listName(p2, 0));
    QCOMPARE(listName(p2, 0)->text, QStringLiteral("单位21"));
    QCOMPARE(listSerial(p2, 0)->text, QStringLiteral("21"));
    QCOMPARE(textAt(p2, 10 + 75.67, listRowTop(0) + 2.12)->text, QStringLiteral("地址21"));
    // The other nineteen ruled rows are empty, but ruled.
    QCOMPARE(textsBetween(p2, listRowTop(1), 197), QStringList());
    for (qreal y : kListRowLines)
        QCOMPARE(countLines(p2, {10.05, y}, {287.07, y}, ReportPen::thin), 1);
}

void tst_ReportLayouts::unitListRowPositions_data()
{
    QTest::addColumn<int>("row");
    // The first two rows, one in the middle and the last. A wrong step grows with the row: an
    // error of 0.1 mm per row is 1.9 mm by row 19.
    for (int n : {0, 1, 7, 19})
        QTest::addRow("row %d", n) << n;
}

void tst_ReportLayouts::unitListRowPositions()
{
    QFETCH(int, row);
    // Exactly one full page. The page count at the end of the test thus also shows that a full
    // last row does not open an empty second page.
    ReportHelpers::addUnits(*fx, 20);
    QVERIFY(fx->startReports());
    fx->list->run();
    const ReportPage &page = fx->list->document()->pages[0];
    const ReportItem *name = listName(page, row);
    QVERIFY2(name, "no unit name where the row should be");
    // Pads the number to two digits, so row 0 expects 单位01 and row 19 expects 单位20.
    QCOMPARE(name->text, QStringLiteral("单位%1").arg(row + 1, 2, 10, QLatin1Char('0')));
    QCOMPARE(listSerial(page, row)->text, QString::number(row + 1));
    // The band's texts fall inside the ruled row.
    const qreal lineAbove = kListRowLines[row];
    // The last row has no rule beneath it and ends at the frame. For row 19 the name's box runs
    // from 190.71 to 194.94, between 188.38 and 196.05.
    const qreal lineBelow = row + 1 < 20 ? kListRowLines[row + 1] : 196.05;
    QVERIFY(name->box.top() > lineAbove);
    QVERIFY(name->box.bottom() < lineBelow);
    QCOMPARE(fx->list->document()->pageCount(), 1);
}

void tst_ReportLayouts::unitListFieldBoxes()
{
    ReportHelpers::addUnits(*fx, 1);
    QVERIFY(fx->startReports());
    fx->list->run();
    const ReportPage &page = fx->list->document()->pages[0];
    // Left and top are measured from the band, unlike the headings and captions in the furniture
    // tests, which are places on the paper. The name at 13.23, 2.12 is therefore sought at 23.23,
    // 39.90.
    const struct { const char16_t *text; qreal left, top, width, height; } expected[] = {
        {u"1", 0.26, 1.85, 11.91, 4.5},         {u"单位01", 13.23, 2.12, 60.59, 4.23},
        {u"地址01", 75.67, 2.12, 87.58, 4.23},  {u"100001", 164.57, 2.12, 20.37, 4.23},
        {u"联系01", 186.27, 2.12, 20.37, 4.23}, {u"13901", 207.43, 2.12, 23.55, 4.23},
        {u"010-01", 232.04, 2.12, 22.23, 4.23}, {u"020-01", 255.59, 2.12, 20.64, 4.23},
    };
    for (const auto &e : expected) {
        const QString text = QString::fromUtf16(e.text);
        const ReportItem *it = textAt(page, 10 + e.left, kListRow0 + e.top);
        // The pointer is tested before its text is read, and a failure returns, so the checks
        // below can use it freely. The expected text serves as the message, to tell which column
        // failed.
        QVERIFY2(it && it->text == text, qPrintable(text));
        QVERIFY(near(it->box.width(), e.width) && near(it->box.height(), e.height));
        QCOMPARE(it->align, quint16(Qt::AlignCenter));
        QCOMPARE(fx->list->document()->fonts.at(it->font), (ReportFont{Fonts::song(), 9, false}));
        // Centred: as much room on the left as on the right.
        const qreal room = it->origin.x() - it->box.left();
        // The origin is where the first letter starts. Text set flush left leaves no room and
        // fails here; text that starts in the right half of the box fails on the next line.
        QVERIFY(room > 0);
        QVERIFY(room < it->box.width() / 2);
    }
}

void tst_ReportLayouts::unitListFiltered()
{
    SqlFile &db = fx->db();
    // The two groups alternate, so the filter has to pass over records in between and not merely
    // stop early.
    for (const char16_t *n : {u"甲一", u"乙一", u"甲二", u"乙二", u"甲三"})
        db.addUnit(QString::fromUtf16(n));
    QVERIFY(fx->startReports());
    // The filter belongs to the table and the list reads through it, so it must be in force before
    // run().
    fx->dm->Tab1->SetFilter(QStringLiteral("单位名称 like '甲%'"));
    fx->dm->Tab1->SetFiltered(true);
    fx->list->run();
    const ReportPage &page = fx->list->document()->pages[0];
    QCOMPARE(fx->list->document()->pageCount(), 1);
    const QStringList names{QStringLiteral("甲一"), QStringLiteral("甲二"), QStringLiteral("甲三")};
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(listName(page, i)->text, names.at(i));
        // Serials count printed rows, not records: 甲二 was added third but is printed as 2.
        QCOMPARE(listSerial(page, i)->text, QString::number(i + 1));
    }
    // Row 3 begins at 61.59. The range ends at 197, which is below the frame's lower edge at
    // 196.05 and above the page number at 198.44, so the furniture at the foot stays out of it.
    QCOMPARE(textsBetween(page, listRowTop(3), 197), QStringList());
    QVERIFY(!findText(page, QStringLiteral("乙一")));
}

void tst_ReportLayouts::unitListEmpty()
{
    QVERIFY(fx->startReports());
    fx->list->run();
    const auto doc = fx->list->document();
    // No units still gives one page of bare form, not a document without pages.
    QCOMPARE(doc->pageCount(), 1);
    QStringList texts = textList(doc->pages[0]);
    // Both lists are sorted because the order of items on the page does not matter here. Comparing
    // them whole also catches any extra text, such as a stray serial.
    texts.sort();
    // The "1" in this list is the page number; with no units there is no serial.
    QStringList furniture{QStringLiteral("客  户  单  位  列  表"), QStringLiteral("序号"), QStringLiteral("单位名称"),
                          QStringLiteral("地         址"), QStringLiteral("邮编"), QStringLiteral("联系人"),
                          QStringLiteral("手机"), QStringLiteral("电话"), QStringLiteral("传真"), QStringLiteral("第"),
                          QStringLiteral("1"), QStringLiteral("页")};
    furniture.sort();
    QCOMPARE(texts, furniture);
    QCOMPARE(countFrames(doc->pages[0], QRectF(QPointF(10.05, 26.73), QPointF(287.07, 196.05)), ReportPen::heavy), 1);
}

void tst_ReportLayouts::unitListFurnitureOnEveryPage()
{
    // Twenty, twenty and five units: three pages, the last one partly filled.
    ReportHelpers::addUnits(*fx, 45);
    QVERIFY(fx->startReports());
    fx->list->run();
    const auto doc = fx->list->document();
    QCOMPARE(doc->pageCount(), 3);
    // These lefts are on the paper and already include the margin. The headings share one top,
    // 30.16.
    const struct { const char16_t *text; qreal left; } headings[] = {
        {u"序号", 12.7},   {u"单位名称", 46.83}, {u"地         址", 116.95}, {u"邮编", 180.97},
        {u"联系人", 199.76}, {u"手机", 223.57},   {u"电话", 248.71},          {u"传真", 271.99},
    };
    for (const ReportPage &page : doc->pages) {
        const ReportItem *title = findText(page, QStringLiteral("客  户  单  位  列  表"));
        QVERIFY(title);
        QCOMPARE(title->box, QRectF(11.11, 15.61, 274.9, 6.61));
        QCOMPARE(doc->fonts.at(title->font), (ReportFont{Fonts::song(), 18, true}));
        // Looked up by position, so two headings that changed places would fail even though both
        // texts are still on the page.
        for (const auto &h : headings) {
            const ReportItem *it = textAt(page, h.left, 30.16);
            QVERIFY2(it && it->text == QString::fromUtf16(h.text), qPrintable(QString::fromUtf16(h.text)));
            QCOMPARE(doc->fonts.at(it->font).points, 11.0);
        }
        QCOMPARE(countFrames(page, QRectF(QPointF(10.05, 26.73), QPointF(287.07, 196.05)), ReportPen::heavy), 1);
        // Seven rules part the eight columns, from the top of the frame to its foot. A count of
        // exactly one also fails if a rule is drawn twice on the same page.
        for (qreal x : {22.62, 84.53, 174.23, 195.66, 217.09, 241.43, 264.98})
            QCOMPARE(countLines(page, {x, 26.73}, {x, 196.05}, ReportPen::thin), 1);
        for (qreal y : kListRowLines)
            QCOMPARE(countLines(page, {10.05, y}, {287.07, y}, ReportPen::thin), 1);
    }
    // Serials run on across pages.
    QCOMPARE(listSerial(doc->pages[2], 0)->text, QStringLiteral("41"));
    // The third page follows 2 × 20 units, so its row 0 is 41 and its row 4 is the last unit, 45.
    QCOMPARE(listSerial(doc->pages[2], 4)->text, QStringLiteral("45"));
}

void tst_ReportLayouts::unitListLongNameClipped()
{
    SqlFile &db = fx->db();
    // Too long by a wide margin: a full-width character at 9 points takes about 3.18 mm, so some
    // nineteen fit the 60.59 mm box.
    const QString longName = QStringLiteral("北京市朝阳区某某某某科技发展有限责任公司第一分公司销售服务部门联络处");
    db.addUnit(longName);
    db.addUnit(QStringLiteral("短名"));
    QVERIFY(fx->startReports());
    fx->list->run();
    const ReportPage &page = fx->list->document()->pages[0];
    const ReportItem *name = listName(page, 0);
    QVERIFY(name);
    // Three checks together: something was cut, what remains is the beginning of the name, and at
    // least ten characters are left. The ten is a loose lower bound, so small differences in
    // measured width do not matter.
    QVERIFY(name->text.size() < longName.size());
    QVERIFY(longName.startsWith(name->text));
    QVERIFY(name->text.size() >= 10);
    // It fits its box on one line; nothing of the rest prints anywhere.
    QVERIFY(name->origin.x() >= name->box.left() - kTolerance);
    QCOMPARE(name->box.height(), 4.23);
    // The two are the serial and the clipped name. The unit has no other fields filled in, so a
    // third text would be a wrapped remainder.
    QCOMPARE(textsBetween(page, listRowTop(0), listRowTop(1)).size(), 2);
    QVERIFY(!findText(page, longName.mid(name->text.size())));
    // The row did not grow: the next unit stands in the next ruled row.
    QCOMPARE(listName(page, 1)->text, QStringLiteral("短名"));
}

void tst_ReportLayouts::unitListFirstLineOnly()
{
    SqlFile &db = fx->db();
    // The line break is inside the field's value. A band has one fixed height, so a second line
    // would run into the row below.
    db.addUnit({{QStringLiteral("单位名称"), QStringLiteral("甲")}, {QStringLiteral("地址"), QStringLiteral("第一行\n第二行")}});
    QVERIFY(fx->startReports());
    fx->list->run();
    const ReportPage &page = fx->list->document()->pages[0];
    QCOMPARE(textAt(page, 10 + 75.67, listRowTop(0) + 2.12)->text, QStringLiteral("第一行"));
    QVERIFY(!findText(page, QStringLiteral("第二行")));
}

void tst_ReportLayouts::unitListSerialsRestartEachRun()
{
    ReportHelpers::addUnits(*fx, 3);
    QVERIFY(fx->startReports());
    fx->list->run();
    // Kept across the second run, which must make a new document and not refill this one. If the
    // serial counter were not reset, the second list would start at 4.
    const auto first = fx->list->document();
    fx->list->run();
    const auto second = fx->list->document();
    QVERIFY(first != second);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(listSerial(second->pages[0], i)->text, QString::number(i + 1));
    // The first run's pages are still whole for whoever holds them.
    QCOMPARE(listSerial(first->pages[0], 2)->text, QStringLiteral("3"));
}

void tst_ReportLayouts::reportsMadeBeforeTheDataModule()
{
    const QList<qint64> ids = ReportHelpers::addUnits(*fx, 2);
    fx->db().addSale(ids[1], QStringLiteral("复印纸"));
    // Both reports are built before startReports(), so they cannot rely on tables found in their
    // constructors and must look them up when run. As locals they are destroyed before cleanup()
    // takes the fixture down.
    TQRkhlist list;
    TQRkhnews sales;
    QVERIFY(fx->startReports());
    list.run();
    QCOMPARE(listName(list.document()->pages[0], 1)->text, QStringLiteral("单位02"));
    // The sheets print from tables that the caller has opened; the list above ran without this
    // step.
    fx->dm->Tab2->Open();
    fx->dm->Tab4->Open();
    sales.run();
    QCOMPARE(sales.pageCount(), 2);
    // The sale belongs to the second unit, hence the second page. The height adds up the margin
    // 10, the page header 12.9, the unit block 67.47 and the field's own 2.38, which makes 92.75.
    QCOMPARE(textAt(sales.document()->pages[1], 11.06, 10 + 12.9 + 67.47 + 2.38)->text, QStringLiteral("复印纸"));
}

// ---- the two sheets ---------------------------------------------------------

namespace {
// What differs between the two sheets, so that one test body serves both. The pointers are
// borrowed from the fixture and are good only as long as it lives.
struct Sheet
{
    Report *report;
    Dataset *records;
    qreal headerHeight;
};

// Call it after startReports(), since it reads the tables through dm. A name other than "sales"
// means the visit sheet.
Sheet sheetOf(TestProgram &fx, const QByteArray &which)
{
    if (which == "sales")
        return {fx.sales.get(), fx.dm->Tab4, 12.9};
    return {fx.visits.get(), fx.dm->Tab3, 12.96};
}

// The three texts are the record's columns from left to right: product, price and remark for a
// sale; date, rating and summary for a visit.
void addRecord(SqlFile &db, const QByteArray &which, qint64 unit, const QString &a, const QString &b, const QString &c)
{
    if (which == "sales")
        db.addSale(unit, a, b, c);
    else
        db.addVisit(unit, a, b, c);
}

// Opens the units, then their records, and closes both again after the run. The tests read the
// pages afterwards, so a document must hold its texts itself and not fetch them from the tables.
void runSheet(TestProgram &fx, const Sheet &s)
{
    fx.dm->Tab2->Open();
    s.records->Open();
    s.report->run();
    fx.dm->Tab2->Close();
    s.records->Close();
}

// The column name and type must match the QFETCH in the tests that use these rows.
void addWhich()
{
    QTest::addColumn<QByteArray>("which");
    QTest::newRow("information sheet") << QByteArray("sales");
    QTest::newRow("visit sheet") << QByteArray("visits");
}
} // namespace

void tst_ReportLayouts::sheetEachUnitOnItsOwnPage_data() { addWhich(); }

void tst_ReportLayouts::sheetEachUnitOnItsOwnPage()
{
    QFETCH(QByteArray, which);
    // The three units get no record, two and one. A record printed under the wrong unit therefore
    // shows up as a text too many or too few.
    const QList<qint64> ids = ReportHelpers::addUnits(*fx, 3);
    {
        SqlFile &db = fx->db();
        addRecord(db, which, ids[1], QStringLiteral("甲1"), QStringLiteral("10"), QStringLiteral("注1"));
        addRecord(db, which, ids[1], QStringLiteral("甲2"), QStringLiteral("20"), QStringLiteral("注2"));
        addRecord(db, which, ids[2], QStringLiteral("乙1"), QStringLiteral("30"), QStringLiteral("注3"));
    }
    QVERIFY(fx->startReports());
    const Sheet s = sheetOf(*fx, which);
    runSheet(*fx, s);
    const auto doc = s.report->document();
    QCOMPARE(doc->pageCount(), 3);
    QCOMPARE(doc->orientation, QPageLayout::Portrait);
    const qreal block = 10 + s.headerHeight;     // the unit block's band
    // For the sales sheet this is 22.9 + 67.47 = 90.37; the visit sheet's header is 0.06 mm
    // taller, so its records begin at 90.43.
    const qreal records = block + 67.47;         // first record row
    for (int p = 0; p < 3; ++p) {
        const ReportPage &page = doc->pages[size_t(p)];
        const QString k = QStringLiteral("%1").arg(p + 1, 2, 10, QLatin1Char('0'));
        QCOMPARE(textAt(page, 10 + 25.93, block + 2.65)->text, QStringLiteral("单位") + k);
        QCOMPARE(textAt(page, 10 + 25.93, block + 10.58)->text, QStringLiteral("地址") + k);
        QCOMPARE(textAt(page, 10 + 160.87, block + 10.32)->text, QStringLiteral("1000") + k);
        QCOMPARE(textAt(page, 10 + 26.19, block + 17.99)->text, QStringLiteral("010-") + k);
        QCOMPARE(textAt(page, 10 + 69.85, block + 25.93)->text, QStringLiteral("139") + k);
        QCOMPARE(textAt(page, 178.06, 282.57)->text, QString::number(p + 1));
    }
    // Unit 1 has no records: its table is empty.
    QCOMPARE(textsBetween(doc->pages[0], records, 277), QStringList());
    const ReportPage &p2 = doc->pages[1];
    QCOMPARE(textAt(p2, 10 + 1.06, records + 2.38)->text, QStringLiteral("甲1"));
    QCOMPARE(textAt(p2, 10 + 54.5, records + 2.38)->text, QStringLiteral("10"));
    QCOMPARE(textAt(p2, 10 + 74.35, records + 2.38)->text, QStringLiteral("注1"));
    QCOMPARE(textAt(p2, 10 + 1.06, records + kRowStep + 2.38)->text, QStringLiteral("甲2"));
    // Compares everything printed among the records, which also shows that nothing of the second
    // unit ran on to the third unit's page.
    QCOMPARE(textsBetween(doc->pages[2], records, 277),
             (QStringList{QStringLiteral("乙1"), QStringLiteral("30"), QStringLiteral("注3")}));
}

void tst_ReportLayouts::sheetRecordsRunOntoNextPage_data()
{
    QTest::addColumn<QByteArray>("which");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("onFirstPage");
    // 23 records fill the first page exactly and must not start another; 24 is the first number
    // that spills over. On the sales sheet 23 rows end at 90.37 + 23 × 7.9375 = 272.93.
    QTest::newRow("sales, 23 fit") << QByteArray("sales") << 23 << 23;
    QTest::newRow("sales, 24") << QByteArray("sales") << 24 << 23;
    QTest::newRow("sales, 30") << QByteArray("sales") << 30 << 23;
    QTest::newRow("visits, 24") << QByteArray("visits") << 24 << 23;
}

void tst_ReportLayouts::sheetRecordsRunOntoNextPage()
{
    QFETCH(QByteArray, which);
    QFETCH(int, records);
    QFETCH(int, onFirstPage);
    // Only the first unit gets records. The second is there to show where the next unit begins
    // after a spill.
    const QList<qint64> ids = ReportHelpers::addUnits(*fx, 2);
    {
        SqlFile &db = fx->db();
        for (int i = 1; i <= records; ++i)
            addRecord(db, which, ids[0], QStringLiteral("记录%1").arg(i), QString::number(i), QString());
    }
    QVERIFY(fx->startReports());
    const Sheet s = sheetOf(*fx, which);
    runSheet(*fx, s);
    const auto doc = s.report->document();
    const bool spills = records > onFirstPage;
    // The first unit takes one page or two, and the second, without records, takes one more.
    QCOMPARE(doc->pageCount(), spills ? 3 : 2);

    const qreal header = 10 + s.headerHeight;
    const ReportPage &p1 = doc->pages[0];
    for (int i = 0; i < onFirstPage; ++i)
        QCOMPARE(textAt(p1, 11.06, header + 67.47 + kRowStep * i + 2.38)->text, QStringLiteral("记录%1").arg(i + 1));
    if (spills) {
        // Without the unit block the records start 67.47 mm higher: on the sales sheet record 24
        // stands at 22.9 + 2.38 = 25.28, where record 1 stood at 92.75.
        const ReportPage &p2 = doc->pages[1];
        // Right below the page header, not in the ruled rows; the unit block is not repeated.
        for (int i = onFirstPage; i < records; ++i)
            QCOMPARE(textAt(p2, 11.06, header + kRowStep * (i - onFirstPage) + 2.38)->text,
                     QStringLiteral("记录%1").arg(i + 1));
        QVERIFY(!findText(p2, QStringLiteral("单位01")));
        QVERIFY(findText(p2, which == "sales" ? QStringLiteral("客 户 信 息 表") : QStringLiteral("客 户 拜 访  记 录 表")));
        // The record table's frame belongs to the furniture, so it is drawn here too, even though
        // the records do not follow its rows.
        QCOMPARE(countFrames(p2, QRectF(QPointF(10.05, 75.01), QPointF(199.76, 281.12)), ReportPen::heavy), 1);
        QCOMPARE(textAt(p2, 178.06, 282.57)->text, QStringLiteral("2"));
    }
    // The next unit begins a page of its own.
    const ReportPage &last = doc->pages.back();
    QCOMPARE(textAt(last, 10 + 25.93, header + 2.65)->text, QStringLiteral("单位02"));
}

void tst_ReportLayouts::sheetFurniture_data() { addWhich(); }

void tst_ReportLayouts::sheetFurniture()
{
    QFETCH(QByteArray, which);
    ReportHelpers::addUnits(*fx, 1);
    QVERIFY(fx->startReports());
    const Sheet s = sheetOf(*fx, which);
    runSheet(*fx, s);
    const auto doc = s.report->document();
    const ReportPage &page = doc->pages[0];
    const bool sales = which == "sales";

    const ReportItem *title = findText(page, sales ? QStringLiteral("客 户 信 息 表") : QStringLiteral("客 户 拜 访  记 录 表"));
    QVERIFY(title);
    QCOMPARE(title->box, QRectF(10.79, 12.65, 187.85, 5.82));
    QCOMPARE(doc->fonts.at(title->font), (ReportFont{Fonts::song(), 16, true}));

    // Found by position because some captions occur twice: 联 系 人, 备    注 and 职  务 each stand in
    // two places, and a search by text could not tell them apart.
    const struct { const char16_t *text; qreal left, top; } captions[] = {
        {u"单位名称", 13.89, 25.8}, {u"单位性质", 150.15, 25.47}, {u"通讯地址", 13.89, 33.4},
        {u"邮政编码", 150.15, 33.07}, {u"电    话", 13.89, 40.68}, {u"传    真", 61.18, 40.68},
        {u"开户行", 105.5, 41.01},  {u"帐    号", 150.15, 40.68}, {u"联 系 人", 13.89, 49.28},
        {u"手    机", 61.18, 48.95}, {u"职  务", 105.5, 48.95},   {u"备    注", 150.15, 48.95},
        {u"联 系 人", 13.89, 56.55}, {u"备    注", 150.15, 56.55}, {u"职  务", 105.5, 64.16},
    };
    for (const auto &c : captions) {
        const ReportItem *it = textAt(page, c.left, c.top);
        QVERIFY2(it && it->text == QString::fromUtf16(c.text), qPrintable(QString::fromUtf16(c.text)));
        QCOMPARE(doc->fonts.at(it->font).points, 11.0);
    }
    const ReportItem *section = findText(page, sales ? QStringLiteral("销 售 记 录") : QStringLiteral("拜 访 记 录"));
    QVERIFY(section);
    QCOMPARE(section->box, QRectF(11.38, 77.26, 186.53, 4.23));
    // The first two headings have the same boxes on both sheets. The third is wider on the visit
    // sheet and starts further left.
    const QRectF headings[] = {
        {29.9, 84.67, 16.4, 4.23},
        {65.09, 84.93, 16.4, 4.23},
        sales ? QRectF(131.5, 84.93, 16.4, 4.23) : QRectF(127.0, 84.93, 33.87, 4.23),
    };
    const QStringList headingTexts = sales
        ? QStringList{QStringLiteral("产  品"), QStringLiteral("价格(元)"), QStringLiteral("备注")}
        : QStringList{QStringLiteral("日  期"), QStringLiteral("评定"), QStringLiteral("拜 访 小 结")};
    for (int i = 0; i < 3; ++i) {
        const ReportItem *h = findText(page, headingTexts.at(i));
        QVERIFY2(h, qPrintable(headingTexts.at(i)));
        QCOMPARE(h->box, headings[i]);
        QCOMPARE(h->align, quint16(Qt::AlignCenter));
    }

    QCOMPARE(countFrames(page, QRectF(QPointF(10.05, 23.41), QPointF(199.76, 70.25)), ReportPen::heavy), 1);
    QCOMPARE(countFrames(page, QRectF(QPointF(10.05, 75.01), QPointF(199.76, 281.12)), ReportPen::heavy), 1);
    for (qreal y : {31.35, 39.02, 46.96, 54.64, 62.31, 82.95, 90.62, 137.98, 273.18})
        QCOMPARE(countLines(page, {10.05, y}, {199.76, y}, ReportPen::thin), 1);
    for (qreal x : {34.79, 146.44, 169.73})
        QCOMPARE(countLines(page, {x, 23.41}, {x, 70.25}, ReportPen::thin), 1);
    // These stop at 39.16 and do not reach the top of the frame, so the upper two rows of the
    // block keep wide cells for the name and the address.
    for (qreal x : {60.19, 78.98, 103.05, 120.52})
        QCOMPARE(countLines(page, {x, 39.16}, {x, 70.25}, ReportPen::thin), 1);
    for (qreal x : {63.89, 82.68})
        QCOMPARE(countLines(page, {x, 83.08}, {x, 281.12}, ReportPen::thin), 1);
    // Counts the horizontal rules from the one under the headings downwards, whatever their
    // length, so an extra or missing one is noticed even where no position is tested above. From
    // 90.62 to 273.18 there are 23 steps of 7.9375, which makes 24 rules.
    int rowLines = 0;
    for (const ReportItem &it : page.items) {
        // A horizontal line has a box without height. The limit 90.6 lies just above the rule at
        // 90.62, so that one is counted and the one at 82.95 is not.
        if (it.kind == ReportItem::Kind::Line && it.box.top() == it.box.bottom() && it.box.top() >= 90.6)
            ++rowLines;
    }
    QCOMPARE(rowLines, 24);
    QCOMPARE(textAt(page, 173.63, 282.44)->text, QStringLiteral("第"));
    QCOMPARE(textAt(page, 189.18, 282.44)->text, QStringLiteral("页"));
}

void tst_ReportLayouts::sheetWithoutUnits_data() { addWhich(); }

void tst_ReportLayouts::sheetWithoutUnits()
{
    QFETCH(QByteArray, which);
    QVERIFY(fx->startReports());
    const Sheet s = sheetOf(*fx, which);
    runSheet(*fx, s);
    const auto doc = s.report->document();
    // With no unit to give a page its start, the sheet still prints one blank form, numbered 1.
    QCOMPARE(doc->pageCount(), 1);
    const ReportPage &page = doc->pages[0];
    QVERIFY(findText(page, which == "sales" ? QStringLiteral("客 户 信 息 表") : QStringLiteral("客 户 拜 访  记 录 表")));
    QVERIFY(findText(page, QStringLiteral("通讯地址")));
    QCOMPARE(textAt(page, 178.06, 282.57)->text, QStringLiteral("1"));
    // Nothing inside the unit block's value cells or the record rows.
    QCOMPARE(textsBetween(page, 10 + s.headerHeight, 25.0), QStringList());
    QCOMPARE(textsBetween(page, 90.62, 281.12), QStringList());
}

void tst_ReportLayouts::pageNumberPrintsWhole_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("page");
    // The order must match the layout numbers that the test turns into reports and boxes.
    const char *names[] = {"unit list", "information sheet", "visit sheet"};
    for (int layout = 0; layout < 3; ++layout) {
        // From one digit to seven, so that the rows cover numbers that fit at full size as well as
        // numbers that have to shrink.
        for (int page : {1, 42, 9999, 99999, 100000, 999999, 1000000})
            QTest::addRow("%s, page %d", names[layout], page) << layout << page;
    }
}

// A page's number is its whole number, inside its box: in the caption's size where it fits,
// else in the largest quarter-point size that fits. Only the page in question is laid out,
// after as many empty pages as come before it.
void tst_ReportLayouts::pageNumberPrintsWhole()
{
    QFETCH(int, layout);
    QFETCH(int, page);
    QVERIFY(fx->startReports());
    // The branches have different pointer types, so the casts give the conditional a common one.
    Report *report = layout == 0 ? static_cast<Report *>(fx->list.get())
                                 : layout == 1 ? static_cast<Report *>(fx->sales.get()) : fx->visits.get();
    // The list's box is the narrower one, 9.79 mm against 10.58, so the same number may need a
    // smaller size there than on the sheets.
    const QRectF box = layout == 0 ? QRectF(259.29, 198.44, 9.79, 4.5) : QRectF(178.06, 282.57, 10.58, 4.23);
    ReportDocument doc;
    // Adds page - 1 empty pages, so the page begun below is the one with the wanted number. For
    // page 1 the loop adds none.
    for (int i = 1; i < page; ++i)
        doc.pages.beginPage();
    {
        ReportPageBuilder out(doc, true);
        out.beginPage();
        report->furniture()->renderPart(out, QPointF(0, 0), false);
        out.finish();
    }
    QCOMPARE(doc.pageCount(), page);
    // The item found below points into this page, so it has to stay alive until the end of the
    // test.
    const ReportPage last = doc.pages.back();
    const ReportItem *number = textAt(last, box.left(), box.top());
    QVERIFY(number);
    QCOMPARE(number->text, QString::number(page));
    QCOMPARE(number->box, box);

    const ReportFont caption{Fonts::song(), 11, false};
    // Font metrics are in the report's own units; dividing by the units per millimetre makes them
    // comparable with the box. It reads the number's text, so it may be called only after the null
    // check above.
    const auto widthIn = [&number](const ReportFont &f) {
        return QFontMetricsF(f.toQFont()).horizontalAdvance(number->text) / kReportUnitsPerMm;
    };
    const ReportFont used = doc.fonts.at(number->font);
    const qreal width = widthIn(used);
    // The test measures for itself whether the caption's size fits and does not fix the page at
    // which shrinking begins, so it holds for both box widths.
    if (widthIn(caption) <= box.width()) {
        QCOMPARE(used, caption);
    } else {
        QCOMPARE(used.family, caption.family);
        QVERIFY(used.points < caption.points);
        // Fitting is not enough: a size far too small would fit as well. One step up must
        // overflow, which makes the chosen size the largest.
        QVERIFY2(widthIn(ReportFont{caption.family, used.points + 0.25, false}) > box.width(),
                 "a quarter point larger would have fitted");
    }
    // Centred in the box to the 0.01 mm, and inside it.
    QVERIFY(near(number->origin.x() - box.left(), box.right() - (number->origin.x() + width), 0.01));
    QVERIFY(number->origin.x() >= box.left() && number->origin.x() + width <= box.right());
    const QFontMetricsF metrics(used.toQFont());
    // The origin lies on the baseline, so the ascent gives the upper edge and the descent the
    // lower one. The 0.01 mm allows for rounding.
    QVERIFY(number->origin.y() - metrics.ascent() / kReportUnitsPerMm >= box.top() - 0.01);
    QVERIFY(number->origin.y() + metrics.descent() / kReportUnitsPerMm <= box.bottom() + 0.01);
}

// Starts a QApplication before the tests, which the widgets and font metrics need. The include
// after it brings in the moc code for a Q_OBJECT class that is declared in a source file.
QTEST_MAIN(tst_ReportLayouts)
#include "tst_report_layouts.moc"
