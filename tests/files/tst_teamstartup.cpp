// Start-up in team mode: the day's safety copy of the local file is not made, since the
// team's data is on the server (its backups are the server's own business).

#include "app/AppTest.h"

#include "TeamHelpers.h"

#include "data/Datamodule.h"
#include "files/AutoBackup.h"

#include <QDir>
#include <QtTest>

using namespace TeamFixture;

class tst_TeamStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("ORVANE_PG_TEST").isEmpty())
            QFAIL("No PostgreSQL test server: ORVANE_PG_TEST is not set (./test.sh starts one).");
    }
    void cleanup() { QVERIFY2(noTopLevelLeft(), leftOver()); }

    void noDailyCopyOfTheLocalFile()
    {
        ServerDb s;
        QVERIFY(s.ready());
        s.seed(QStringLiteral("U|甲公司|北京\nU|乙公司|上海"));
        TestProgram program;
        program.db().addUnit(QStringLiteral("本地的单位"));
        program.writeSettings(teamSettings(s.conninfo()));
        const QString folder = AutoBackup::folderFor(program.env.dbPath());
        QVERIFY(program.startProgram());
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(DataMod->ADOCn->OnServer());
        QCOMPARE(DataMod->Tab1->RecordCount(), 2);
        QVERIFY(program.shell.messages.isEmpty());
    }
};

ORVANE_APP_TEST_MAIN(tst_TeamStartup)
#include "tst_teamstartup.moc"
