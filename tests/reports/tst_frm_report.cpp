// The preview window and the three print commands.
#include "reports/PageProbe.h"
#include "reports/ReportHelpers.h"

#include "common/DialogDriver.h"
#include "common/ProgressWatch.h"
#include "common/ScriptedShell.h"
#include "platform/db/DataError.h"
#include "platform/report/ReportPreview.h"
#include "platform/shell/LongWork.h"
#include "reports/PrintCommands.h"

#include <QFrame>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace PageProbe;

namespace {
// Pages in a PDF written by Qt: one page object each.
int pdfPages(const QString &path)
{
    // Works on the raw bytes of the file, so it sees just the page dictionaries that are stored
    // uncompressed.
    QFile f(path);
    // An unreadable or absent file gives -1, which matches no expected count, so the caller's
    // comparison fails with a telling number.
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = f.readAll();
    // The character after "/Page" is part of each pattern so that the page tree node, "/Type
    // /Pages", is not counted: a file with four pages and one tree node gives 4, not 5.
    return int(all.count("/Type /Page\n") + all.count("/Type /Page\r") + all.count("/Type /Page/")
               + all.count("/Type /Page>"));
}

// Left and top are millimetres and must be the exact place of the title box, since textAt()
// accepts a difference of only 1e-6.
QString firstPageTitle(TfrmReport *frm, qreal left, qreal top)
{
    const auto doc = frm->QRPreview1->document();
    // Without a report in the preview the answer is an empty string, so a test fails on the
    // comparison instead of crashing on a null document.
    if (!doc)
        return QString();
    const ReportPage page = doc->pages[0]; // decoded: the item lives as long as the page
    const ReportItem *it = textAt(page, left, top);
    // The text is copied out here because `it` points into the local `page` and dies with it.
    return it ? it->text : QString();
}

// Lets pending show, resize and layout events run before a test reads geometry. The second pass
// picks up events that the handling of the first ones posted.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The page number printed on each page of a PDF, page by page, read back with pdftotext.
QList<int> pdfPageNumbers(const QString &path)
{
    QProcess text;
    // The closing "-" makes pdftotext write to standard output, so no text file has to be read
    // back or removed.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    // A timeout or a failing exit code gives {-1}, which equals none of the expected page lists.
    if (!text.waitForFinished(60000) || text.exitCode() != 0)
        return {-1};
    // pdftotext ends every page with a form feed, so two pages "A\fB\f" split into "A", "B" and an
    // empty rest. Only that blank last piece is dropped; a blank page in the middle keeps its
    // place.
    QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.constLast().trimmed().isEmpty())
        pages.removeLast();
    // Spaces are allowed around the digits because the text extraction may put gaps between
    // separately placed characters.
    static const QRegularExpression number(QStringLiteral("第\\s*(\\d+)\\s*页"));
    QList<int> out;
    for (const QString &page : std::as_const(pages)) {
        const QRegularExpressionMatch m = number.match(page);
        // A page without a number adds 0 rather than nothing, so the list keeps one entry per page
        // and a missing number shows at its position.
        out.append(m.hasMatch() ? m.captured(1).toInt() : 0);
    }
    return out;
}

// Null both when no modal window is up and when the modal window is of another type.
QProgressDialog *progressDialog()
{
    return qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
}

// Documents folder of a fresh account for the length of a test.
struct FreshHome
{
    QTemporaryDir dir;
    // Members are initialised in this order before the constructor body runs, so the old values
    // are read before the environment is changed.
    QByteArray oldHome = qgetenv("HOME");
    QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    FreshHome()
    {
        // Qt derives the home folder from HOME and looks for the user's folder settings under
        // XDG_CONFIG_HOME. Both must point into the empty directory, or a relocated documents
        // folder of the real account would be used.
        qputenv("HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/.config")));
    }
    // The body runs before the members are destroyed, so the environment no longer points at the
    // temporary directory when that is deleted.
    ~FreshHome()
    {
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    // Builds the path only and creates nothing. An empty name gives the Documents folder itself,
    // which one test uses to make it.
    QString documents(const QString &name) const { return dir.filePath(QStringLiteral("Documents/") + name); }
};
} // namespace

// Every test follows the same path: put units into the database, call startReports(), run a print
// command, then look at the preview, at a written PDF or at what the scripted shell recorded.
// Units go in before startReports(), which opens the datasets the commands read. Tests with a
// _data function run once per row, each time on a new TestProgram.
class tst_FrmReport : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestProgram> fx;

private slots:
    // Runs once before all tests; a failure here stops the whole program instead of letting every
    // test fail for the same reason.
    void initTestCase()
    {
        // Positions and clipped texts depend on the font's measures, so another substitute face
        // would make the expected values meaningless. The call also installs the substitutions.
        QCOMPARE(songFace(), QStringLiteral("AR PL UMing CN"));
        // A machine without a printer, whatever this one has.
        qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
        // Without these tools the PDF helpers would return -1 or empty strings, which would look
        // like printing errors.
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty());
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty());
    }
    // Called before each test and each data row, so no row sees the units, printer choices or
    // messages of another.
    void init()
    {
        fx = std::make_unique<TestProgram>();
    }
    void cleanup()
    {
        // The timing is shared by the whole process and one test sets the refresh interval to 0.
        // Resetting it here works even when that test stopped at a failed check, because cleanup()
        // still runs.
        LongWork::setTiming(LongWork::kDialogDelayMs, LongWork::kRefreshMs);
        QVERIFY(!QApplication::overrideCursor());
        // The fixture's own windows must be gone before the checks below, or they would be counted
        // as left over.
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
    void printWithoutPrinterNamesANewFile();
    void printerChoicesOrderThePages_data();
    void printerChoicesOrderThePages();
    void printerDialogOffersEveryPage();
    void secondPrintClickIsIgnored();
    void layoutAndPrintingShowProgress();
    void cancelledLayoutKeepsThePreviousPages_data();
    void cancelledLayoutKeepsThePreviousPages();
    void wholePageLeavesNoScrollBar_data();
    void wholePageLeavesNoScrollBar();
    void printerSetupDialogDoesNotOfferToPrint();
    void buttonsDoNothingWithoutAReport();
    void sheetFailureClosesDatasets_data();
    void sheetFailureClosesDatasets();
};

