// The preview window and the three print commands.
#include "reports/PageProbe.h"
#include "reports/ReportHelpers.h"

#include "common/DialogDriver.h"
#include "common/ScriptedShell.h"
#include "platform/db/DataError.h"
#include "platform/report/ReportPreview.h"
#include "reports/PrintCommands.h"

#include <QFrame>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace PageProbe;

namespace {
// Pages in a PDF written by Qt: one page object each.
int pdfPages(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = f.readAll();
    return int(all.count("/Type /Page\n") + all.count("/Type /Page\r") + all.count("/Type /Page/")
               + all.count("/Type /Page>"));
}

QString firstPageTitle(TfrmReport *frm, qreal left, qreal top)
{
    const auto doc = frm->QRPreview1->document();
    if (!doc)
        return QString();
    const ReportItem *it = textAt(doc->pages[0], left, top);
    return it ? it->text : QString();
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
} // namespace

class TestFrmReport : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestProgram> fx;

private slots:
    void initTestCase() { QCOMPARE(songFace(), QStringLiteral("AR PL UMing CN")); }
    void init()
    {
        fx = std::make_unique<TestProgram>();
    }
    void cleanup()
    {
        fx.reset();
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY2(noTopLevelLeft(), leftOver());
    }

    void windowAndToolStrip_data();
    void windowAndToolStrip();
    void commandsShowPreviewAndCloseDatasets_data();
    void commandsShowPreviewAndCloseDatasets();
    void unitListFollowsTheQueryFilterSheetsDoNot();
    void pagingStaysWithinThePages();
    void zoomFitsAreFixed();
    void closeHidesAndNextCommandShowsNewReport();
    void printSendsTheLaidOutPages();
    void printerSetupAppliesToNextPrint();
    void nextReportDoesNotPrintIntoTheLastFile();
    void printWithoutPrinterOrFileMakesTheDocumentsFolder();
    void printerSetupDialogDoesNotOfferToPrint();
    void buttonsDoNothingWithoutAReport();
    void sheetFailureClosesDatasets_data();
    void sheetFailureClosesDatasets();
};

void TestFrmReport::windowAndToolStrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("left");
    QTest::newRow("放大") << QStringLiteral("SpeedButton1") << QStringLiteral("放大") << 48;
    QTest::newRow("缩小") << QStringLiteral("SpeedButton2") << QStringLiteral("缩小") << 130;
    QTest::newRow("上一页") << QStringLiteral("SpeedButton4") << QStringLiteral("上一页") << 216;
    QTest::newRow("下一页") << QStringLiteral("SpeedButton3") << QStringLiteral("下一页") << 298;
    QTest::newRow("打印设置") << QStringLiteral("SpeedButton7") << QStringLiteral("打印设置") << 448;
    QTest::newRow("打印") << QStringLiteral("SpeedButton6") << QStringLiteral("打印") << 528;
    QTest::newRow("关闭") << QStringLiteral("SpeedButton5") << QStringLiteral("关闭") << 618;
}

void TestFrmReport::windowAndToolStrip()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(int, left);
    QVERIFY(fx->startReports());
    QWidget owner;
    TfrmReport frm(&owner); // a window of its own, even with a parent
    QCOMPARE(frmReport, &frm);
    QCOMPARE(frm.objectName(), QStringLiteral("frmReport"));
    QCOMPARE(frm.windowTitle(), QStringLiteral("打印预览"));
    QVERIFY(frm.isWindow());
    QVERIFY(!frm.isVisible());
    QCOMPARE(frm.font().family(), QStringLiteral("宋体"));
    QCOMPARE(frm.font().pointSize(), 9);
    frm.show();
    settle();
    QCOMPARE(frm.CoolBar1->objectName(), QStringLiteral("CoolBar1"));
    QCOMPARE(frm.CoolBar1->geometry(), QRect(0, 0, frm.width(), 57));
    QCOMPARE(frm.QRPreview1->objectName(), QStringLiteral("QRPreview1"));
    QCOMPARE(frm.QRPreview1->geometry().top(), 57);
    QCOMPARE(frm.QRPreview1->geometry().bottom(), frm.height() - 1);

    auto *b = frm.CoolBar1->findChild<QToolButton *>(name);
    QVERIFY(b);
    QCOMPARE(b->text(), caption);
    QCOMPARE(b->geometry(), QRect(left, 13, 73, 32));
    QVERIFY(b->autoRaise());
    QCOMPARE(frm.findChildren<QToolButton *>().size(), 7);
}

