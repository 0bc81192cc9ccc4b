// The program killed in the middle of an import or a restore: the live file must come out
// whole, holding what it held before or (restore) exactly the chosen backup. A child process
// (this binary again) runs the command and stops itself at a chosen step; we kill it there.

#include "FilesHelpers.h"

#include "files/FileCommands.h"
#include "platform/shell/AppPaths.h"
#include "platform/shell/FileCopy.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace FilesFixture;

namespace {

// ---- the child ----------------------------------------------------------------

int g_stopAt = 0;
int g_steps = 0;

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void countStep()
{
    if (++g_steps == g_stopAt) {
        say("stopped " + QByteArray::number(g_steps));
        for (;;)
            ::pause();
    }
}

void countCopyStep(const char *)
{
    countStep();
}

// --child import|restore <executable path> <file> <step to stop at, 0 for none>
int childMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString what = args.value(2);
    AppPaths::setExecutablePathForTesting(args.value(3));
    g_stopAt = args.value(5).toInt();
    Shell::setApplicationTitle(appTitle());
    ScriptedShell shell;
    TDataMod dm;
    dm.DataModuleCreate();
    FileDialog dlg(FileDialog::Mode::Open);
    shell.fileAnswers.enqueue(args.value(4));
    if (what == QLatin1String("import")) {
        // Every row the import writes is a step.
        for (Dataset *d : {dm.Tab2, dm.Tab3, dm.Tab4})
            QObject::connect(d, &Dataset::keyChanged, &app, [] { countStep(); });
        say("started");
        FileCommands::importData(dlg);
    } else {
        FileCopy::setStepHookForTesting(countCopyStep);
        say("started");
        FileCommands::restore(dlg);
    }
    for (const auto &m : shell.messages)
        say("message " + m.text.toUtf8());
    say("done " + QByteArray::number(g_steps));
    return 0;
}

// ---- the parent ---------------------------------------------------------------

struct Run
{
    QString output;
    bool killed = false;
};

// Runs the child; when `stopAt` > 0, waits for it to stop there and kills it. With
// `killOnStart`, kills it the moment it has begun, wherever it then is.
Run runChild(const TestProgram &p, const QString &what, const QString &file, int stopAt, bool killOnStart = false)
{
    Run r;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), what, p.env.exePath(), file, QString::number(stopAt)});
    if (!child.waitForStarted(30000))
        qFatal("child did not start");
    QByteArray out;
    while (true) {
        if (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            out += line + '\n';
            if (line.startsWith("stopped") || (killOnStart && line == "started")) {
                ::kill(pid_t(child.processId()), SIGKILL);
                r.killed = true;
                break;
            }
            continue;
        }
        if (child.state() == QProcess::NotRunning)
            break;
        child.waitForReadyRead(120000);
        if (!child.canReadLine() && child.state() == QProcess::NotRunning)
            break;
    }
    child.waitForFinished(120000);
    out += child.readAll();
    r.output = QString::fromUtf8(out);
    if (r.killed && child.exitStatus() != QProcess::CrashExit)
        r.killed = false; // it had already ended
    return r;
}

int stepsOf(const Run &r)
{
    const QStringList lines = r.output.split(QLatin1Char('\n'));
    for (const QString &l : lines) {
        if (l.startsWith(QLatin1String("done ")))
            return l.mid(5).toInt();
    }
    return -1;
}

void putInPlace(const TestProgram &p, const QString &templ)
{
    for (const char *side : {"", "-journal", "-wal", "-shm", ".bak"})
        QFile::remove(p.env.dbPath() + QLatin1String(side));
    if (!QFile::copy(templ, p.env.dbPath()))
        qFatal("cannot copy the template");
}

} // namespace

class tst_filescrash : public QObject
{
    Q_OBJECT

    TestProgram m_p;
    QString m_liveTemplate;
    QString m_importFile;
    QString m_backup;
    QString m_contentsBefore;
    QString m_contentsMerged;
    int m_importSteps = 0;

private slots:
    void initTestCase()
    {
        // Big enough that the import's changes spill from the engine's cache into the file
        // before the commit.
        m_liveTemplate = m_p.env.makeDatabase(QStringLiteral("live-template.dat"));
        fillMany(m_liveTemplate, 0, 3000, 5);
        m_importFile = m_p.env.makeDatabase(QStringLiteral("import.ctm"));
        fillMany(m_importFile, 1500, 4500, 5);
        m_contentsBefore = contents(m_liveTemplate);

        putInPlace(m_p, m_liveTemplate);
        const Run dry = runChild(m_p, QStringLiteral("import"), m_importFile, 0);
        m_importSteps = stepsOf(dry);
        QVERIFY2(m_importSteps > 10000, qPrintable(dry.output));
        QVERIFY2(!dry.output.contains(QLatin1String("message")), qPrintable(dry.output));
        m_contentsMerged = contents(m_p.env.dbPath());
        QVERIFY(m_contentsMerged != m_contentsBefore);
    }

