// Every field of the three layouts: where its box stands, and that what it prints stays in
// it, on the laid-out pages and in a printed PDF, whatever characters the value holds.
#include "reports/PageProbe.h"
#include "reports/ReportHelpers.h"

#include "platform/report/ReportPreview.h"

#include <QFontMetricsF>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace PageProbe;

namespace {

// A field as it stands on the paper of the first page, in mm.
struct PrintedField
{
    QString column; // empty: the unit list's serial number; "#": the page number
    bool record;    // a column of the sheet's record rows, else of the unit
    QRectF box;
};

// Boxes are built in paper millimetres: the left edge is 10 plus the column's offset, and the
// shared top is 37.78 + 2.12 = 39.90. 单位名称 so runs from 23.23 to 83.82 across. The order matters,
// since a field's position in this list picks the words it is seeded with and later searched for.
QList<PrintedField> unitListFields()
{
    constexpr qreal left = 10, top = 37.78 + 2.12;
    QList<PrintedField> out{{QString(), false, {left + 0.26, 37.78 + 1.85, 11.91, 4.5}},
                     {QStringLiteral("#"), false, {259.29, 198.44, 9.79, 4.5}}};
    const struct { const char16_t *column; qreal left, width; } fields[] = {
        {u"单位名称", 13.23, 60.59}, {u"地址", 75.67, 87.58}, {u"邮编", 164.57, 20.37}, {u"联系人", 186.27, 20.37},
        {u"手机", 207.43, 23.55},   {u"电话", 232.04, 22.23}, {u"传真", 255.59, 20.64},
    };
    for (const auto &f : fields)
        out.append({QString::fromUtf16(f.column), false, {left + f.left, top, f.width, 4.23}});
    return out;
}

// Both sheets share this geometry and differ in headerHeight and the record columns. A header of
// 12.9 starts the block at 22.9 and puts the record row at 22.9 + 67.47 + 2.38 = 92.75. The page
// number stands at a fixed place, whatever the header. recordColumns must hold at least three
// names.
QList<PrintedField> sheetFields(qreal headerHeight, const QStringList &recordColumns)
{
    const qreal block = 10 + headerHeight;
    QList<PrintedField> out{{QStringLiteral("#"), false, {178.06, 282.57, 10.58, 4.23}}};
    const struct { const char16_t *column; qreal left, top, width; } fields[] = {
        {u"单位名称", 25.93, 2.65, 108.48}, {u"单位性质", 160.87, 2.65, 27.78},
        {u"地址", 25.93, 10.58, 108.48},    {u"邮编", 160.87, 10.32, 27.78},
        {u"电话", 26.19, 17.99, 22.49},     {u"传真", 69.59, 17.99, 22.49},
        {u"开户行", 111.39, 17.99, 24.34},  {u"账号", 160.87, 17.99, 27.78},
        {u"联系人", 26.19, 25.93, 22.49},   {u"手机", 69.85, 25.93, 22.49},   {u"职务", 111.39, 25.93, 24.34},
        {u"联系人1", 26.19, 33.87, 22.49},  {u"手机1", 69.85, 33.6, 22.49},   {u"职务1", 111.39, 33.6, 24.34},
        {u"联系人2", 26.19, 41.54, 22.49},  {u"手机2", 69.85, 41.54, 22.49},  {u"职务2", 111.39, 41.54, 24.34},
    };
    for (const auto &f : fields)
        out.append({QString::fromUtf16(f.column), false, {10 + f.left, block + f.top, f.width, 3.7}});
    const qreal lefts[] = {1.06, 54.5, 74.35};
    const qreal widths[] = {51.59, 17.46, 114.3};
    for (int i = 0; i < 3; ++i)
        out.append({recordColumns.at(i), true, {10 + lefts[i], block + 67.47 + 2.38, widths[i], 3.7}});
    return out;
}

// 0 is the unit list, 1 the information sheet, and any other value gives the visit sheet. The same
// number goes to seed() and to ReportHelpers::runCommand(), so the three must agree.
QList<PrintedField> fieldsOf(int layout)
{
    if (layout == 0)
        return unitListFields();
    if (layout == 1)
        return sheetFields(12.9, {QStringLiteral("产品"), QStringLiteral("价格"), QStringLiteral("备注")});
    return sheetFields(12.96, {QStringLiteral("日期"), QStringLiteral("评定"), QStringLiteral("拜访小结")});
}

// PrintedField i holds "Q<i> <gap> W<i>" with letters for i: two words that nothing else on the
// page prints.
QString firstWord(int i) { return QStringLiteral("Q") + QChar(u'a' + i); }
// Letters last for 26 fields. The sheets use 21, counting the page number at index 0, so their
// words run from "Qb" and "Wb" to "Qu" and "Wu".
QString secondWord(int i) { return QStringLiteral("W") + QChar(u'a' + i); }

// One unit (and one record of the sheet) whose every field holds its two words around `gap`.
void seed(SqlFile &db, int layout, const QList<PrintedField> &fields, const QString &gap)
{
    QList<QPair<QString, QString>> unit;
    QStringList record;
    for (int i = 0; i < fields.size(); ++i) {
        const PrintedField &f = fields.at(i);
        // The serial and page numbers are not stored values. They still use up their index, which
        // keeps the letters of the other fields in step with what the tests look for.
        if (f.column.isEmpty() || f.column == QStringLiteral("#"))
            continue;
        const QString value = firstWord(i) + gap + secondWord(i);
        // Record values are handed over by position, not by column name, so they rely on the order
        // of the last three entries of sheetFields().
        if (f.record)
            record.append(value);
        else
            unit.append({f.column, value});
    }
    // The unit goes in first because its id links the sale or visit to it. The unit list needs no
    // record.
    const qint64 id = db.addUnit(unit);
    if (layout == 1)
        db.addSale(id, record.at(0), record.at(1), record.at(2));
    else if (layout == 2)
        db.addVisit(id, record.at(0), record.at(1), record.at(2));
}

// Gives nine rows, three gaps for each layout. "\t\x1b" is a gap of two characters in a row.
void addLayouts()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("gap");
    const char *names[] = {"unit list", "information sheet", "visit sheet"};
    for (int layout = 0; layout < 3; ++layout) {
        QTest::addRow("%s, space", names[layout]) << layout << QStringLiteral(" ");
        QTest::addRow("%s, tab", names[layout]) << layout << QStringLiteral("\t");
        QTest::addRow("%s, tab and escape", names[layout]) << layout << QStringLiteral("\t\x1b");
    }
}