// The left edges are pixels within the tool strip; top and size are the same for all buttons and
// are checked in the test. Mind the numbering: SpeedButton4 goes back a page and SpeedButton3 goes
// forward.
void tst_FrmReport::windowAndToolStrip_data()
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

void tst_FrmReport::windowAndToolStrip()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(int, left);
    QVERIFY(fx->startReports());
    // Must be declared before `frm`: locals are destroyed in reverse order, so the window leaves
    // its parent before the parent goes. The other way round the parent would delete an object on
    // the stack.
    QWidget owner;
    TfrmReport frm(&owner); // a window of its own, even with a parent
    // The global pointer follows the window built last, here the local one and no longer the one
    // held by the fixture.
    QCOMPARE(frmReport, &frm);
    QCOMPARE(frm.objectName(), QStringLiteral("frmReport"));
    QCOMPARE(frm.windowTitle(), QStringLiteral("打印预览"));
    QVERIFY(frm.isWindow());
    QVERIFY(!frm.isVisible());
    // font().family() returns the name that was asked for, not the substituted face, so this holds
    // although the text is drawn with the font checked in initTestCase().
    QCOMPARE(frm.font().family(), QStringLiteral("宋体"));
    QCOMPARE(frm.font().pointSize(), 9);
    frm.show();
    // The strip and the preview get their final geometry only when the show and resize events have
    // been handled.
    settle();
    QCOMPARE(frm.CoolBar1->objectName(), QStringLiteral("CoolBar1"));
    QCOMPARE(frm.CoolBar1->geometry(), QRect(0, 0, frm.width(), 57));
    QCOMPARE(frm.QRPreview1->objectName(), QStringLiteral("QRPreview1"));
    QCOMPARE(frm.QRPreview1->geometry().top(), 57);
    // QRect::bottom() is top + height - 1, so an area that reaches the lower edge of the window
    // ends at height() - 1.
    QCOMPARE(frm.QRPreview1->geometry().bottom(), frm.height() - 1);

    auto *b = frm.CoolBar1->findChild<QToolButton *>(name);
    QVERIFY(b);
    QCOMPARE(b->text(), caption);
    QCOMPARE(b->geometry(), QRect(left, 13, 73, 32));
    QVERIFY(b->autoRaise());
    // One button per data row: a button added to the strip without a row fails here.
    QCOMPARE(frm.findChildren<QToolButton *>().size(), 7);
}

// The places are millimetres on the page. Both sheets have their title at the same spot, so only
// the text tells them apart, and it is compared exactly, runs of spaces included.
void tst_FrmReport::commandsShowPreviewAndCloseDatasets_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<qreal>("titleLeft");
    QTest::addColumn<qreal>("titleTop");
    QTest::addColumn<QString>("title");
    QTest::newRow("单位一览表") << 0 << 11.11 << 15.61 << QStringLiteral("客  户  单  位  列  表");
    QTest::newRow("销售记录") << 1 << 10.79 << 12.65 << QStringLiteral("客 户 信 息 表");
    QTest::newRow("拜访记录") << 2 << 10.79 << 12.65 << QStringLiteral("客 户 拜 访  记 录 表");
}

void tst_FrmReport::commandsShowPreviewAndCloseDatasets()
{
    QFETCH(int, command);
    QFETCH(qreal, titleLeft);
    QFETCH(qreal, titleTop);
    QFETCH(QString, title);
    // Three units with different records: the first has a sale, the second a visit, the third
    // neither.
    const QList<qint64> ids = ReportHelpers::addUnits(*fx, 3);
    {
        SqlFile &db = fx->db();
        db.addSale(ids[0], QStringLiteral("打印机"));
        db.addVisit(ids[1], QStringLiteral("2024-01-02"));
    }
    QVERIFY(fx->startReports());
    ReportHelpers::runCommand(command);
    QVERIFY(fx->frm->isVisible());
    QVERIFY(fx->frm->windowState() & Qt::WindowMaximized);
    QCOMPARE(firstPageTitle(fx->frm.get(), titleLeft, titleTop), title);
    QCOMPARE(fx->frm->QRPreview1->pageNumber(), 1);
    // Tab1 was active before the command and has to stay so; the datasets opened for the sheets
    // are closed again.
    QVERIFY(fx->dm->Tab1->Active());
    QVERIFY(!fx->dm->Tab2->Active());
    QVERIFY(!fx->dm->Tab3->Active());
    QVERIFY(!fx->dm->Tab4->Active());
    // The list fits three units on one page. The sheets take one page per unit, also for units
    // without a sale or visit, hence 3.
    QCOMPARE(fx->frm->QRPreview1->pageCount(), command == 0 ? 1 : 3);

    // The datasets work as usual afterwards: the detail follows its master again.
    fx->dm->Tab2->Open();
    fx->dm->Tab4->Open();
    // Tab2 opens on the first unit, which has the one sale. After Next() it stands on the second
    // unit, which has a visit but no sale, so the count drops to 0.
    QCOMPARE(fx->dm->Tab4->RecordCount(), 1);
    fx->dm->Tab2->Next();
    QCOMPARE(fx->dm->Tab4->RecordCount(), 0);
}

