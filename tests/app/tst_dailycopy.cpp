// The day's safety copy at start-up: made once the window is up, beside the user's work.

#include "AppTest.h"

#include "common/DialogDriver.h"
#include "common/ManyUnits.h"
#include "common/Typing.h"
#include "app/Frm_main.h"
#include "data/Datamodule.h"
#include "edit/EntryCommand.h"
#include "files/AutoBackup.h"
#include "files/DailyCopy.h"
#include "platform/widgets/DBEdit.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtTest>

#include <climits>

namespace {

// How many more steps the copy may take; the tests hold it at chosen points.
int g_stepsAllowed = INT_MAX;

bool mayStep()
{
    if (g_stepsAllowed <= 0)
        return false;
    --g_stepsAllowed;
    return true;
}

DailyCopy *dailyCopy()
{
    return DataMod ? DataMod->findChild<DailyCopy *>() : nullptr;
}

bool copyRunning()
{
    DailyCopy *c = dailyCopy();
    return c && c->running();
}

QString todaysCopy(const TestProgram &program)
{
    return AutoBackup::folderFor(program.env.dbPath()) + QLatin1Char('/') + AutoBackup::fileNameFor(QDate::currentDate());
}

using ManyUnits::fill;

using ManyUnits::unitsIn;

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class tst_DailyCopy : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_stepsAllowed = INT_MAX;
        DailyCopy::setStepLimitForTesting(0);
        DailyCopy::setGateForTesting(mayStep);
    }
    void cleanup()
    {
        DailyCopy::setGateForTesting(nullptr);
        DailyCopy::setStepLimitForTesting(0);
        QVERIFY2(noTopLevelLeft(), leftOver());
    }

    // The window is there before the copy has taken a step; the copy follows, of the open file.
    void theCopyFollowsTheWindow()
    {
        TestProgram program;
        fill(program.db(), 2000);
        const QString copy = todaysCopy(program);
        g_stepsAllowed = 0;
        QVERIFY(program.startProgram());
        QVERIFY(frmMain->isVisible());
        QVERIFY(DataMod->Tab1->Active());
        QVERIFY(copyRunning());
        QVERIFY(!QFileInfo::exists(copy));

        g_stepsAllowed = INT_MAX;
        QTRY_VERIFY_WITH_TIMEOUT(!copyRunning(), 30000);
        QVERIFY(program.shell.messages.isEmpty());
        QVERIFY2(QFileInfo::exists(copy), qPrintable(copy));
        QCOMPARE(unitsIn(copy), unitsIn(program.env.dbPath()));
        QCOMPARE(filesIn(AutoBackup::folderFor(program.env.dbPath())), QStringList{QFileInfo(copy).fileName()});
        const AutoBackup::Summary s = AutoBackup::summarize(copy);
        QVERIFY2(s.ok, qPrintable(s.error));
        QCOMPARE(s.units.rows, qint64(2000));
    }

    // A unit entered while the copy is under way is saved at once, and the copy has it too.
    void savingWhileTheCopyIsUnderWay()
    {
        TestProgram program;
        fill(program.db(), 2000);
        DailyCopy::setStepLimitForTesting(4);
        g_stepsAllowed = 3;
        QVERIFY(program.startProgram());
        QTRY_COMPARE(g_stepsAllowed, 0);
        QVERIFY(copyRunning());
        const int leftBefore = dailyCopy()->pagesLeft();
        QVERIFY(leftBefore > 0 && leftBefore < dailyCopy()->pagesInAll());

        DialogDriver entry("TfrmInputData", [&](QWidget *d) {
            // The copy tries its steps while the dialog's transaction is open.
            g_stepsAllowed = 2;
            QTRY_COMPARE(g_stepsAllowed, 0);
            QVERIFY(copyRunning());
            QTest::mouseClick(Modal::child<QPushButton>(d, "Button1"), Qt::LeftButton); // 添加
            Typing::keys(Modal::child<DBEdit>(d, "DBEdit1"), QStringLiteral("复制时录入的单位"));
            QTest::mouseClick(Modal::child<QPushButton>(d, "Button5"), Qt::LeftButton); // 确认
            QVERIFY(!d->isVisible());
        });
        runUnitEntry();
        QVERIFY2(entry.ran(), entry.why());
        QVERIFY(program.shell.messages.isEmpty());
        const QString saved = QStringLiteral("SELECT count(*) FROM 单位信息 WHERE 单位名称 = '复制时录入的单位'");
        QCOMPARE(program.db().value(saved), QStringLiteral("1"));
        QVERIFY(copyRunning());

        g_stepsAllowed = INT_MAX;
        QTRY_VERIFY_WITH_TIMEOUT(!copyRunning(), 30000);
        QVERIFY(program.shell.messages.isEmpty());
        QCOMPARE(unitsIn(todaysCopy(program)), unitsIn(program.env.dbPath()));
        QCOMPARE(unitsIn(todaysCopy(program)).size(), 2001);
    }

    // Quitting half-way leaves nothing under the copy's name, nor beside it; the next start
    // makes the day's copy.
    void quittingHalfWay()
    {
        TestProgram program;
        fill(program.db(), 2000);
        const QString folder = AutoBackup::folderFor(program.env.dbPath());
        DailyCopy::setStepLimitForTesting(8);
        g_stepsAllowed = 3;
        QVERIFY(program.startProgram());
        QTRY_COMPARE(g_stepsAllowed, 0);
        QVERIFY(copyRunning());
        QVERIFY(dailyCopy()->pagesLeft() > 0);
        QVERIFY(!filesIn(folder).isEmpty()); // the copy under its hidden name
        program.stop();
        QCOMPARE(filesIn(folder), QStringList());
        QVERIFY(AutoBackup::copies(folder).isEmpty());

        g_stepsAllowed = INT_MAX;
        QVERIFY(program.startProgram());
        QTRY_VERIFY_WITH_TIMEOUT(!copyRunning(), 30000);
        QCOMPARE(filesIn(folder), QStringList{QFileInfo(todaysCopy(program)).fileName()});
        QCOMPARE(unitsIn(todaysCopy(program)), unitsIn(program.env.dbPath()));
        QVERIFY(program.shell.messages.isEmpty());
    }

    // A page of the visits spoilt: the program opens the file and works, the copy's check
    // finds the page, the user is told once and no copy bears the day's name.
    void aDamagedPageIsFoundInTheCopy()
    {
        TestProgram program;
        qint64 pages = 0;
        {
            SqlFile &db = program.db();
            const qint64 unit = db.addUnit(QStringLiteral("甲公司"));
            db.exec(QStringLiteral("BEGIN"));
            for (int i = 0; i < 3000; ++i)
                db.addVisit(unit, QStringLiteral("2026-05-04"), QString(),
                            QStringLiteral("一次相当长的拜访记录，为了让文件有好几页%1").arg(i));
            db.exec(QStringLiteral("COMMIT"));
            pages = db.value(QStringLiteral("PRAGMA page_count")).toLongLong();
        }
        {
            QFile f(program.env.dbPath());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(pages > 40);
            f.seek((pages - 10) * 4096);
            f.write(QByteArray(4096, '\x5a'));
        }
        program.shell.messageAnswers << QMessageBox::Ok;
        QVERIFY(program.startProgram());
        QVERIFY(DataMod->Tab1->Active());
        QTRY_VERIFY_WITH_TIMEOUT(!copyRunning(), 30000);
        QCOMPARE(program.shell.messages.size(), 1);
        QCOMPARE(program.shell.messages.first().icon, Shell::Icon::Warning);
        QVERIFY2(program.shell.messages.first().text.contains(QStringLiteral("没有建立自动备份")),
                 qPrintable(program.shell.messages.first().text));
        QCOMPARE(filesIn(AutoBackup::folderFor(program.env.dbPath())), QStringList());
    }

    // A copy that cannot be made is told once, naming the folder, and the program works on.
    void aFailedCopyDoesNotStopTheStart()
    {
        TestProgram program;
        program.db().addUnit(QStringLiteral("甲公司"));
        const QString folder = AutoBackup::folderFor(program.env.dbPath());
        {
            QFile blocker(folder); // a file where the folder would be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        program.shell.messageAnswers << QMessageBox::Ok;
        QVERIFY(program.startProgram());
        QVERIFY(DataMod->Tab1->Active());
        QCOMPARE(DataMod->Tab1->RecordCount(), 1);
        QTRY_COMPARE(program.shell.messages.size(), 1);
        QCOMPARE(program.shell.messages.first().icon, Shell::Icon::Warning);
        QVERIFY(program.shell.messages.first().text.contains(QDir::toNativeSeparators(folder)));
    }
};

ORVANE_APP_TEST_MAIN(tst_DailyCopy)
#include "tst_dailycopy.moc"