// Gaps of control characters print as that many spaces.
QString printedGap(const QString &gap)
{
    // One space per UTF-16 unit: a single tab gives "Qc Wc", two tabs give the same words with two
    // spaces between them.
    return QString(gap.size(), QLatin1Char(' '));
}

} // namespace

class tst_ReportFields : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestProgram> fx;

    // Lays out `layout` with every field holding its words around `gap`; the page it is on.
    bool layOut(int layout, const QString &gap)
    {
        // The data is in the database before the reports are started and the command is run. The
        // result only says whether the preview got a document; callers fetch it from fx->frm
        // themselves.
        seed(fx->db(), layout, fieldsOf(layout), gap);
        if (!fx->startReports())
            return false;
        ReportHelpers::runCommand(layout);
        return fx->frm->QRPreview1->document() != nullptr;
    }

private slots:
    // If the face differs, Qt Test runs none of the tests, as widths measured with another font
    // would say nothing about these boxes.
    void initTestCase() { QCOMPARE(songFace(), QStringLiteral("AR PL UMing CN")); }
    // Runs before every data row, so each row seeds a program of its own and finds no units left
    // by the row before.
    void init() { fx = std::make_unique<TestProgram>(); }
    void cleanup()
    {
        // The program must be gone before the check, so that only what outlived it is counted.
        fx.reset();
        QVERIFY2(noTopLevelLeft(), leftOver());
    }

    void everyFieldInItsBox_data();
    void everyFieldInItsBox();
    void pdfWordsStayInTheirBoxes_data();
    void pdfWordsStayInTheirBoxes();
};