void TestFrmReport::commandsShowPreviewAndCloseDatasets_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<qreal>("titleLeft");
    QTest::addColumn<qreal>("titleTop");
    QTest::addColumn<QString>("title");
    QTest::newRow("单位一览表") << 0 << 11.11 << 15.61 << QStringLiteral("客  户  单  位  列  表");
    QTest::newRow("销售记录") << 1 << 10.79 << 12.65 << QStringLiteral("客 户 信 息 表");
    QTest::newRow("拜访记录") << 2 << 10.79 << 12.65 << QStringLiteral("客 户 拜 访  记 录 表");
}

void TestFrmReport::commandsShowPreviewAndCloseDatasets()
{
    QFETCH(int, command);
    QFETCH(qreal, titleLeft);
    QFETCH(qreal, titleTop);
    QFETCH(QString, title);
    const QList<qint64> ids = ReportHelpers::addUnits(*fx, 3);
    {
        SqlFile db(fx->env.dbPath());
        db.addSale(ids[0], QStringLiteral("打印机"));
        db.addVisit(ids[1], QStringLiteral("2024-01-02"));
    }
    QVERIFY(fx->startReports());
    ReportHelpers::runCommand(command);
    QVERIFY(fx->frm->isVisible());
    QVERIFY(fx->frm->windowState() & Qt::WindowMaximized);
    QCOMPARE(firstPageTitle(fx->frm.get(), titleLeft, titleTop), title);
    QCOMPARE(fx->frm->QRPreview1->pageNumber(), 1);
    QVERIFY(fx->dm->Tab1->Active());
    QVERIFY(!fx->dm->Tab2->Active());
    QVERIFY(!fx->dm->Tab3->Active());
    QVERIFY(!fx->dm->Tab4->Active());
    QCOMPARE(fx->frm->QRPreview1->pageCount(), command == 0 ? 1 : 3);

    // The datasets work as usual afterwards: the detail follows its master again.
    fx->dm->Tab2->Open();
    fx->dm->Tab4->Open();
    QCOMPARE(fx->dm->Tab4->RecordCount(), 1);
    fx->dm->Tab2->Next();
    QCOMPARE(fx->dm->Tab4->RecordCount(), 0);
}

void TestFrmReport::unitListFollowsTheQueryFilterSheetsDoNot()
{
    SqlFile db(fx->env.dbPath());
    for (int i = 0; i < 30; ++i)
        db.addUnit((i % 3 == 0 ? QStringLiteral("甲") : QStringLiteral("乙")) + QString::number(i));
    QVERIFY(fx->startReports());
    Dataset *tab1 = fx->dm->Tab1;
    tab1->SetFilter(QStringLiteral("单位名称 like '甲%'"));
    tab1->SetFiltered(true);
    tab1->MoveTo(4);

    PrintCommands::printUnitList();
    auto doc = fx->frm->QRPreview1->document();
    QCOMPARE(doc->pageCount(), 1);
    QCOMPARE(textAt(doc->pages[0], 23.23, 37.78 + 7.9375 * 9 + 2.12)->text, QStringLiteral("甲27"));
    QVERIFY(!textAt(doc->pages[0], 23.23, 37.78 + 7.9375 * 10 + 2.12));
    // The list stays on the unit it was on.
    QCOMPARE(tab1->RecNo(), 4);
    QVERIFY(!tab1->ControlsDisabled());

    PrintCommands::printVisitSheets();
    QCOMPARE(fx->frm->QRPreview1->pageCount(), 30);
    QVERIFY(tab1->Filtered());

    tab1->SetFiltered(false);
    PrintCommands::printUnitList();
    QCOMPARE(fx->frm->QRPreview1->pageCount(), 2);
}

