// The day's safety copy at start-up.

#include "RunningProgram.h"

#include "data/Datamodule.h"
#include "files/AutoBackup.h"

#include <QFile>
#include <QtTest>

class TestDailyCopy : public QObject
{
    Q_OBJECT

private slots:
    void startingCopiesTheFileBeforeOpeningIt()
    {
        RunningProgram program;
        const QString copy = AutoBackup::folderFor(program.env.dbPath()) + QLatin1Char('/')
            + AutoBackup::fileNameFor(QDate::currentDate());
        QFile made(copy);
        QVERIFY2(made.open(QIODevice::ReadOnly), qPrintable(copy));
        QFile live(program.env.dbPath());
        QVERIFY(live.open(QIODevice::ReadOnly));
        QCOMPARE(made.readAll(), live.readAll());
        QVERIFY(DataMod->Tab1->Active());
        QVERIFY(program.shell.messages.isEmpty());
    }
};

ORVANE_APP_TEST_MAIN(TestDailyCopy)
#include "tst_dailycopy.moc"