// Twelve gaps for each layout, 36 rows in all. The gaps are read as null-terminated strings, so
// U+0000 could not be added to this table as it stands.
void tst_ReportFields::everyFieldInItsBox_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("gap");
    const char *names[] = {"unit list", "information sheet", "visit sheet"};
    for (int layout = 0; layout < 3; ++layout) {
        QTest::addRow("%s, space", names[layout]) << layout << QStringLiteral(" ");
        const struct { const char *name; const char16_t *gap; } controls[] = {
            {"tab", u"\t"},        {"vertical tab", u"\v"}, {"form feed", u"\f"},     {"SOH", u"\x01"},
            {"escape", u"\x1b"},   {"unit separator", u"\x1f"}, {"DEL", u"\x7f"}, {"NEL", u"\x85"},
            {"CSI", u"\x9b"},      {"APC", u"\x9f"},        {"two tabs", u"\t\t"},
        };
        for (const auto &c : controls)
            QTest::addRow("%s, %s", names[layout], c.name) << layout << QString::fromUtf16(c.gap);
    }
}

// Each field at its place and size, in the report's font, centred in its box; a control
// character prints exactly as a space would.
void tst_ReportFields::everyFieldInItsBox()
{
    QFETCH(int, layout);
    QFETCH(QString, gap);
    QVERIFY(layOut(layout, gap));
    const auto doc = fx->frm->QRPreview1->document();
    const ReportPage page = doc->pages[0];
    const QList<PrintedField> fields = fieldsOf(layout);
    for (int i = 0; i < fields.size(); ++i) {
        const PrintedField &f = fields.at(i);
        // The item is looked up by the top left corner of the expected box, so a field that has
        // moved shows up as a null here and is reported before it is used.
        const ReportItem *it = textAt(page, f.box.left(), f.box.top());
        const QString label = f.column.isEmpty() ? QStringLiteral("serial") : f.column;
        QVERIFY2(it, qPrintable(label + QStringLiteral(": nothing at its place")));
        QString expected = firstWord(i) + printedGap(gap) + secondWord(i);
        // One unit was seeded and this is the first page, so both the serial and the page number
        // print as 1.
        if (f.column.isEmpty() || f.column == QStringLiteral("#"))
            expected = QStringLiteral("1");
        QCOMPARE(it->text, expected);
        QVERIFY2(near(it->box.width(), f.box.width()) && near(it->box.height(), f.box.height()), qPrintable(label));
        QCOMPARE(it->align, quint16(Qt::AlignCenter));
        const ReportFont used = doc->fonts.at(it->font);
        QCOMPARE(used.family, Fonts::song());
        QCOMPARE(used.bold, false);
        QCOMPARE(used.points, f.column == QStringLiteral("#") ? 11.0 : 9.0); // the page number is a caption
        // Centred on its box and inside it, measured with the face it is drawn in.
        const QFontMetricsF metrics(used.toQFont());
        const qreal width = metrics.horizontalAdvance(it->text) / kReportUnitsPerMm;
        // The space left of the text must equal the space right of it. In a box from 23.23 to
        // 83.82, a text 20 mm wide starts at 43.525 and leaves 20.295 on both sides.
        QVERIFY2(near(it->origin.x() - f.box.left(), f.box.right() - (it->origin.x() + width), 1e-3),
                 qPrintable(label));
        // Centring alone does not prove a fit: a text too wide for its box sticks out equally on
        // both sides and passes the check above.
        QVERIFY2(it->origin.x() >= f.box.left() && it->origin.x() + width <= f.box.right(), qPrintable(label));
        QVERIFY2(it->origin.y() > f.box.top() && it->origin.y() < f.box.bottom(), qPrintable(label));
    }
}

void tst_ReportFields::pdfWordsStayInTheirBoxes_data() { addLayouts(); }

