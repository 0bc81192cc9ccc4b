// Smoke test on paper: each report printed to a PDF file shows its Chinese texts, in the
// Song face that stands in for 宋体, embedded.
#include "common/FullDisk.h"
#include "reports/PageProbe.h"
#include "reports/ReportHelpers.h"

#include "platform/report/ReportDocument.h"
#include "platform/report/ReportPreview.h"
#include "reports/PrintCommands.h"

#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QGlyphRun>
#include <QRawFont>
#include <QStandardPaths>
#include <QTextLayout>
#include <QtTest>

namespace {
// The rows of pdffonts' table of a PDF file, split into their columns.
QList<QStringList> fontRows(const QString &pdf)
{
    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), {pdf});
    if (!fonts.waitForFinished(30000))
        return {};
    QList<QStringList> rows;
    const QStringList lines = QString::fromUtf8(fonts.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &l : lines.mid(2)) {
        if (!l.trimmed().isEmpty())
            rows.append(l.simplified().split(QLatin1Char(' ')));
    }
    return rows;
}
// What pdftotext reads from a PDF file.
QString pdfText(const QString &pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!text.waitForFinished(60000) || text.exitCode() != 0)
        return QStringLiteral("(pdftotext failed)");
    return QString::fromUtf8(text.readAllStandardOutput());
}

// A text's letters as a viewer gives them back: Arabic in its presentation forms folded
// back (NFKC), blanks, joiners and direction marks left out.
QString letters(QString t)
{
    t = t.normalized(QString::NormalizationForm_KC);
    QString out;
    for (const QChar c : std::as_const(t)) {
        if (!c.isSpace() && c.category() != QChar::Other_Format)
            out.append(c);
    }
    return out;
}

// qpdf's verdict on a PDF file's structure: empty when it finds nothing wrong.
QString qpdfProblems(const QString &pdf)
{
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    if (!check.waitForStarted(10000))
        return QStringLiteral("qpdf is not installed");
    check.waitForFinished(120000);
    if (check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0)
        return QString();
    return QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
}

// Characters beyond the basic plane that the installed faces draw: ideographs of CJK
// Extensions B to G, and emoji.
const QStringList &wideCharacters()
{
    static const QStringList chars{
        QStringLiteral("𠀀"), QStringLiteral("𪚥"), QStringLiteral("𰻞"), QStringLiteral("𠮷"), QStringLiteral("𨙸"),
        QStringLiteral("𡈽"), QStringLiteral("𤭢"), QStringLiteral("𩸽"), QStringLiteral("𪜀"), QStringLiteral("𫝀"),
        QStringLiteral("𫠠"), QStringLiteral("𬺰"), QStringLiteral("🏢"), QStringLiteral("🏪"), QStringLiteral("📞"),
        QStringLiteral("🍜"), QStringLiteral("🚚"), QStringLiteral("💡")};
    return chars;
}

// The unit names, products and visit summaries that a row of the tests below puts in.
struct WideTexts
{
    QStringList names;
    QStringList products; // one sale each, for the first unit
    QStringList summaries; // one visit each, for the first unit
};

void addTexts(TestProgram &fx, const WideTexts &t)
{
    qint64 first = -1;
    for (const QString &n : t.names) {
        const qint64 id = fx.db().addUnit(n);
        if (first < 0)
            first = id;
    }
    for (const QString &p : t.products)
        fx.db().addSale(first, p, QStringLiteral("100"), QStringLiteral("含税"));
    for (int i = 0; i < t.summaries.size(); ++i)
        fx.db().addVisit(first, QStringLiteral("2024-05-%1").arg(i + 1, 2, 10, QLatin1Char('0')), QStringLiteral("好"),
                         t.summaries.at(i));
}
} // namespace

Q_DECLARE_METATYPE(WideTexts)