void TestFrmReport::pagingStaysWithinThePages()
{
    ReportHelpers::addUnits(*fx, 45);
    QVERIFY(fx->startReports());
    PrintCommands::printUnitList();
    TfrmReport *frm = fx->frm.get();
    QCOMPARE(frm->QRPreview1->pageCount(), 3);
    QCOMPARE(frm->QRPreview1->pageNumber(), 1);
    frm->SpeedButton4Click();
    QCOMPARE(frm->QRPreview1->pageNumber(), 1);
    QList<int> seen;
    for (int i = 0; i < 5; ++i) {
        frm->SpeedButton3->click();
        seen.append(frm->QRPreview1->pageNumber());
    }
    QCOMPARE(seen, (QList<int>{2, 3, 3, 3, 3}));
    seen.clear();
    for (int i = 0; i < 4; ++i) {
        frm->SpeedButton4->click();
        seen.append(frm->QRPreview1->pageNumber());
    }
    QCOMPARE(seen, (QList<int>{2, 1, 1, 1}));

    // A new report starts at its first page.
    frm->SpeedButton3Click();
    PrintCommands::printUnitList();
    QCOMPARE(frm->QRPreview1->pageNumber(), 1);
}

void TestFrmReport::zoomFitsAreFixed()
{
    ReportHelpers::addUnits(*fx, 2);
    QVERIFY(fx->startReports());
    PrintCommands::printSalesSheets();
    TfrmReport *frm = fx->frm.get();
    settle();
    ReportPreview *pv = frm->QRPreview1;
    QCOMPARE(pv->zoom(), 100.0);

    frm->SpeedButton1->click();
    settle();
    const qreal width = pv->zoom();
    const QSize pageAtWidth = pv->widget()->size();
    // The page (with its margin) spans the visible width, no horizontal scrolling.
    QCOMPARE(pageAtWidth.width() <= pv->viewport()->width(), true);
    QVERIFY(pageAtWidth.width() >= pv->viewport()->width() - 2);
    frm->SpeedButton1->click();
    settle();
    QCOMPARE(pv->zoom(), width);
    QCOMPARE(pv->widget()->size(), pageAtWidth);

    frm->SpeedButton2->click();
    settle();
    const qreal whole = pv->zoom();
    QVERIFY(whole < width);
    QVERIFY(pv->widget()->width() <= pv->viewport()->width());
    QVERIFY(pv->widget()->height() <= pv->viewport()->height());
    frm->SpeedButton2->click();
    settle();
    QCOMPARE(pv->zoom(), whole);
    frm->SpeedButton1->click();
    settle();
    QCOMPARE(pv->zoom(), width);
}

void TestFrmReport::closeHidesAndNextCommandShowsNewReport()
{
    ReportHelpers::addUnits(*fx, 2);
    QVERIFY(fx->startReports());
    TfrmReport *frm = fx->frm.get();
    PrintCommands::printUnitList();
    QVERIFY(frm->isVisible());
    frm->SpeedButton5->click();
    QVERIFY(!frm->isVisible());
    QCOMPARE(frmReport, frm);

    PrintCommands::printVisitSheets();
    QVERIFY(frm->isVisible());
    QCOMPARE(firstPageTitle(frm, 10.79, 12.65), QStringLiteral("客 户 拜 访  记 录 表"));
    QCOMPARE(frm->QRPreview1->document(), fx->visits->document());

    QVERIFY(frm->close()); // the close box
    QVERIFY(!frm->isVisible());
    PrintCommands::printSalesSheets();
    QVERIFY(frm->isVisible());
    QCOMPARE(firstPageTitle(frm, 10.79, 12.65), QStringLiteral("客 户 信 息 表"));
}

