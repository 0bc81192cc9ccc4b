// The day's safety copy at start-up.

#include "AppTest.h"

#include "data/Datamodule.h"
#include "files/AutoBackup.h"

#include <QFile>
#include <QtTest>

class TestDailyCopy : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY2(noTopLevelLeft(), leftOver()); }

    void startingCopiesTheFileBeforeOpeningIt()
    {
        TestProgram program;
        // The row goes in before the start, so the file already has content when the copy is
        // taken.
        program.db().addUnit(QStringLiteral("甲公司"));
        // The expected path comes from the same AutoBackup helpers, with today's date as the file
        // name.
        const QString copy = AutoBackup::folderFor(program.env.dbPath()) + QLatin1Char('/')
            + AutoBackup::fileNameFor(QDate::currentDate());
        QVERIFY(program.startProgram());
        QFile made(copy);
        QVERIFY2(made.open(QIODevice::ReadOnly), qPrintable(copy));
        QFile live(program.env.dbPath());
        QVERIFY(live.open(QIODevice::ReadOnly));
        // The whole contents are compared while the program has the database open, so the start
        // itself must not have changed the live file after copying it.
        QCOMPARE(made.readAll(), live.readAll());
        QVERIFY(DataMod->Tab1->Active());
        QCOMPARE(DataMod->Tab1->RecordCount(), 1);
        QVERIFY(program.shell.messages.isEmpty());
    }

    // A copy that cannot be made is told once, naming the folder, and the program starts.
    void aFailedCopyDoesNotStopTheStart()
    {
        TestProgram program;
        program.db().addUnit(QStringLiteral("甲公司"));
        const QString folder = AutoBackup::folderFor(program.env.dbPath());
        {
            // The inner block closes the file before the start; QFile leaves it on disk, so the
            // name stays taken.
            QFile blocker(folder); // a file where the folder would be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // Queued beforehand, because the warning comes up inside startProgram.
        program.shell.messageAnswers << QMessageBox::Ok;
        QVERIFY(program.startProgram());
        QCOMPARE(program.shell.messages.size(), 1);
        QCOMPARE(program.shell.messages.first().icon, Shell::Icon::Warning);
        QVERIFY(program.shell.messages.first().text.contains(QDir::toNativeSeparators(folder)));
        QVERIFY(DataMod->Tab1->Active());
        QCOMPARE(DataMod->Tab1->RecordCount(), 1);
    }
};

ORVANE_APP_TEST_MAIN(TestDailyCopy)
#include "tst_dailycopy.moc"