class tst_ReportPdf : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(PageProbe::songFace(), QStringLiteral("AR PL UMing CN")); }
    void printedPdf_data();
    void printedPdf();
    void everyCharacterPrints_data();
    void everyCharacterPrints();
    void searchableBeyondBasicPlane_data();
    void searchableBeyondBasicPlane();
    void textAddedOnAFullDisk();
    void basicPlaneOnlyAsWritten_data();
    void basicPlaneOnlyAsWritten();
    void mixedDirectionsAsOnScreen_data();
    void mixedDirectionsAsOnScreen();
};

void tst_ReportPdf::printedPdf_data()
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

void tst_ReportPdf::printedPdf()
{
    QFETCH(int, command);
    QFETCH(QStringList, expected);
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QVERIFY2(!pdftotext.isEmpty(), "pdftotext is not installed (poppler-utils)");

    TestProgram fx;
    {
        SqlFile db(fx.env.dbPath());
        const qint64 id = db.addUnit({{QStringLiteral("单位名称"), QStringLiteral("北京某某公司")},
                                      {QStringLiteral("联系人"), QStringLiteral("张三")}});
        db.addSale(id, QStringLiteral("打印机"), QStringLiteral("1200"), QStringLiteral("含税"));
        db.addVisit(id, QStringLiteral("2024-05-01"), QStringLiteral("好"), QStringLiteral("洽谈顺利"));
    }
    QVERIFY(fx.startReports());
    ReportHelpers::runCommand(command);

    const QString pdf = fx.env.dir() + QStringLiteral("/out.pdf");
    fx.frm->QRPreview1->printer()->setOutputFileName(pdf);
    fx.frm->SpeedButton6Click();
    QVERIFY(QFileInfo(pdf).size() > 0);

    QProcess text;
    text.start(pdftotext, {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                           QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString &e : expected) {
        // The layout keeps the blanks between characters only roughly; compare without them.
        QString compact = e;
        compact.remove(QLatin1Char(' '));
        QString page = out;
        page.remove(QLatin1Char(' '));
        QVERIFY2(page.contains(compact), qPrintable(e + QStringLiteral(" not in:\n") + out));
    }

    const QString pdffonts = QStandardPaths::findExecutable(QStringLiteral("pdffonts"));
    if (pdffonts.isEmpty())
        return;
    QStringList faces;
    for (const QStringList &cols : fontRows(pdf)) {
        faces.append(cols.join(QLatin1Char(' ')));
        // name type encoding emb sub uni object ID: every face embedded.
        QVERIFY2(cols.size() > 5 && cols.at(cols.size() - 5) == QStringLiteral("yes"), qPrintable(faces.last()));
    }
    QVERIFY(!faces.isEmpty());
    for (const QString &f : faces)
        QVERIFY2(f.contains(QStringLiteral("UMing"), Qt::CaseInsensitive), qPrintable(f));
}

void tst_ReportPdf::everyCharacterPrints_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("fallbacks"); // faces that must have drawn some of it
    QTest::newRow("CJK extensions B to G") << QStringLiteral("张𠀀𪚥𰻞𠮷𨙸公司")
                                           << QStringList{QStringLiteral("HanaMinA"), QStringLiteral("NotoSerifCJK")};
    QTest::newRow("emoji") << QStringLiteral("大厦🏢商店") << QStringList{QStringLiteral("Symbola")};
    QTest::newRow("a flag and a joined family") << QStringLiteral("🇨🇳中国👨\u200D👩\u200D👧家")
                                                << QStringList{QStringLiteral("Symbola")};
    QTest::newRow("Thai") << QStringLiteral("ภาษาไทย公司") << QStringList{QStringLiteral("Garuda")};
    QTest::newRow("Korean") << QStringLiteral("한국어회사") << QStringList{QStringLiteral("NotoSerifCJK")};
    QTest::newRow("Hebrew and Arabic") << QStringLiteral("שלום العربية") << QStringList{QStringLiteral("DejaVuSans")};
}