void TestFrmReport::printSendsTheLaidOutPages()
{
    ReportHelpers::addUnits(*fx, 4);
    QVERIFY(fx->startReports());
    PrintCommands::printSalesSheets();
    int runs = 0;
    connect(fx->sales.get(), &Report::beforePrint, [&] { ++runs; });
    const auto doc = fx->frm->QRPreview1->document();

    // What the database holds now does not matter any more.
    SqlFile(fx->env.dbPath()).exec(QStringLiteral("DELETE FROM 单位信息"));
    const QString pdf = fx->env.dir() + QStringLiteral("/sheets.pdf");
    fx->frm->QRPreview1->printer()->setOutputFileName(pdf);
    fx->frm->SpeedButton6->click();
    QCOMPARE(pdfPages(pdf), 4);
    QCOMPARE(runs, 0);
    QCOMPARE(fx->frm->QRPreview1->document(), doc);
    QVERIFY(fx->shell.messages.isEmpty());
}

void TestFrmReport::printerSetupAppliesToNextPrint()
{
    ReportHelpers::addUnits(*fx, 25);
    QVERIFY(fx->startReports());
    PrintCommands::printUnitList();
    QPrinter *printer = fx->frm->QRPreview1->printer();
    QCOMPARE(printer->pageLayout().orientation(), QPageLayout::Landscape);
    QCOMPARE(printer->copyCount(), 1);

    const QString pdf = fx->env.dir() + QStringLiteral("/copies.pdf");
    fx->shell.printerHook = [&](QPrinter &p) {
        p.setOutputFileName(pdf);
        p.setCopyCount(2);
    };
    fx->frm->SpeedButton7->click();
    QCOMPARE(fx->shell.printerDialogs, 1);
    fx->frm->SpeedButton6->click();
    QCOMPARE(pdfPages(pdf), 4); // two pages, twice

    // A cancelled dialog leaves the choices as they were.
    fx->shell.printerAccept = false;
    fx->shell.printerHook = nullptr;
    fx->frm->SpeedButton7Click();
    QCOMPARE(printer->copyCount(), 2);

    // The next report comes with its own settings again.
    PrintCommands::printSalesSheets();
    QCOMPARE(printer->copyCount(), 1);
    QCOMPARE(printer->pageLayout().orientation(), QPageLayout::Portrait);
}

// A PDF file chosen in the set-up for one report is not where the next report goes.
void TestFrmReport::nextReportDoesNotPrintIntoTheLastFile()
{
    ReportHelpers::addUnits(*fx, 3);
    QVERIFY(fx->startReports());
    PrintCommands::printUnitList();
    const QPrinter::OutputFormat startFormat = fx->frm->QRPreview1->printer()->outputFormat();
    const QString list = fx->env.dir() + QStringLiteral("/list.pdf");
    fx->shell.printerHook = [&](QPrinter &p) { p.setOutputFileName(list); };
    fx->frm->SpeedButton7->click();
    fx->frm->SpeedButton6->click();
    QCOMPARE(pdfPages(list), 1);

    PrintCommands::printVisitSheets();
    QPrinter *printer = fx->frm->QRPreview1->printer();
    QString offered;
    fx->shell.printerHook = [&](QPrinter &p) { offered = p.outputFileName(); };
    fx->frm->SpeedButton7->click();
    QCOMPARE(fx->shell.printerDialogs, 2);
    QVERIFY(offered != list);
    QCOMPARE(printer->outputFormat(), startFormat);
}

// No printer and no file chosen: the pages go to a PDF in the documents folder, which a
// fresh account does not have yet.
void TestFrmReport::printWithoutPrinterOrFileMakesTheDocumentsFolder()
{
    ReportHelpers::addUnits(*fx, 2);
    QVERIFY(fx->startReports());
    PrintCommands::printVisitSheets();
    QPrinter *printer = fx->frm->QRPreview1->printer();
    if (printer->outputFormat() != QPrinter::PdfFormat || !printer->outputFileName().isEmpty())
        QSKIP("a real printer is installed here");

    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    fx->frm->SpeedButton6->click();
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);

    QVERIFY(fx->shell.messages.isEmpty());
    QCOMPARE(pdfPages(home.filePath(QStringLiteral("Documents/拜访记录.pdf"))), 2);
}