void tst_FrmReport::unitListFollowsTheQueryFilterSheetsDoNot()
{
    SqlFile &db = fx->db();
    // Every third unit, i = 0, 3, ... 27, gets the prefix 甲. That makes 10 units that pass the
    // filter below and 20 that do not.
    for (int i = 0; i < 30; ++i)
        db.addUnit((i % 3 == 0 ? QStringLiteral("甲") : QStringLiteral("乙")) + QString::number(i));
    QVERIFY(fx->startReports());
    Dataset *tab1 = fx->dm->Tab1;
    tab1->SetFilter(QStringLiteral("单位名称 like '甲%'"));
    tab1->SetFiltered(true);
    // Any record but the first would do: the position has to differ from where a run through the
    // dataset would start or end.
    tab1->MoveTo(4);

    PrintCommands::printUnitList();
    auto doc = fx->frm->QRPreview1->document();
    QCOMPARE(doc->pageCount(), 1);
    // Rows are 7.9375 mm high, the first starts at 37.78 and its text sits 2.12 lower. Row index 9
    // is the tenth row, at 37.78 + 71.4375 + 2.12 = 111.3375, and holds the last filtered unit,
    // 甲27.
    QCOMPARE(textAt(doc->pages[0], 23.23, 37.78 + 7.9375 * 9 + 2.12)->text, QStringLiteral("甲27"));
    // No eleventh row: the units with the other prefix were left out and not just moved to the
    // end.
    QVERIFY(!textAt(doc->pages[0], 23.23, 37.78 + 7.9375 * 10 + 2.12));
    // The list stays on the unit it was on.
    QCOMPARE(tab1->RecNo(), 4);
    QVERIFY(!tab1->ControlsDisabled());

    PrintCommands::printVisitSheets();
    // All 30 units get a sheet although the filter would pass only 10, and the filter is still
    // switched on afterwards.
    QCOMPARE(fx->frm->QRPreview1->pageCount(), 30);
    QVERIFY(tab1->Filtered());

    tab1->SetFiltered(false);
    PrintCommands::printUnitList();
    // Without the filter the same command lists all 30 units, which need a second page.
    QCOMPARE(fx->frm->QRPreview1->pageCount(), 2);
}

void tst_FrmReport::pagingStaysWithinThePages()
{
    // Enough units for three list pages, so there is a first, a middle and a last page to step
    // through.
    ReportHelpers::addUnits(*fx, 45);
    QVERIFY(fx->startReports());
    PrintCommands::printUnitList();
    TfrmReport *frm = fx->frm.get();
    QCOMPARE(frm->QRPreview1->pageCount(), 3);
    QCOMPARE(frm->QRPreview1->pageNumber(), 1);
    // Calls the handler directly, while the loops below go through the buttons; both ways must
    // stop at the first page.
    frm->SpeedButton4Click();
    QCOMPARE(frm->QRPreview1->pageNumber(), 1);
    QList<int> seen;
    for (int i = 0; i < 5; ++i) {
        frm->SpeedButton3->click();
        seen.append(frm->QRPreview1->pageNumber());
    }
    // From page 1: one step to 2, one to 3, and three more clicks that change nothing.
    QCOMPARE(seen, (QList<int>{2, 3, 3, 3, 3}));
    seen.clear();
    for (int i = 0; i < 4; ++i) {
        frm->SpeedButton4->click();
        seen.append(frm->QRPreview1->pageNumber());
    }
    // From page 3 back to 2 and 1, where the remaining two clicks have no effect.
    QCOMPARE(seen, (QList<int>{2, 1, 1, 1}));

    // A new report starts at its first page.
    frm->SpeedButton3Click();
    PrintCommands::printUnitList();
    // The preview stood on page 2 before this command, so 1 can only come from the reset.
    QCOMPARE(frm->QRPreview1->pageNumber(), 1);
}

void tst_FrmReport::zoomFitsAreFixed()
{
    ReportHelpers::addUnits(*fx, 2);
    QVERIFY(fx->startReports());
    PrintCommands::printSalesSheets();
    TfrmReport *frm = fx->frm.get();
    settle();
    ReportPreview *pv = frm->QRPreview1;
    // A newly shown report is at 100 percent until one of the zoom buttons is used.
    QCOMPARE(pv->zoom(), 100.0);

    // Despite its caption 放大 this button does not enlarge step by step: it fits the page to the
    // visible width.
    frm->SpeedButton1->click();
    settle();
    const qreal width = pv->zoom();
    const QSize pageAtWidth = pv->widget()->size();
    // The page (with its margin) spans the visible width, no horizontal scrolling.
    QCOMPARE(pageAtWidth.width() <= pv->viewport()->width(), true);
    // Rounding to whole pixels may cost up to two of them, but the page must not be noticeably
    // narrower than the area.
    QVERIFY(pageAtWidth.width() >= pv->viewport()->width() - 2);
    frm->SpeedButton1->click();
    settle();
    // A second click gives the same zoom because the fit depends on the visible area and not on
    // the current zoom.
    QCOMPARE(pv->zoom(), width);
    QCOMPARE(pv->widget()->size(), pageAtWidth);

    // The counterpart, 缩小, fits the whole page, so width and height both have to lie within the
    // viewport.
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
    // Going from one fit to the other and back gives exactly the first value; no rounding error
    // piles up.
    QCOMPARE(pv->zoom(), width);
}