// Whatever a unit's name holds prints: from the report's face where it has the character
// and from a fallback face where it does not, never as an empty box, the faces embedded in
// the PDF with the text behind them.
void tst_ReportPdf::everyCharacterPrints()
{
    QFETCH(QString, name);
    QFETCH(QStringList, fallbacks);
    TestProgram fx;
    fx.db().addUnit(name);
    QVERIFY(fx.startReports());
    ReportHelpers::runCommand(0);

    // On the laid-out page (what the preview, the printer and the PDF draw): a glyph for
    // every character.
    const auto doc = fx.frm->QRPreview1->document();
    const ReportPage page = doc->pages[0];
    const ReportItem *item = PageProbe::findText(page, name);
    QVERIFY(item);
    QTextLayout layout(item->text, doc->fonts.at(item->font).toQFont());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList drawnBy;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        drawnBy << run.rawFont().familyName();
        QVERIFY2(!run.glyphIndexes().contains(0), qPrintable(run.rawFont().familyName()));
    }

    const QString pdf = fx.env.dir() + QStringLiteral("/chars.pdf");
    fx.frm->QRPreview1->printer()->setOutputFileName(pdf);
    fx.frm->SpeedButton6Click();
    QVERIFY(QFileInfo(pdf).size() > 0);
    QStringList faces;
    for (const QStringList &cols : fontRows(pdf)) {
        // name type encoding emb sub uni object ID: embedded, with its Unicode map.
        QVERIFY2(cols.size() > 5 && cols.at(cols.size() - 5) == QStringLiteral("yes")
                     && cols.at(cols.size() - 3) == QStringLiteral("yes"),
                 qPrintable(cols.join(QLatin1Char(' '))));
        faces.append(cols.first());
    }
    const auto hasFace = [&faces](const QString &f) {
        return std::any_of(faces.cbegin(), faces.cend(), [&f](const QString &x) { return x.contains(f); });
    };
    QVERIFY2(hasFace(QStringLiteral("UMing")), qPrintable(faces.join(QLatin1Char(' '))));
    for (const QString &f : fallbacks)
        QVERIFY2(hasFace(f), qPrintable(f + QStringLiteral(" not among ") + faces.join(QLatin1Char(' '))
                                        + QStringLiteral("; laid out in ") + drawnBy.join(QLatin1Char(' '))));

    // The text, every character of it.
    const QString out = letters(pdfText(pdf));
    QVERIFY2(out.contains(letters(name)), qPrintable(letters(name) + QStringLiteral(" not in:\n") + out));
}

void tst_ReportPdf::searchableBeyondBasicPlane_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<WideTexts>("texts");
    const QStringList &w = wideCharacters();
    QTest::newRow("unit list, CJK extensions")
        << 0
        << WideTexts{{QStringLiteral("张𠀀"), QStringLiteral("𪚥业公司"), QStringLiteral("𰻞𰻞面馆"), QStringLiteral("𠮷野家"),
                      QStringLiteral("𨙸城商行"), QStringLiteral("𡈽州"), QStringLiteral("𤭢窑"), QStringLiteral("𩸽鱼店"),
                      QStringLiteral("𪜀𫝀𫠠𬺰")},
                     {},
                     {}};
    QTest::newRow("unit list, emoji and joined sequences")
        << 0
        << WideTexts{{QStringLiteral("大厦🏢"), QStringLiteral("🇨🇳中国"), QStringLiteral("👨\u200D👩\u200D👧家"),
                      QStringLiteral("便利店🏪"), QStringLiteral("📞热线"), QStringLiteral("🏢🏪📞")},
                     {},
                     {}};
    // Many such characters in each face, over several pages: each glyph finds its own.
    QStringList many;
    for (int i = 0; i < 120; ++i)
        many << QStringLiteral("单位%1%2%3").arg(i).arg(w.at(i % w.size()), w.at((i * 7 + 3) % w.size()));
    QTest::newRow("unit list, pages of them") << 0 << WideTexts{many, {}, {}};
    QTest::newRow("sales sheets")
        << 1 << WideTexts{{QStringLiteral("𠮷野家🏢")}, {QStringLiteral("𩸽鱼罐头"), QStringLiteral("快递🚚")}, {}};
    QTest::newRow("visit sheets")
        << 2 << WideTexts{{QStringLiteral("𨙸城商行")}, {}, {QStringLiteral("谈妥💡"), QStringLiteral("见了𪚥总")}};
}

