// Smoke test on paper: each report printed to a PDF file shows its Chinese texts, in the
// Song face that stands in for 宋体, embedded.
#include "reports/PageProbe.h"
#include "reports/ReportHelpers.h"

#include "platform/report/ReportPreview.h"
#include "reports/PrintCommands.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// Prints each of three reports to a PDF through the running program, then checks the file with
// outside tools: pdftotext for the texts, pdffonts for the fonts. A data row pairs a command
// number with the strings its page must show. The test fills a database with one unit, one sale
// and one visit, starts the reports on it, runs the command and prints. initTestCase() runs before
// the rows and stops them if the probe finds another Song face, since the font checks would then
// mean nothing.
class TestReportPdf : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(PageProbe::songFace(), QStringLiteral("AR PL UMing CN")); }
    void printedPdf_data();
    void printedPdf();
};

void TestReportPdf::printedPdf_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("unit list") << 0
                               << QStringList{QStringLiteral("客  户  单  位  列  表"), QStringLiteral("单位名称"),
                                              QStringLiteral("联系人"), QStringLiteral("北京某某公司"),
                                              QStringLiteral("第"), QStringLiteral("页")};
    QTest::newRow("information sheet")
        << 1 << QStringList{QStringLiteral("客 户 信 息 表"), QStringLiteral("通讯地址"), QStringLiteral("销 售 记 录"),
                            QStringLiteral("价格(元)"), QStringLiteral("北京某某公司"), QStringLiteral("打印机")};
    QTest::newRow("visit sheet") << 2
                                 << QStringList{QStringLiteral("客 户 拜 访  记 录 表"), QStringLiteral("拜 访 记 录"),
                                                QStringLiteral("拜 访 小 结"), QStringLiteral("北京某某公司"),
                                                QStringLiteral("洽谈顺利")};
}

void TestReportPdf::printedPdf()
{
    QFETCH(int, command);
    QFETCH(QStringList, expected);
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QVERIFY2(!pdftotext.isEmpty(), "pdftotext is not installed (poppler-utils)");

    TestProgram fx;
    {
        // The block destroys the SqlFile before startReports() runs, so the test's own hold on the
        // database does not overlap the program's.
        SqlFile db(fx.env.dbPath());
        const qint64 id = db.addUnit({{QStringLiteral("单位名称"), QStringLiteral("北京某某公司")},
                                      {QStringLiteral("联系人"), QStringLiteral("张三")}});
        db.addSale(id, QStringLiteral("打印机"), QStringLiteral("1200"), QStringLiteral("含税"));
        db.addVisit(id, QStringLiteral("2024-05-01"), QStringLiteral("好"), QStringLiteral("洽谈顺利"));
    }
    QVERIFY(fx.startReports());
    ReportHelpers::runCommand(command);

    const QString pdf = fx.env.dir() + QStringLiteral("/out.pdf");
    // Has to be set before the click, which is what prints. The .pdf suffix makes the printer
    // write PDF.
    fx.frm->QRPreview1->printer()->setOutputFileName(pdf);
    fx.frm->SpeedButton6Click();
    QVERIFY(QFileInfo(pdf).size() > 0);

    QProcess text;
    // The closing "-" sends the text to standard output, and UTF-8 matches the decoding below.
    text.start(pdftotext, {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                           QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString &e : expected) {
        // The layout keeps the blanks between characters only roughly; compare without them.
        QString compact = e;
        compact.remove(QLatin1Char(' '));
        QString page = out;
        // Only blanks go, not line breaks, so an expected text must stand on one line of the page.
        page.remove(QLatin1Char(' '));
        QVERIFY2(page.contains(compact), qPrintable(e + QStringLiteral(" not in:\n") + out));
    }

    const QString pdffonts = QStandardPaths::findExecutable(QStringLiteral("pdffonts"));
    // Without pdffonts the test passes on its texts alone, whereas pdftotext is required.
    if (pdffonts.isEmpty())
        return;
    QProcess fonts;
    fonts.start(pdffonts, {pdf});
    QVERIFY(fonts.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(fonts.readAllStandardOutput()).split(QLatin1Char('\n'));
    QStringList faces;
    // The first two lines are the column titles and a rule of dashes.
    for (const QString &l : lines.mid(2)) {
        if (l.trimmed().isEmpty())
            continue;
        faces.append(l);
        // name type encoding emb sub uni object ID: every face embedded.
        const QStringList cols = l.simplified().split(QLatin1Char(' '));
        // Counted from the end because the type may itself hold blanks, as in "CID TrueType". The
        // object ID takes two words, so emb is the fifth from last.
        QVERIFY2(cols.size() > 5 && cols.at(cols.size() - 5) == QStringLiteral("yes"), qPrintable(l));
    }
    // With no font listed, both loops would pass without checking anything.
    QVERIFY(!faces.isEmpty());
    for (const QString &f : faces)
        QVERIFY2(f.contains(QStringLiteral("UMing"), Qt::CaseInsensitive), qPrintable(f));
}

QTEST_MAIN(TestReportPdf)
#include "tst_report_pdf.moc"
