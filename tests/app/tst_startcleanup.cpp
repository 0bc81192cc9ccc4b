// What start-up clears away beside the database file: copies that a kill cut off.

#include "AppTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

class tst_StartCleanup : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY2(noTopLevelLeft(), leftOver()); }

    // The CSV import's safety copy cut off by a kill goes at the next start; one that a
    // running copy of the program is writing stays, and so do finished copies and the
    // temporary files of other names.
    void removesCutOffImportSafetyCopies()
    {
        TestProgram program;
        program.db().addUnit(QStringLiteral("甲公司"));
        const QString data = QFileInfo(program.env.dbPath()).absolutePath() + QLatin1Char('/');
        // A process id no process can have, and this process's own.
        const QString dead = QStringLiteral(".kdx-导入CSV前-20270101-101010.dat.tmp-2147483000-1a2b");
        const QString running =
            QStringLiteral(".kdx-导入CSV前-20270101-101011.dat.tmp-%1-3c4d").arg(QCoreApplication::applicationPid());
        const QString finished = QStringLiteral("kdx-导入CSV前-20270101-101012.dat");
        const QString foreign = QStringLiteral(".other-导入CSV前-20270101-101010.dat.tmp-2147483000-1a2b");
        for (const QString &name : {dead, running, finished, foreign}) {
            QFile f(data + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("partial");
        }
        QVERIFY(program.startProgram());
        QStringList left = QDir(data).entryList({QStringLiteral("*导入CSV前*")}, QDir::Files | QDir::Hidden);
        left.sort();
        QStringList expected{running, finished, foreign};
        expected.sort();
        QCOMPARE(left, expected);
    }
};

ORVANE_APP_TEST_MAIN(tst_StartCleanup)
#include "tst_startcleanup.moc"