// Text beyond the basic plane reads back from the printed PDF like any other: pdftotext
// (and so a viewer's search) gives every character of it, and the file stays well formed.
void tst_ReportPdf::searchableBeyondBasicPlane()
{
    QFETCH(int, command);
    QFETCH(WideTexts, texts);
    TestProgram fx;
    addTexts(fx, texts);
    QVERIFY(fx.startReports());
    ReportHelpers::runCommand(command);
    const QString pdf = fx.env.dir() + QStringLiteral("/wide.pdf");
    fx.frm->QRPreview1->printer()->setOutputFileName(pdf);
    fx.frm->SpeedButton6Click();
    QVERIFY(QFileInfo(pdf).size() > 0);

    const QString problems = qpdfProblems(pdf);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QCOMPARE(ReportHelpers::pdfInfo(pdf, QStringLiteral("Pages")).toInt(), fx.frm->QRPreview1->document()->pageCount());
    const QString out = letters(pdfText(pdf));
    for (const QString &t : texts.names + texts.products + texts.summaries)
        QVERIFY2(out.contains(letters(t)), qPrintable(letters(t) + QStringLiteral(" not in:\n") + out));
}

// Where the disk takes the pages but not the text added after them, the print fails with the
// reason, as any other write to the file would: nothing under the chosen name, no new file left.
void tst_ReportPdf::textAddedOnAFullDisk()
{
    TestProgram fx;
    fx.db().addUnit(QStringLiteral("𠮷野家🏢"));
    QVERIFY(fx.startReports());
    ReportHelpers::runCommand(0);
    QPrinter *printer = fx.frm->QRPreview1->printer();
    const auto doc = fx.frm->QRPreview1->document();
    // The pages as the writer makes them, every time as long.
    const QString pages = fx.env.dir() + QStringLiteral("/pages.pdf");
    printer->setOutputFileName(pages);
    QVERIFY(printReportPages(*doc, *printer, 1, doc->pageCount()));

    const QString folder = fx.env.dir() + QStringLiteral("/full");
    QVERIFY(QDir().mkpath(folder));
    const QString pdf = folder + QStringLiteral("/wide.pdf");
    {
        FullDisk disk(FullDisk::Kind::SizeLimit, folder);
        disk.fill(QFileInfo(pages).size());
        printer->setOutputFileName(pdf);
        fx.shell.messageAnswers << QMessageBox::Ok;
        fx.frm->SpeedButton6Click();
    }
    QCOMPARE(fx.shell.messageTexts(),
             QStringList{QStringLiteral("无法写入文件“%1”：文件太大。").arg(QDir::toNativeSeparators(pdf))});
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void tst_ReportPdf::basicPlaneOnlyAsWritten_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("unit list") << 0;
    QTest::newRow("sales sheets") << 1;
    QTest::newRow("visit sheets") << 2;
}

// A report whose text lies within the basic plane prints to the bytes Qt's writer makes, as
// the same pages painted straight onto the same printer give them (but for the time written).
void tst_ReportPdf::basicPlaneOnlyAsWritten()
{
    QFETCH(int, command);
    TestProgram fx;
    addTexts(fx, WideTexts{{QStringLiteral("北京某某公司"), QStringLiteral("Ünïcødé 公司 ภาษาไทย 한국어")},
                           {QStringLiteral("打印机")},
                           {QStringLiteral("洽谈顺利")}});
    QVERIFY(fx.startReports());
    ReportHelpers::runCommand(command);
    QPrinter *printer = fx.frm->QRPreview1->printer();
    const QString printed = fx.env.dir() + QStringLiteral("/printed.pdf");
    printer->setOutputFileName(printed);
    fx.frm->SpeedButton6Click();
    const QString straight = fx.env.dir() + QStringLiteral("/straight.pdf");
    printer->setOutputFileName(straight);
    const auto doc = fx.frm->QRPreview1->document();
    QVERIFY(printReportPages(*doc, *printer, 1, doc->pageCount()));

    const auto bytes = [](const QString &path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        static const QRegularExpression when(QStringLiteral(R"(/CreationDate \(D:\d+Z?\))"));
        return QString::fromLatin1(f.readAll()).replace(when, QString()).toLatin1();
    };
    const QByteArray a = bytes(printed);
    QVERIFY(a.size() > 1000);
    QVERIFY2(a == bytes(straight), "the printed PDF is not the one Qt's writer made");
}