    void importKilled_data()
    {
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<QString>("then");
        // Before the first sync the journal's header is still blank: the engine ignores it.
        QTest::newRow("after the first row, then backup") << 1 << "backup";
        QTest::newRow("after the first row, then restore") << 1 << "restore";
        QTest::newRow("a third through, then backup") << m_importSteps / 3 << "backup";
        QTest::newRow("two thirds through, then restore") << 2 * m_importSteps / 3 << "restore";
        QTest::newRow("after the last row, before the commit, then backup") << m_importSteps << "backup";
    }

    // Killed inside the transaction: the live file holds what it held, and after a restart
    // backup and restore work, whatever journal the kill left.
    void importKilled()
    {
        QFETCH(int, stopAt);
        QFETCH(QString, then);
        putInPlace(m_p, m_liveTemplate);
        const Run r = runChild(m_p, QStringLiteral("import"), m_importFile, stopAt);
        QVERIFY2(r.killed, qPrintable(r.output));
        const QString journal = m_p.env.dbPath() + QStringLiteral("-journal");
        QVERIFY(QFile::exists(journal));
        const bool synced = bytesOf(journal).left(8) != QByteArray(8, '\0');
        if (stopAt == 1)
            QVERIFY(!synced);

        m_p.shell.messages.clear();
        QVERIFY(m_p.startData());
        const QString backup = m_p.env.dir() + QStringLiteral("/after-crash.kdx");
        QFile::remove(backup);
        if (then == QLatin1String("backup")) {
            m_p.shell.fileAnswers.enqueue(backup);
            FileCommands::backup(m_p.SaveDlg);
            QCOMPARE(m_p.shell.messageTexts(), QStringList());
            QCOMPARE(integrity(backup), QStringLiteral("ok"));
            QCOMPARE(contents(backup), m_contentsBefore);
        } else {
            m_p.shell.fileAnswers.enqueue(m_liveTemplate);
            FileCommands::restore(m_p.OpenDlg);
            QCOMPARE(m_p.shell.messageTexts(), QStringList());
            QCOMPARE(bytesOf(m_p.env.dbPath()), bytesOf(m_liveTemplate));
        }
        m_p.stop();
        QVERIFY(!QFile::exists(journal));
        QCOMPARE(integrity(m_p.env.dbPath()), QStringLiteral("ok"));
        QCOMPARE(contents(m_p.env.dbPath()), m_contentsBefore);
    }

    // Wherever the kill lands, commit included: before, or the whole merge.
    void importKilledAnywhere_data()
    {
        QTest::addColumn<int>("round");
        for (int i = 0; i < 3; ++i)
            QTest::addRow("round %d", i) << i;
    }

    void importKilledAnywhere()
    {
        putInPlace(m_p, m_liveTemplate);
        runChild(m_p, QStringLiteral("import"), m_importFile, 0, true);
        QCOMPARE(integrity(m_p.env.dbPath()), QStringLiteral("ok"));
        const QString now = contents(m_p.env.dbPath());
        QVERIFY(now == m_contentsBefore || now == m_contentsMerged);
    }

    void restoreKilled()
    {
        const QString live = m_p.env.makeDatabase(QStringLiteral("restore-live.dat"));
        fillMany(live, 0, 6000, 2);
        m_backup = m_p.env.makeDatabase(QStringLiteral("backup.kdx"));
        fillMany(m_backup, 20000, 25000, 2);
        const QByteArray liveBytes = bytesOf(live);
        const QByteArray backupBytes = bytesOf(m_backup);

        putInPlace(m_p, live);
        const Run dry = runChild(m_p, QStringLiteral("restore"), m_backup, 0);
        const int steps = stepsOf(dry);
        // At least: the copy written, flushed, the old file kept, the new one renamed in.
        QVERIFY2(steps >= 4, qPrintable(dry.output));
        QVERIFY2(!dry.output.contains(QLatin1String("message")), qPrintable(dry.output));
        QCOMPARE(bytesOf(m_p.env.dbPath()), backupBytes);

        int sawOld = 0, sawNew = 0;
        for (int stopAt = 1; stopAt <= steps; ++stopAt) {
            putInPlace(m_p, live);
            const Run r = runChild(m_p, QStringLiteral("restore"), m_backup, stopAt);
            QVERIFY2(r.killed, qPrintable(r.output));
            const QByteArray now = bytesOf(m_p.env.dbPath());
            QVERIFY2(now == liveBytes || now == backupBytes, qPrintable(QStringLiteral("step %1").arg(stopAt)));
            (now == liveBytes ? sawOld : sawNew)++;
            QCOMPARE(integrity(m_p.env.dbPath()), QStringLiteral("ok"));
            QCOMPARE(bytesOf(m_backup), backupBytes);
            // What the cut-off copy left is cleared at the next start.
            FileCommands::removeLeftovers();
            QStringList left = QDir(m_p.env.dir() + QStringLiteral("/data")).entryList(QDir::Files | QDir::Hidden);
            left.removeOne(QStringLiteral("kdx.dat.bak"));
            QCOMPARE(left, QStringList{QStringLiteral("kdx.dat")});
        }
        // The kills landed on both sides of the one moment the file changes.
        QVERIFY(sawOld > 0);
        QVERIFY(sawNew > 0);
    }
};

int main(int argc, char **argv)
{
    return mainWithChild<tst_filescrash>(argc, argv, childMain);
}

#include "tst_filescrash.moc"