// The real set-up dialog: named for what it does, confirmed with 确定 rather than 打印.
void TestFrmReport::printerSetupDialogDoesNotOfferToPrint()
{
    QVERIFY(fx->startReports());
    PrintCommands::printUnitList();
    Shell::setInstance(nullptr);
    QString title;
    QStringList buttons;
    DialogDriver printDialog("QPrintDialog", [&](QWidget *w) {
        title = w->windowTitle();
        for (QPushButton *b : w->findChildren<QPushButton *>()) {
            if (b->isVisible())
                buttons.append(b->text());
        }
        static_cast<QDialog *>(w)->reject();
    });
    fx->frm->SpeedButton7->click();
    Shell::setInstance(&fx->shell);
    QVERIFY2(printDialog.ran(), printDialog.why());
    QCOMPARE(title, QStringLiteral("打印设置"));
    QVERIFY2(buttons.contains(QStringLiteral("确定")), qPrintable(buttons.join(QLatin1Char(','))));
    QVERIFY2(!buttons.contains(QStringLiteral("&Print")) && !buttons.contains(QStringLiteral("打印(&P)")),
             qPrintable(buttons.join(QLatin1Char(','))));
}

void TestFrmReport::buttonsDoNothingWithoutAReport()
{
    QVERIFY(fx->startReports());
    TfrmReport *frm = fx->frm.get();
    frm->show();
    for (QToolButton *b : {frm->SpeedButton1, frm->SpeedButton2, frm->SpeedButton3, frm->SpeedButton4,
                           frm->SpeedButton6, frm->SpeedButton7})
        b->click();
    QCOMPARE(frm->QRPreview1->pageNumber(), 1);
    QCOMPARE(frm->QRPreview1->zoom(), 100.0);
    QCOMPARE(fx->shell.printerDialogs, 0);
    QVERIFY(fx->shell.messages.isEmpty());
    QVERIFY(frm->isVisible());
    frm->SpeedButton5->click();
    QVERIFY(!frm->isVisible());
}

void TestFrmReport::sheetFailureClosesDatasets_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("duringRun");
    QTest::newRow("销售记录, opening") << 1 << false;
    QTest::newRow("销售记录, laying out") << 1 << true;
    QTest::newRow("拜访记录, opening") << 2 << false;
    QTest::newRow("拜访记录, laying out") << 2 << true;
}

void TestFrmReport::sheetFailureClosesDatasets()
{
    QFETCH(int, command);
    QFETCH(bool, duringRun);
    ReportHelpers::addUnits(*fx, 3);
    QVERIFY(fx->startReports());
    const QString table = command == 1 ? QStringLiteral("销售记录") : QStringLiteral("拜访记录");
    const QString breakIt = QStringLiteral("ALTER TABLE %1 RENAME TO 别处").arg(table);
    Report *report = command == 1 ? static_cast<Report *>(fx->sales.get()) : fx->visits.get();
    if (duringRun)
        connect(report, &Report::beforePrint, [&] { SqlFile(fx->env.dbPath()).exec(breakIt); });
    else
        SqlFile(fx->env.dbPath()).exec(breakIt);

    QVERIFY_THROWS_EXCEPTION(DataError, ReportHelpers::runCommand(command));
    QVERIFY(!fx->dm->Tab2->Active());
    QVERIFY(!fx->dm->Tab3->Active());
    QVERIFY(!fx->dm->Tab4->Active());
    QVERIFY(fx->dm->Tab1->Active());
}

QTEST_MAIN(TestFrmReport)
#include "tst_frm_report.moc"