void tst_FrmReport::closeHidesAndNextCommandShowsNewReport()
{
    ReportHelpers::addUnits(*fx, 2);
    QVERIFY(fx->startReports());
    TfrmReport *frm = fx->frm.get();
    PrintCommands::printUnitList();
    QVERIFY(frm->isVisible());
    frm->SpeedButton5->click();
    QVERIFY(!frm->isVisible());
    // Closing only hides the window. The commands go on using the same object through this
    // pointer, so it must not be deleted or cleared.
    QCOMPARE(frmReport, frm);

    PrintCommands::printVisitSheets();
    QVERIFY(frm->isVisible());
    QCOMPARE(firstPageTitle(frm, 10.79, 12.65), QStringLiteral("客 户 拜 访  记 录 表"));
    // Compares the document itself, not its content: the preview shows the very pages the report
    // holds.
    QCOMPARE(frm->QRPreview1->document(), fx->visits->document());

    // Goes through the close event, as the window's close box does, and must leave the window just
    // as reusable as the button does.
    QVERIFY(frm->close()); // the close box
    QVERIFY(!frm->isVisible());
    PrintCommands::printSalesSheets();
    QVERIFY(frm->isVisible());
    QCOMPARE(firstPageTitle(frm, 10.79, 12.65), QStringLiteral("客 户 信 息 表"));
}

void tst_FrmReport::printSendsTheLaidOutPages()
{
    ReportHelpers::addUnits(*fx, 4);
    QVERIFY(fx->startReports());
    PrintCommands::printSalesSheets();
    // Connected after the layout, so the count starts at 0 and rises only if printing runs the
    // report again.
    int runs = 0;
    connect(fx->sales.get(), &Report::beforePrint, [&] { ++runs; });
    const auto doc = fx->frm->QRPreview1->document();

    // What the database holds now does not matter any more.
    fx->db().exec(QStringLiteral("DELETE FROM 单位信息"));
    const QString pdf = fx->env.dir() + QStringLiteral("/sheets.pdf");
    // Sets the file on the printer directly, which spares the test the set-up dialog.
    fx->frm->QRPreview1->printer()->setOutputFileName(pdf);
    fx->frm->SpeedButton6->click();
    // Four pages although the table is empty by now: they come from the document in the preview.
    QCOMPARE(pdfPages(pdf), 4);
    QCOMPARE(runs, 0);
    QCOMPARE(fx->frm->QRPreview1->document(), doc);
    // No message appears because the target file was set explicitly.
    QVERIFY(fx->shell.messages.isEmpty());
}

void tst_FrmReport::printerSetupAppliesToNextPrint()
{
    ReportHelpers::addUnits(*fx, 25);
    QVERIFY(fx->startReports());
    PrintCommands::printUnitList();
    QPrinter *printer = fx->frm->QRPreview1->printer();
    // Orientation and a single copy come from the report itself; the checks at the end show the
    // next report replacing both.
    QCOMPARE(printer->pageLayout().orientation(), QPageLayout::Landscape);
    QCOMPARE(printer->copyCount(), 1);

    const QString pdf = fx->env.dir() + QStringLiteral("/copies.pdf");
    // The scripted shell runs this hook in place of the dialog, so it plays the user's choices.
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
    // Showing another report discards the two copies and the landscape setting, so choices do not
    // leak from one report to the next.
    QCOMPARE(printer->copyCount(), 1);
    QCOMPARE(printer->pageLayout().orientation(), QPageLayout::Portrait);
}

// A PDF file chosen in the set-up for one report is not where the next report goes.
void tst_FrmReport::nextReportDoesNotPrintIntoTheLastFile()
{
    ReportHelpers::addUnits(*fx, 3);
    QVERIFY(fx->startReports());
    PrintCommands::printUnitList();
    // Remembered before any choice is made, because naming a PDF file also changes the output
    // format.
    const QPrinter::OutputFormat startFormat = fx->frm->QRPreview1->printer()->outputFormat();
    const QString list = fx->env.dir() + QStringLiteral("/list.pdf");
    fx->shell.printerHook = [&](QPrinter &p) { p.setOutputFileName(list); };
    fx->frm->SpeedButton7->click();
    fx->frm->SpeedButton6->click();
    QCOMPARE(pdfPages(list), 1);

    PrintCommands::printVisitSheets();
    QPrinter *printer = fx->frm->QRPreview1->printer();
    QString offered;
    // Only reads the name the dialog would start with and changes nothing.
    fx->shell.printerHook = [&](QPrinter &p) { offered = p.outputFileName(); };
    fx->frm->SpeedButton7->click();
    QCOMPARE(fx->shell.printerDialogs, 2);
    QVERIFY(offered != list);
    // Clearing the file name alone would not do: the format has to return to what it was before
    // the PDF was chosen.
    QCOMPARE(printer->outputFormat(), startFormat);
}

