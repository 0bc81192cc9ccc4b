// Printing that stops half-way, by 取消 or by the program being killed: nothing is left under
// the chosen PDF file's name (an earlier file there stays as it was), and the next print works.
// A child process (this binary again) prints and stops itself at a page; the test kills it.
#include "common/ProgressWatch.h"
#include "reports/PageProbe.h"
#include "reports/ReportHelpers.h"

#include "platform/report/ReportPreview.h"

#include <QDir>
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kUnits = 12; // a sales sheet a unit, one page each

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder the PDF goes to, holding an earlier file of that name if one is given.
bool prepareFolder(const QString &dir, const QString &earlier)
{
    if (!QDir().mkpath(dir))
        return false;
    QFile f(earlier);
    return earlier.isEmpty() || (f.open(QIODevice::WriteOnly) && f.write("earlier") == 7);
}

// Every file in the folder, hidden ones too.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// --child <pdf> <page to stop at>: prints the sales sheets of kUnits units to <pdf> and,
// once that many pages have gone out, says so and waits to be killed.
int childMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString pdf = args.value(2);
    const int stopAt = args.value(3).toInt();
    TestProgram fx;
    ReportHelpers::addUnits(fx, kUnits);
    if (!fx.startReports())
        return 2;
    PrintCommands::printSalesSheets();
    fx.frm->QRPreview1->printer()->setOutputFileName(pdf);
    LongWork::setTiming(0, 0);
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [stopAt] {
        auto *d = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (d && d->value() >= stopAt) {
            say("stopped " + QByteArray::number(d->value()));
            for (;;)
                ::pause();
        }
    });
    watch.start();
    say("started");
    fx.frm->SpeedButton6Click();
    say("done");
    return 0;
}

} // namespace

class tst_ReportPrintStop : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestProgram> fx;

private slots:
    void init() { fx = std::make_unique<TestProgram>(); }
    void cleanup()
    {
        fx.reset();
        QVERIFY2(noTopLevelLeft(), leftOver());
    }

    void cancelStopsAtTheNextPage_data();
    void cancelStopsAtTheNextPage();
    void killedPrintLeavesNoFile_data();
    void killedPrintLeavesNoFile();
};

void tst_ReportPrintStop::cancelStopsAtTheNextPage_data()
{
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<bool>("earlierFile");
    QTest::newRow("after the first page") << 1 << false;
    QTest::newRow("half-way") << 6 << false;
    QTest::newRow("half-way, over an earlier file") << 6 << true;
    QTest::newRow("at the last page, over an earlier file") << kUnits << true;
}

void tst_ReportPrintStop::cancelStopsAtTheNextPage()
{
    QFETCH(int, cancelAt);
    QFETCH(bool, earlierFile);
    ReportHelpers::addUnits(*fx, kUnits);
    QVERIFY(fx->startReports());
    PrintCommands::printSalesSheets();
    QCOMPARE(fx->frm->QRPreview1->pageCount(), kUnits);

    const QString dir = fx->env.dir() + QStringLiteral("/out");
    const QString pdf = dir + QStringLiteral("/销售记录.pdf");
    QVERIFY(prepareFolder(dir, earlierFile ? pdf : QString()));
    fx->frm->QRPreview1->printer()->setOutputFileName(pdf);
    int highest = 0;
    {
        ProgressWatch watch([cancelAt](const ProgressWatch::Seen &s) {
            return s.text.startsWith(QStringLiteral("正在打印")) && s.value >= cancelAt;
        });
        fx->frm->SpeedButton6->click();
        QVERIFY(watch.cancelled);
        for (const ProgressWatch::Seen &s : std::as_const(watch.seen))
            highest = std::max(highest, s.value);
    }
    // The page going out when 取消 came was the last; no message for a stop the user chose.
    QVERIFY2(highest <= cancelAt + 1, qPrintable(QString::number(highest)));
    QVERIFY(fx->frm->QRPreview1->lastPrintCancelled());
    QCOMPARE(filesIn(dir), earlierFile ? QStringList{QStringLiteral("销售记录.pdf")} : QStringList());
    if (earlierFile)
        QCOMPARE(bytesOf(pdf), QByteArray("earlier"));
    QCOMPARE(fx->frm->QRPreview1->printer()->outputFileName(), pdf);

    // The next print goes through, to the chosen name.
    fx->frm->SpeedButton6->click();
    QVERIFY(!fx->frm->QRPreview1->lastPrintCancelled());
    QCOMPARE(filesIn(dir), QStringList{QStringLiteral("销售记录.pdf")});
    QCOMPARE(ReportHelpers::pdfInfo(pdf, QStringLiteral("Pages")), QString::number(kUnits));
}

void tst_ReportPrintStop::killedPrintLeavesNoFile_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<bool>("earlierFile");
    QTest::newRow("after two pages") << 2 << false;
    QTest::newRow("after eleven pages, over an earlier file") << kUnits - 1 << true;
}

void tst_ReportPrintStop::killedPrintLeavesNoFile()
{
    QFETCH(int, stopAt);
    QFETCH(bool, earlierFile);
    const QString dir = fx->env.dir() + QStringLiteral("/out");
    const QString pdf = dir + QStringLiteral("/销售记录.pdf");
    QVERIFY(prepareFolder(dir, earlierFile ? pdf : QString()));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The child dies by SIGKILL and cannot remove its own fixture: keep it inside ours.
    const QString childTmp = fx->env.dir() + QStringLiteral("/child-tmp");
    QVERIFY(QDir().mkpath(childTmp));
    env.insert(QStringLiteral("TMPDIR"), childTmp);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), pdf, QString::number(stopAt)});
    QVERIFY(child.waitForStarted(30000));
    QByteArray out;
    bool stopped = false;
    while (!stopped && child.waitForReadyRead(120000)) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            out += line + '\n';
            stopped = stopped || line.startsWith("stopped");
        }
    }
    QVERIFY2(stopped, out.constData());
    // The pages are being written, under another name.
    int staged = 0;
    for (const QString &f : filesIn(dir))
        staged += f != QStringLiteral("销售记录.pdf") ? 1 : 0;
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QCOMPARE(staged, 1);
    if (earlierFile)
        QCOMPARE(bytesOf(pdf), QByteArray("earlier"));
    else
        QVERIFY2(!QFileInfo::exists(pdf), qPrintable(filesIn(dir).join(QLatin1Char(' '))));
    // What the kill left is named for what it is.
    for (const QString &f : filesIn(dir)) {
        if (f != QStringLiteral("销售记录.pdf"))
            QVERIFY2(f.startsWith(QStringLiteral(".销售记录.pdf.tmp-")), qPrintable(f));
    }
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    QApplication app(argc, argv);
    tst_ReportPrintStop tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_report_printstop.moc"