// The printed PDF puts each word of a field inside the field's box, as the preview does.
void tst_ReportFields::pdfWordsStayInTheirBoxes()
{
    QFETCH(int, layout);
    QFETCH(QString, gap);
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // Without the tool the row fails; it is not skipped.
    QVERIFY2(!pdftotext.isEmpty(), "pdftotext is not installed (poppler-utils)");
    QVERIFY(layOut(layout, gap));
    const QString pdf = fx->env.dir() + QStringLiteral("/fields.pdf");
    // The file name has to be set before the click, which does the printing.
    fx->frm->QRPreview1->printer()->setOutputFileName(pdf);
    fx->frm->SpeedButton6Click();
    // QFileInfo gives size 0 for a file that does not exist, so this catches a missing PDF as well
    // as an empty one.
    QVERIFY(QFileInfo(pdf).size() > 0);

    QProcess text;
    // Only page 1 is read, the page the boxes describe. The final "-" sends the result to standard
    // output, in the UTF-8 that is decoded below.
    text.start(pdftotext, {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                           QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf,
                           QStringLiteral("-")});
    // False if the process could not start or ran longer than 30 seconds.
    QVERIFY(text.waitForFinished(30000));
    const QString html = QString::fromUtf8(text.readAllStandardOutput());
    // <word xMin="..." yMin="..." xMax="..." yMax="...">text</word>, in points
    const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    struct Word { QRectF mm; QString text; };
    QList<Word> words;
    for (const QRegularExpressionMatch &m : word.globalMatch(html)) {
        // 72 points make 25.4 mm, so an xMin of 144 becomes 50.8.
        const auto mm = [&m](int n) { return m.captured(n).toDouble() * 25.4 / 72; };
        words.append({QRectF(QPointF(mm(1), mm(2)), QPointF(mm(3), mm(4))), m.captured(5)});
    }
    QVERIFY2(!words.isEmpty(), qPrintable(html));

    const QList<PrintedField> fields = fieldsOf(layout);
    constexpr qreal slack = 0.05; // the PDF's coordinates are rounded
    for (int i = 0; i < fields.size(); ++i) {
        const PrintedField &f = fields.at(i);
        if (f.column.isEmpty() || f.column == QStringLiteral("#"))
            continue;
        for (const QString &w : {firstWord(i), secondWord(i)}) {
            bool found = false;
            for (const Word &pw : std::as_const(words)) {
                // The extracted word may hold more than the one sought, for instance both words of
                // a field run together. The box checked is then that of the whole extracted word.
                const qsizetype at = pw.text.indexOf(w);
                if (at < 0)
                    continue;
                // The search goes on after a hit, so every occurrence has to lie in the box.
                found = true;
                const QString where = QStringLiteral("%1 of %2 at %3-%4 mm, its box %5-%6 mm")
                                          .arg(w, f.column)
                                          .arg(pw.mm.left(), 0, 'f', 2)
                                          .arg(pw.mm.right(), 0, 'f', 2)
                                          .arg(f.box.left(), 0, 'f', 2)
                                          .arg(f.box.right(), 0, 'f', 2);
                // With the slack, a box from 23.23 to 83.82 accepts a word between 23.18 and
                // 83.87.
                QVERIFY2(pw.mm.left() >= f.box.left() - slack && pw.mm.right() <= f.box.right() + slack,
                         qPrintable(where));
                // Sideways the word is already checked, so the box's own centre stands in for x
                // and only the height of the word's middle is tested.
                QVERIFY2(f.box.contains(QPointF(f.box.center().x(), pw.mm.center().y())), qPrintable(where));
            }
            // Without this, a word dropped from the PDF would pass, as no box would have been
            // compared.
            QVERIFY2(found, qPrintable(w + QStringLiteral(" of ") + f.column + QStringLiteral(" not in the PDF")));
        }
    }
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here, after the
// class.
QTEST_MAIN(tst_ReportFields)
#include "tst_report_fields.moc"