// No printer and no file chosen: the pages go to a PDF in the documents folder, which a
// fresh account does not have yet.
void tst_FrmReport::printWithoutPrinterOrFileMakesTheDocumentsFolder()
{
    ReportHelpers::addUnits(*fx, 2);
    QVERIFY(fx->startReports());
    PrintCommands::printVisitSheets();
    QPrinter *printer = fx->frm->QRPreview1->printer();
    // With no printer on the machine the format is PDF from the start, but the empty name shows
    // that no file has been chosen yet.
    QCOMPARE(printer->outputFormat(), QPrinter::PdfFormat);
    QCOMPARE(printer->outputFileName(), QString());

    // Set up only after the program has started, so it affects just the print below. The new home
    // has no Documents folder.
    FreshHome home;
    // Answers the message that announces the file; it has to be queued before the click that
    // brings it up.
    fx->shell.messageAnswers << QMessageBox::Ok;
    fx->frm->SpeedButton6->click();
    const QString file = home.documents(QStringLiteral("拜访记录.pdf"));
    QCOMPARE(pdfPages(file), 2);
    QCOMPARE(fx->shell.messageTexts(), QStringList{QStringLiteral("已输出到文件：") + file});
}

// Without a printer every 打印 writes a file of its own, says which, and the printer set-up
// proposes the file that 打印 would write.
void tst_FrmReport::printWithoutPrinterNamesANewFile()
{
    ReportHelpers::addUnits(*fx, 3);
    QVERIFY(fx->startReports());
    FreshHome home;
    // The folder must exist before a file can be put there by hand.
    QDir().mkpath(home.documents(QString()));
    const QString first = home.documents(QStringLiteral("单位一览表.pdf"));
    const QString second = home.documents(QStringLiteral("单位一览表 (2).pdf"));
    const QString third = home.documents(QStringLiteral("单位一览表 (3).pdf"));
    {
        // Takes the plain name, so printing has to move on to "(2)".
        QFile earlier(first); // from another day
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }

    PrintCommands::printUnitList();
    fx->shell.messageAnswers << QMessageBox::Ok << QMessageBox::Ok;
    fx->frm->SpeedButton6->click();
    QCOMPARE(fx->shell.messageTexts(), QStringList{QStringLiteral("已输出到文件：") + second});
    QCOMPARE(ReportHelpers::pdfInfo(second, QStringLiteral("Pages")), QStringLiteral("1"));
    QCOMPARE(ReportHelpers::pdfInfo(second, QStringLiteral("Title")), QStringLiteral("单位一览表"));
    QFile earlier(first);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    // The earlier file keeps its content: a taken name is passed over, never overwritten.
    QCOMPARE(earlier.readAll(), QByteArray("earlier"));

    QString offered;
    fx->shell.printerHook = [&](QPrinter &p) { offered = p.outputFileName(); };
    fx->frm->SpeedButton7->click();
    // Both the plain name and "(2)" are taken by now, so the set-up proposes "(3)", and accepting
    // it unchanged makes the next print use exactly that file.
    QCOMPARE(offered, third);
    fx->frm->SpeedButton6->click();
    QCOMPARE(fx->shell.messageTexts().last(), QStringLiteral("已输出到文件：") + third);
    QCOMPARE(ReportHelpers::pdfInfo(third, QStringLiteral("Pages")), QStringLiteral("1"));
    QCOMPARE(fx->shell.messages.last().icon, Shell::Icon::Information);

    // A file the user chose in the set-up is the user's: written there, without a word.
    const QString chosen = fx->env.dir() + QStringLiteral("/chosen.pdf");
    fx->shell.printerHook = [&](QPrinter &p) { p.setOutputFileName(chosen); };
    fx->frm->SpeedButton7->click();
    fx->frm->SpeedButton6->click();
    QCOMPARE(pdfPages(chosen), 1);
    // Still the two messages of the earlier prints; the one to the chosen file added none.
    QCOMPARE(fx->shell.messages.size(), 2);
}

// A `from` of 0 means no page range. `printed` is the resulting page sequence: range first, then
// order, then copies. Pages 2 to 3, last first, give 3, 2; two copies make that 3, 2, 3, 2 when
// collated and 3, 3, 2, 2 when not.
void tst_FrmReport::printerChoicesOrderThePages_data()
{
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("collate");
    QTest::addColumn<bool>("lastFirst");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("printed");
    QTest::newRow("as laid out") << 1 << true << false << 0 << 0 << QList<int>{1, 2, 3};
    QTest::newRow("two copies collated") << 2 << true << false << 0 << 0 << QList<int>{1, 2, 3, 1, 2, 3};
    QTest::newRow("two copies not collated") << 2 << false << false << 0 << 0 << QList<int>{1, 1, 2, 2, 3, 3};
    QTest::newRow("last page first") << 1 << true << true << 0 << 0 << QList<int>{3, 2, 1};
    QTest::newRow("pages 2 to 3") << 1 << true << false << 2 << 3 << QList<int>{2, 3};
    QTest::newRow("pages 2 to 3, last first, not collated")
        << 2 << false << true << 2 << 3 << QList<int>{3, 3, 2, 2};
    QTest::newRow("pages 2 to 3, last first, collated") << 2 << true << true << 2 << 3 << QList<int>{3, 2, 3, 2};
    // The document has three pages, so a range of 3 to 9 is cut down to page 3 instead of failing
    // or printing blanks.
    QTest::newRow("range past the end") << 1 << true << false << 3 << 9 << QList<int>{3};
}