void tst_ReportPdf::mixedDirectionsAsOnScreen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("leftToRight"); // a letter of each word, as the words stand on the paper
    // A left-to-right line: a right-to-left run in it reads from its right end.
    QTest::newRow("right-to-left first") << QStringLiteral("العربية שלום 中文 混排") << QStringLiteral("שع中混");
    QTest::newRow("Chinese first") << QStringLiteral("中文 العربية שלום 混排") << QStringLiteral("中שع混");
    QTest::newRow("Hebrew alone") << QStringLiteral("שלום עולם") << QStringLiteral("עש");
}

// Text of both directions stands on a page the same whatever direction the device's painter
// would take by itself (a screen's from its widget, a PDF's from the text): the words of a
// name in a left-to-right order on the laid-out page and in the printed PDF.
void tst_ReportPdf::mixedDirectionsAsOnScreen()
{
    QFETCH(QString, name);
    QFETCH(QString, leftToRight);
    TestProgram fx;
    fx.db().addUnit(name);
    QVERIFY(fx.startReports());
    ReportHelpers::runCommand(0);
    const auto doc = fx.frm->QRPreview1->document();

    // Drawn by painters of either direction, the page is the same picture.
    QImage pictures[2];
    for (int i = 0; i < 2; ++i) {
        const qreal k = 96 / 25.4;
        pictures[i] = QImage(int(doc->paperMm.width() * k), int(doc->paperMm.height() * k), QImage::Format_RGB32);
        pictures[i].fill(Qt::white);
        QPainter p(&pictures[i]);
        p.setLayoutDirection(i == 0 ? Qt::LeftToRight : Qt::RightToLeft);
        doc->paintPage(0, p, k);
    }
    QVERIFY(pictures[0] == pictures[1]);

    const QString pdf = fx.env.dir() + QStringLiteral("/bidi.pdf");
    fx.frm->QRPreview1->printer()->setOutputFileName(pdf);
    fx.frm->SpeedButton6Click();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                             QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString html = QString::fromUtf8(text.readAllStandardOutput());
    const QRegularExpression word(QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re"));
    QList<qreal> lefts;
    for (const QChar letter : std::as_const(leftToRight)) {
        qreal at = -1;
        for (const QRegularExpressionMatch &m : word.globalMatch(html)) {
            // Arabic comes back in its presentation forms.
            const QString w = m.captured(2).normalized(QString::NormalizationForm_KC);
            const qsizetype i = w.indexOf(letter);
            if (i >= 0 && w.size() == 1)
                at = m.captured(1).toDouble();
            else if (i >= 0)
                at = m.captured(1).toDouble() + 0.001 * double(i); // within a word, by its place there
        }
        QVERIFY2(at >= 0, qPrintable(QString(letter) + QStringLiteral(" not in:\n") + html));
        lefts.append(at);
    }
    for (qsizetype i = 1; i < lefts.size(); ++i)
        QVERIFY2(lefts.at(i) > lefts.at(i - 1),
                 qPrintable(QString(leftToRight.at(i)) + QStringLiteral(" before ") + leftToRight.at(i - 1)));
}

QTEST_MAIN(tst_ReportPdf)
#include "tst_report_pdf.moc"
