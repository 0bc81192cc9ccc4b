// Printing to a real printer queue that stops half-way by 取消 leaves no job on the queue; a
// whole print leaves its one job. The queue is a CUPS daemon of the test's own, on a socket
// in a temporary folder, with one printer that holds its jobs (disabled), so every job that
// reaches it stays there to be counted.
#include "common/ProgressWatch.h"
#include "reports/ReportHelpers.h"

#include "platform/report/ReportPreview.h"

#include <QPrinter>
#include <QToolButton>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kUnits = 12; // a sales sheet a unit, one page each
const QString kPrinter = QStringLiteral("orvane-test");

// Runs a CUPS command-line tool against the test's daemon; its output, or why it failed.
bool cupsTool(const QString &tool, const QStringList &args, QString *out)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *out = tool + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ") + p.errorString()
               + QLatin1Char(' ') + QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    *out = QString::fromUtf8(p.readAllStandardOutput());
    return true;
}

// The jobs waiting on the test's printer, by their titles as lpstat lists them (one a line).
int jobsWaiting()
{
    QString out;
    if (!cupsTool(QStringLiteral("lpstat"), {QStringLiteral("-o"), kPrinter}, &out))
        return -1;
    return int(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

} // namespace

class tst_ReportPrinterJob : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_cupsd;
    std::unique_ptr<TestProgram> fx;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { fx = std::make_unique<TestProgram>(); }
    void cleanup();
    void stoppedPrintLeavesNoJob_data();
    void stoppedPrintLeavesNoJob();
};

void tst_ReportPrinterJob::initTestCase()
{
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
    QVERIFY2(!cupsd.isEmpty(), "cupsd is not installed (cups-daemon)");
    QVERIFY(m_dir.isValid());
    const QString d = m_dir.path();
    for (const char *sub : {"spool", "cache", "state", "tmp", "log"})
        QVERIFY(QDir(d).mkpath(QLatin1String(sub)));
    const QString socket = d + QStringLiteral("/cups.sock");
    const auto write = [](const QString &path, const QString &text) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size();
    };
    const QString conf = d + QStringLiteral("/cupsd.conf");
    QVERIFY(write(conf, QStringLiteral("Listen %1\n"
                                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                            .arg(socket)));
    const QString files = d + QStringLiteral("/cups-files.conf");
    QVERIFY(write(files, QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                                        "TempDir %1/tmp\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                        "PageLog %1/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n")
                             .arg(d)));
    m_cupsd.setProcessChannelMode(QProcess::ForwardedChannels);
    m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), conf, QStringLiteral("-s"), files});
    QVERIFY2(m_cupsd.waitForStarted(10000), qPrintable(m_cupsd.errorString()));
    // Before the first QPrinter: the print support reads where the daemon is once.
    qputenv("CUPS_SERVER", socket.toUtf8());
    QString out;
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket) && cupsTool(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &out),
                             30000);
    QVERIFY2(cupsTool(QStringLiteral("lpadmin"), {QStringLiteral("-p"), kPrinter, QStringLiteral("-E"),
                                                  QStringLiteral("-v"), QStringLiteral("file:///dev/null")},
                      &out),
             qPrintable(out));
    QVERIFY2(cupsTool(QStringLiteral("cupsdisable"), {kPrinter}, &out), qPrintable(out));
}

void tst_ReportPrinterJob::cleanupTestCase()
{
    m_cupsd.terminate();
    m_cupsd.waitForFinished(10000);
}

void tst_ReportPrinterJob::cleanup()
{
    fx.reset();
    QString out;
    cupsTool(QStringLiteral("cancel"), {QStringLiteral("-a"), kPrinter}, &out);
    QTRY_COMPARE(jobsWaiting(), 0);
}

void tst_ReportPrinterJob::stoppedPrintLeavesNoJob_data()
{
    QTest::addColumn<int>("cancelAt"); // 0: not cancelled
    QTest::addColumn<int>("jobs");
    QTest::newRow("after the first page") << 1 << 0;
    QTest::newRow("half-way") << 6 << 0;
    QTest::newRow("at the last page") << kUnits << 0;
    QTest::newRow("whole") << 0 << 1;
}

void tst_ReportPrinterJob::stoppedPrintLeavesNoJob()
{
    QFETCH(int, cancelAt);
    QFETCH(int, jobs);
    ReportHelpers::addUnits(*fx, kUnits);
    QVERIFY(fx->startReports());
    PrintCommands::printSalesSheets();
    QCOMPARE(fx->frm->QRPreview1->pageCount(), kUnits);
    QPrinter *printer = fx->frm->QRPreview1->printer();
    printer->setPrinterName(kPrinter);
    QCOMPARE(printer->outputFormat(), QPrinter::NativeFormat);
    QCOMPARE(jobsWaiting(), 0);
    {
        ProgressWatch watch([cancelAt](const ProgressWatch::Seen &s) {
            return cancelAt > 0 && s.text.startsWith(QStringLiteral("正在打印")) && s.value >= cancelAt;
        });
        fx->frm->SpeedButton6->click();
        QCOMPARE(watch.cancelled, cancelAt > 0);
    }
    QVERIFY(fx->shell.messages.isEmpty());
    QTRY_COMPARE(jobsWaiting(), jobs);
}

QTEST_MAIN(tst_ReportPrinterJob)
#include "tst_report_printerjob.moc"