// What is chosen in 打印设置 applies to the following 打印.
void tst_FrmReport::printerChoicesOrderThePages()
{
    QFETCH(int, copies);
    QFETCH(bool, collate);
    QFETCH(bool, lastFirst);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, printed);
    ReportHelpers::addUnits(*fx, 45);
    QVERIFY(fx->startReports());
    PrintCommands::printUnitList();
    const QString pdf = fx->env.dir() + QStringLiteral("/ordered.pdf");
    fx->shell.printerHook = [&](QPrinter &p) {
        // As the dialog sets them.
        p.setOutputFileName(pdf);
        p.setCopyCount(copies);
        p.setCollateCopies(collate);
        p.setPageOrder(lastFirst ? QPrinter::LastPageFirst : QPrinter::FirstPageFirst);
        // Rows without a range leave the printer at its default of all pages.
        if (from > 0) {
            p.setPrintRange(QPrinter::PageRange);
            p.setFromTo(from, to);
        }
    };
    fx->frm->SpeedButton7->click();
    // The shell has to be told the page count, since a real dialog limits its range boxes by it.
    QCOMPARE(fx->shell.printerPageCount, 3);
    fx->frm->SpeedButton6->click();
    // The numbers are read from the printed text, which shows the order of the pages and not just
    // how many there are.
    QCOMPARE(pdfPageNumbers(pdf), printed);

    // The next report starts from its own settings again.
    PrintCommands::printSalesSheets();
    QPrinter *p = fx->frm->QRPreview1->printer();
    QCOMPARE(p->pageOrder(), QPrinter::FirstPageFirst);
    QCOMPARE(p->printRange(), QPrinter::AllPages);
    // The range type and the stored ranges are separate settings of QPrinter, so both have to be
    // cleared.
    QVERIFY(p->pageRanges().isEmpty());
}

// The real dialog is told how many pages there are, past 9999 too, and its range and page
// order are printed.
void tst_FrmReport::printerDialogOffersEveryPage()
{
    // Counts from 1 to 10001 within one statement, which is far quicker than adding that many
    // units one by one. The sheets give a page per unit, so the document passes 9999 pages.
    fx->db().exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001) "
                             "INSERT INTO 单位信息(单位名称) SELECT '单位' || i FROM n"));
    QVERIFY(fx->startReports());
    PrintCommands::printSalesSheets();
    QCOMPARE(fx->frm->QRPreview1->pageCount(), 10001);

    FreshHome home;
    const QString pdf = home.documents(QStringLiteral("销售记录.pdf"));
    QString proposed;
    // Takes the scripted shell away so that the click opens the real dialog.
    Shell::setInstance(nullptr);
    int maxPage = 0;
    int toMaximum = 0;
    // Has to exist before the click: the dialog blocks the caller, so the callback must be waiting
    // for it.
    DialogDriver printDialog("QPrintDialog", [&](QWidget *w) {
        auto *dlg = static_cast<QPrintDialog *>(w);
        maxPage = dlg->maxPage();
        auto *fromBox = w->findChild<QSpinBox *>(QStringLiteral("from"));
        auto *toBox = w->findChild<QSpinBox *>(QStringLiteral("to"));
        auto *range = w->findChild<QAbstractButton *>(QStringLiteral("printRange"));
        auto *reverse = w->findChild<QAbstractButton *>(QStringLiteral("reverse"));
        // The controls are found by the object names inside Qt's dialog. If one is missing,
        // toMaximum stays 0 and the check below fails instead of a null pointer being used.
        if (fromBox && toBox && range && reverse) {
            toMaximum = toBox->maximum();
            range->click();
            // The upper end goes in first, so the range never has its start above its end while it
            // is being filled in.
            toBox->setValue(10001);
            fromBox->setValue(10000);
            reverse->setChecked(true);
        }
        proposed = dlg->printer()->outputFileName();
        dlg->accept();
    });
    fx->frm->SpeedButton7->click();
    // Put back before the first check, because a failing check leaves the function at once and
    // would skip it.
    Shell::setInstance(&fx->shell);
    QVERIFY2(printDialog.ran(), printDialog.why());
    QCOMPARE(maxPage, 10001);
    QCOMPARE(toMaximum, 10001);
    QCOMPARE(proposed, pdf);
    fx->shell.messageAnswers << QMessageBox::Ok;
    fx->frm->SpeedButton6->click();
    QCOMPARE(fx->shell.messageTexts(), QStringList{QStringLiteral("已输出到文件：") + pdf});
    QCOMPARE(ReportHelpers::pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("2"));
    // Range 10000 to 10001 in reverse: the last page comes out first.
    QCOMPARE(pdfPageNumbers(pdf), (QList<int>{10001, 10000}));
}

// Clicks on 打印 while the pages go out are dropped: one job, not two.
void tst_FrmReport::secondPrintClickIsIgnored()
{
    ReportHelpers::addUnits(*fx, 6);
    QVERIFY(fx->startReports());
    PrintCommands::printVisitSheets();
    const QString pdf = fx->env.dir() + QStringLiteral("/once.pdf");
    fx->frm->QRPreview1->printer()->setOutputFileName(pdf);
    // A refresh interval of 0 lets the print job handle events as often as it can, so the timer
    // below fires while pages are still going out.
    LongWork::setTiming(LongWork::kDialogDelayMs, 0);
    int during = 0;
    // Queued before the click that starts the job, and run from inside it. A failed QVERIFY here
    // leaves only the lambda, so `during` stays 0 and the check after the click reports it.
    QTimer::singleShot(0, [&] {
        QVERIFY(fx->frm->QRPreview1->isPrinting());
        QTest::mouseClick(fx->frm->SpeedButton6, Qt::LeftButton); // a person's click
        fx->frm->SpeedButton6->click();                           // and one that gets through
        fx->frm->SpeedButton6Click();
        ++during;
    });
    fx->frm->SpeedButton6->click();
    QCOMPARE(during, 1);
    // Gives any click that was merely postponed the chance to act before the result is read.
    settle();
    QCOMPARE(pdfPageNumbers(pdf), (QList<int>{1, 2, 3, 4, 5, 6}));
    QVERIFY(!fx->frm->QRPreview1->isPrinting());
    QVERIFY(fx->shell.messages.isEmpty());

    // Afterwards 打印 prints again.
    fx->frm->SpeedButton6->click();
    // The lock ends with the job: a later click prints all six pages again.
    QCOMPARE(ReportHelpers::pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("6"));
}

// The wait cursor at once and a modal dialog saying what and how far, with 取消: while laying out
// and while printing.
void tst_FrmReport::layoutAndPrintingShowProgress()
{
    ReportHelpers::addUnits(*fx, 5);
    QVERIFY(fx->startReports());
    {
        // The watch must be there before the command starts, since it collects what the dialog
        // shows during the run.
        ProgressWatch watch;
        PrintCommands::printSalesSheets();
        const ProgressWatch::Seen last = watch.last();
        // Pages and units are counted separately in the text; with one sheet per unit both reach
        // 5.
        QCOMPARE(last.text, QStringLiteral("正在排版“销售记录”：已排 5 页（5 / 5 个单位）……"));
        QCOMPARE(last.value, 5);
        QCOMPARE(last.maximum, 5);
        QVERIFY(last.cancel);
        QVERIFY(last.modal);
        // The busy cursor, not the plain wait cursor, because the user can still click 取消.
        QCOMPARE(last.cursor, Qt::BusyCursor);
        // The dialog has to be gone as soon as the command returns.
        QVERIFY(!progressDialog());
        QCOMPARE(fx->frm->QRPreview1->pageCount(), 5);
    }
    {
        ProgressWatch watch;
        fx->frm->QRPreview1->printer()->setOutputFileName(fx->env.dir() + QStringLiteral("/progress.pdf"));
        fx->frm->SpeedButton6->click();
        const ProgressWatch::Seen last = watch.last();
        QCOMPARE(last.text, QStringLiteral("正在打印“销售记录”：已送出 5 页，共 5 页……"));
        QCOMPARE(last.maximum, 5);
        QVERIFY(last.cancel);
        QCOMPARE(last.cursor, Qt::BusyCursor); // 取消 can be clicked
    }
    QVERIFY(!QApplication::overrideCursor());
}

void tst_FrmReport::cancelledLayoutKeepsThePreviousPages_data()
{
    QTest::addColumn<bool>("previewShown");
    QTest::newRow("preview shown") << true;
    QTest::newRow("preview closed") << false;
}

// 取消 stops the layout: the preview keeps what it had, the report its last pages, and the
// datasets are closed as after any sheet.
void tst_FrmReport::cancelledLayoutKeepsThePreviousPages()
{
    // The list and the visit sheets are laid out beforehand, and the list once more, so that both
    // reports have pages to keep and the preview shows a different report from the one that gets
    // cancelled.
    QFETCH(bool, previewShown);
    const QList<qint64> ids = ReportHelpers::addUnits(*fx, 30);
    QVERIFY(fx->startReports());
    PrintCommands::printUnitList();
    PrintCommands::printVisitSheets();
    const auto visits = fx->visits->document();
    PrintCommands::printUnitList();
    const auto list = fx->list->document();
    QCOMPARE(fx->frm->QRPreview1->document(), list);
    if (!previewShown)
        fx->frm->SpeedButton5->click();

    {
        // Halfway through the units.
        ProgressWatch watch([](const ProgressWatch::Seen &s) { return s.value >= 15; });
        PrintCommands::printVisitSheets();
        // Makes sure the run was really stopped; a layout that finished first would prove nothing.
        QVERIFY(watch.cancelled);
        QVERIFY(watch.last().text.startsWith(QStringLiteral("正在排版“拜访记录”")));
    }
    // The same document objects as before: half-finished pages replaced neither the report's
    // result nor the preview's.
    QCOMPARE(fx->visits->document(), visits);
    QCOMPARE(fx->frm->QRPreview1->document(), list);
    // A cancelled run must not bring a closed preview back, nor hide an open one.
    QCOMPARE(fx->frm->isVisible(), previewShown);
    QVERIFY(!fx->dm->Tab2->Active());
    QVERIFY(!fx->dm->Tab3->Active());
    QVERIFY(fx->dm->Tab1->Active());

    // The next run goes through.
    PrintCommands::printVisitSheets();
    QVERIFY(fx->frm->isVisible());
    // One sheet for each of the 30 units, so nothing of the cancelled run is missing or doubled.
    QCOMPARE(fx->frm->QRPreview1->pageCount(), ids.size());
}

void tst_FrmReport::wholePageLeavesNoScrollBar_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QSize>("window");
    // Wide, square and odd sizes, so that sometimes the width and sometimes the height limits the
    // fit and the rounding falls differently.
    const QList<QSize> sizes{{1024, 768}, {1280, 1024}, {1366, 768}, {1600, 900}, {1920, 1080},
                             {800, 600},  {1000, 1000}, {1250, 830}, {1311, 977}, {1500, 1200}};
    for (const QSize &sz : sizes) {
        const QByteArray size = QByteArray::number(sz.width()) + 'x' + QByteArray::number(sz.height());
        // Command 1 gives upright sheets and command 0 the landscape list, so each size is tried
        // with both page shapes.
        QTest::newRow("portrait " + size) << 1 << sz;
        QTest::newRow("landscape " + size) << 0 << sz;
    }
}

void tst_FrmReport::wholePageLeavesNoScrollBar()
{
    QFETCH(int, command);
    QFETCH(QSize, window);
    ReportHelpers::addUnits(*fx, 2);
    QVERIFY(fx->startReports());
    ReportHelpers::runCommand(command);
    TfrmReport *frm = fx->frm.get();
    // The command shows the window maximised; it has to return to the normal state before a chosen
    // size can take hold.
    frm->showNormal();
    frm->resize(window);
    settle();
    frm->SpeedButton2->click();
    settle();
    ReportPreview *pv = frm->QRPreview1;
    // On failure the scroll bar's maximum is printed, which is the number of pixels the page is
    // too large.
    QVERIFY2(!pv->verticalScrollBar()->isVisible(), qPrintable(QString::number(pv->verticalScrollBar()->maximum())));
    QVERIFY2(!pv->horizontalScrollBar()->isVisible(),
             qPrintable(QString::number(pv->horizontalScrollBar()->maximum())));
    // And the page still fills the area in one direction, to the pixel.
    const QSize page = pv->widget()->size();
    const QSize area = pv->viewport()->size();
    // Exact equality in one direction keeps the fit from avoiding scroll bars by simply making the
    // page too small.
    QVERIFY2(page.width() == area.width() || page.height() == area.height(),
             qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(page.width()).arg(page.height()).arg(area.width()).arg(area.height())));
}

// The real set-up dialog: named for what it does, confirmed with 确定 rather than 打印.
void tst_FrmReport::printerSetupDialogDoesNotOfferToPrint()
{
    QVERIFY(fx->startReports());
    // No units were added: even an empty list gives the preview a report, which the set-up button
    // needs.
    PrintCommands::printUnitList();
    Shell::setInstance(nullptr);
    QString title;
    QStringList buttons;
    DialogDriver printDialog("QPrintDialog", [&](QWidget *w) {
        title = w->windowTitle();
        for (QPushButton *b : w->findChildren<QPushButton *>()) {
            // The dialog may hold buttons it does not show, and those are of no concern to the
            // user.
            if (b->isVisible())
                buttons.append(b->text());
        }
        // Cancels the dialog so that the click can return.
        static_cast<QDialog *>(w)->reject();
    });
    fx->frm->SpeedButton7->click();
    Shell::setInstance(&fx->shell);
    QVERIFY2(printDialog.ran(), printDialog.why());
    QCOMPARE(title, QStringLiteral("打印设置"));
    QVERIFY2(buttons.contains(QStringLiteral("确定")), qPrintable(buttons.join(QLatin1Char(','))));
    // Rules out Qt's default caption both in English and in its Chinese translation.
    QVERIFY2(!buttons.contains(QStringLiteral("&Print")) && !buttons.contains(QStringLiteral("打印(&P)")),
             qPrintable(buttons.join(QLatin1Char(','))));
}

void tst_FrmReport::buttonsDoNothingWithoutAReport()
{
    QVERIFY(fx->startReports());
    TfrmReport *frm = fx->frm.get();
    frm->show();
    // All buttons except 关闭, which works without a report and is tried at the end.
    for (QToolButton *b : {frm->SpeedButton1, frm->SpeedButton2, frm->SpeedButton3, frm->SpeedButton4,
                           frm->SpeedButton6, frm->SpeedButton7})
        b->click();
    // Page number and zoom have their starting values even while there is no document.
    QCOMPARE(frm->QRPreview1->pageNumber(), 1);
    QCOMPARE(frm->QRPreview1->zoom(), 100.0);
    QCOMPARE(fx->shell.printerDialogs, 0);
    QVERIFY(fx->shell.messages.isEmpty());
    QVERIFY(frm->isVisible());
    frm->SpeedButton5->click();
    QVERIFY(!frm->isVisible());
}

// With duringRun false the table is already missing when the command opens its datasets; with true
// it disappears once the report has begun.
void tst_FrmReport::sheetFailureClosesDatasets_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("duringRun");
    QTest::newRow("销售记录, opening") << 1 << false;
    QTest::newRow("销售记录, laying out") << 1 << true;
    QTest::newRow("拜访记录, opening") << 2 << false;
    QTest::newRow("拜访记录, laying out") << 2 << true;
}

void tst_FrmReport::sheetFailureClosesDatasets()
{
    QFETCH(int, command);
    QFETCH(bool, duringRun);
    ReportHelpers::addUnits(*fx, 3);
    QVERIFY(fx->startReports());
    const QString table = command == 1 ? QStringLiteral("销售记录") : QStringLiteral("拜访记录");
    // Renaming the table makes the next statement that reads it fail, a real database error
    // without any test hook.
    const QString breakIt = QStringLiteral("ALTER TABLE %1 RENAME TO 别处").arg(table);
    // The cast gives both branches of the conditional the common base type; the two report classes
    // are otherwise unrelated pointers.
    Report *report = command == 1 ? static_cast<Report *>(fx->sales.get()) : fx->visits.get();
    if (duringRun)
        connect(report, &Report::beforePrint, [&] { fx->db().exec(breakIt); });
    else
        fx->db().exec(breakIt);

    // The error must reach the caller, and the datasets must be closed on the way out as after a
    // successful run.
    QVERIFY_THROWS_EXCEPTION(DataError, ReportHelpers::runCommand(command));
    QVERIFY(!fx->dm->Tab2->Active());
    QVERIFY(!fx->dm->Tab3->Active());
    QVERIFY(!fx->dm->Tab4->Active());
    // Tab1 was open before the command and survives the failure, so the unit list stays usable.
    QVERIFY(fx->dm->Tab1->Active());
}

// Creates the QApplication the windows need and runs the slots. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_FrmReport)
#include "tst_frm_report.moc"
