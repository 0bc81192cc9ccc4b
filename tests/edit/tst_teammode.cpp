// Several copies of the program on one server database at the same time: a colleague's open
// edit, a colleague's delete, a colleague's new unit, a lost connection and a copy killed while
// it held a unit. Always on the PostgreSQL test server (ORVANE_PG_TEST).
#include "EditHelpers.h"
#include "TeamSessions.h"
#include "edit/Frm_visit.h"
#include "edit/OpenUnit.h"
#include "find/Frm_unitlist.h"
#include "platform/db/Command.h"
#include "platform/db/DataError.h"
#include "platform/db/PgConnection.h"
#include "platform/widgets/DBEdit.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

namespace {

struct Units
{
    explicit Units(SqlFile &db)
    {
        first = db.addUnit(QStringLiteral("甲"));
        unit = db.addUnit({{QStringLiteral("单位名称"), QStringLiteral("乙")}, {QStringLiteral("电话"), QStringLiteral("028-1")}});
        db.addVisit(unit, QStringLiteral("2024-01-05"), QStringLiteral("好"), QStringLiteral("初访"));
        db.addSale(unit, QStringLiteral("螺丝"), QStringLiteral("1.5"));
        last = db.addUnit(QStringLiteral("丙"));
    }
    qint64 first, unit, last;
};

} // namespace

class tst_TeamMode : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void colleaguesEditWaitsThenSaysSo();
    void colleagueDeletedTheOpenUnit();
    void colleaguesNewUnitShowsWhenReadAgain();
    void listShowsColleaguesEditWhenShown();
    void readThatWaitsTooLongKeepsTheTransaction();
    void lostConnectionIsToldThenMadeAgain();
    void killedCopyLeavesNoTransaction();
};

void tst_TeamMode::initTestCase()
{
    if (qEnvironmentVariable("ORVANE_PG_TEST").isEmpty())
        QFAIL("No PostgreSQL test server: ORVANE_PG_TEST is not set (./test.sh starts one).");
    qputenv("ORVANE_TEST_ENGINE", "server");
}

void tst_TeamMode::cleanup()
{
    QVERIFY2(noTopLevelLeft(), leftOver());
}

// The colleague's dialog holds the unit's row until its 确认: ours waits the lock wait, says
// so, and keeps everything typed; 确认 again once the colleague is done saves both changes.
void tst_TeamMode::colleaguesEditWaitsThenSaysSo()
{
    TestProgram f;
    Units units(f.db());
    QVERIFY(f.startData());
    f.dm->ADOCn->SetLockWait(300);
    Colleague other(f.server());
    other.cn.BeginTrans();
    QCOMPARE(other.run(QStringLiteral("UPDATE 单位信息 SET 传真 = '同事的' WHERE ID = ?"), {QString::number(units.unit)}), 1);
    f.shell.messageAnswers << QMessageBox::Ok;
    const auto visit = whenDialog<TfrmVisit>([&](TfrmVisit *d) {
        QTest::mouseClick(d->SpeedButton2, Qt::LeftButton);
        retype(d->DBEdit5, QStringLiteral("028-9"));
        QTest::mouseClick(d->Button5, Qt::LeftButton);
        QVERIFY(d->isVisible());
        QCOMPARE(f.shell.messages.size(), 1);
        QCOMPARE(f.shell.messages.first().text, QStringLiteral("该单位正由其他用户修改，请稍后再试。"));
        QCOMPARE(d->DBEdit5->text(), QStringLiteral("028-9"));
        QVERIFY(f.dm->ADOCn->InTransaction());
        other.cn.CommitTrans();
        QTest::mouseClick(d->Button5, Qt::LeftButton);
        QVERIFY(!d->isVisible());
    });
    QVERIFY(openUnitDetail(QStringLiteral("乙")));
    QVERIFY2(visit.ran(), visit.why());
    QCOMPARE(f.shell.messages.size(), 1);
    QCOMPARE(f.db().rows(QStringLiteral("SELECT 电话, 传真 FROM 单位信息 WHERE ID = %1").arg(units.unit)),
             (QList<QStringList>{{QStringLiteral("028-9"), QStringLiteral("同事的")}}));
    QCOMPARE(openTransactions(f.db()), 0);
}

// Deleted by a colleague while our dialog has it open: 确认 says so and writes nothing; what
// the dialog did before (a visit deleted) is undone with it.
void tst_TeamMode::colleagueDeletedTheOpenUnit()
{
    TestProgram f;
    Units units(f.db());
    f.db().addVisit(units.last, QStringLiteral("2024-03-01"));
    QVERIFY(f.startData());
    Colleague other(f.server());
    f.shell.messageAnswers << QMessageBox::Ok;
    QList<QStringList> afterDelete;
    const auto visit = whenDialog<TfrmVisit>([&](TfrmVisit *d) {
        QCOMPARE(other.run(QStringLiteral("DELETE FROM 单位信息 WHERE ID = ?"), {QString::number(units.unit)}), 1);
        afterDelete = f.snapshot();
        QTest::mouseClick(d->SpeedButton2, Qt::LeftButton);
        retype(d->DBEdit5, QStringLiteral("028-9"));
        QTest::mouseClick(d->Button5, Qt::LeftButton);
        QCOMPARE(f.shell.messages.size(), 1);
        QVERIFY2(f.shell.messages.first().text.contains(QStringLiteral("已被其他用户删除")),
                 qPrintable(f.shell.messages.first().text));
        if (d->isVisible())
            QTest::mouseClick(d->Button6, Qt::LeftButton);
        QVERIFY(!d->isVisible());
    });
    QVERIFY(openUnitDetail(QStringLiteral("乙")));
    QVERIFY2(visit.ran(), visit.why());
    QCOMPARE(f.snapshot(), afterDelete);
    QCOMPARE(f.db().value(QStringLiteral("SELECT count(*) FROM 拜访记录 WHERE 单位ID = %1").arg(units.unit)), QStringLiteral("0"));
    QCOMPARE(openTransactions(f.db()), 0);
}

// The list, a query and the map's counts show a colleague's unit once they read again.
void tst_TeamMode::colleaguesNewUnitShowsWhenReadAgain()
{
    TestProgram f;
    Units units(f.db());
    QVERIFY(f.startData());
    QCOMPARE(f.dm->Tab1->RecordCount(), 3);
    Colleague other(f.server());
    QCOMPARE(other.run(QStringLiteral("INSERT INTO 单位信息 (单位名称, 省市) VALUES (?, ?)"),
                       {QStringLiteral("同事的新单位"), QStringLiteral("四川")}),
             1);
    f.dm->Tab1->Refresh();
    QCOMPARE(f.dm->Tab1->RecordCount(), 4);
    f.dm->Tab1->Last();
    QCOMPARE(f.dm->Tab1->FieldByName(QStringLiteral("单位名称")).AsString(), QStringLiteral("同事的新单位"));
    f.dm->Tab1->SetFilter(QStringLiteral("单位名称 like '%新单位%'"));
    f.dm->Tab1->SetFiltered(true);
    QCOMPARE(f.dm->Tab1->RecordCount(), 1);
    f.dm->tmpQuery->Close();
    f.dm->tmpQuery->SQLClear();
    f.dm->tmpQuery->SQLAdd(QStringLiteral("select 省市, count(*) from 单位信息 group by 省市 order by coalesce(省市, '')"));
    f.dm->tmpQuery->Open();
    QCOMPARE(f.dm->tmpQuery->RecordCount(), 2);
    f.dm->tmpQuery->Last();
    QCOMPARE(f.dm->tmpQuery->FieldByNumber(1).AsString(), QStringLiteral("四川"));
    QCOMPARE(f.dm->tmpQuery->FieldByNumber(2).AsString(), QStringLiteral("1"));
    f.dm->tmpQuery->Close();
}

// The list's rows were read (and are held) before a colleague changed one: showing the list
// reads them again.
void tst_TeamMode::listShowsColleaguesEditWhenShown()
{
    TestProgram f;
    Units units(f.db());
    QVERIFY(f.startData());
    const int phone = f.dm->Tab1->FieldIndex(QStringLiteral("电话"));
    QCOMPARE(f.dm->Tab1->DisplayValue(1, phone), QStringLiteral("028-1"));
    Colleague other(f.server());
    QCOMPARE(other.run(QStringLiteral("UPDATE 单位信息 SET 电话 = '028-7' WHERE ID = ?"), {QString::number(units.unit)}), 1);
    QCOMPARE(f.dm->Tab1->DisplayValue(1, phone), QStringLiteral("028-1")); // held, not read
    auto *list = new TfrmUnitList;
    QCOMPARE(f.dm->Tab1->DisplayValue(1, phone), QStringLiteral("028-7"));
    list->allowClose();
    delete list;
}

// A read inside the dialog's transaction that meets a colleague's lock fails alone: what was
// written before stays in the transaction, and it can still be committed.
void tst_TeamMode::readThatWaitsTooLongKeepsTheTransaction()
{
    TestProgram f;
    Units units(f.db());
    QVERIFY(f.startData());
    f.dm->ADOCn->SetLockWait(300);
    f.dm->ADOCn->BeginTrans();
    f.dm->Tab2->Open();
    QVERIFY(f.dm->Tab2->MoveToKey(units.unit));
    f.dm->Tab2->FieldByName(QStringLiteral("电话")).SetAsString(QStringLiteral("028-3"));
    f.dm->Tab2->Post();
    Colleague other(f.server());
    other.cn.BeginTrans();
    other.run(QStringLiteral("LOCK TABLE 拜访记录 IN ACCESS EXCLUSIVE MODE"));
    try {
        f.dm->Tab3->Open();
        QFAIL("the read did not wait for the lock");
    } catch (const DataError &e) {
        QCOMPARE(e.kind(), DataError::Kind::RowLocked);
        QVERIFY(!e.transactionEnded());
    }
    QVERIFY(f.dm->ADOCn->InTransaction());
    QVERIFY(!f.dm->ADOCn->TransactionEnded());
    other.cn.RollbackTrans();
    f.dm->Tab3->Open();
    QCOMPARE(f.dm->Tab3->RecordCount(), 1);
    f.dm->ADOCn->CommitTrans();
    f.dm->Tab3->Close();
    f.dm->Tab2->Close();
    QCOMPARE(f.db().value(QStringLiteral("SELECT 电话 FROM 单位信息 WHERE ID = %1").arg(units.unit)), QStringLiteral("028-3"));
}

// The server ends our session (a restart, a cut network): the next action is told, with where
// the server is; the one after it works on a new connection, and the list kept its rows.
void tst_TeamMode::lostConnectionIsToldThenMadeAgain()
{
    TestProgram f;
    Units units(f.db());
    QVERIFY(f.startData());
    QCOMPARE(endProgramSessions(f.db()), 1);
    try {
        f.dm->Tab1->Refresh();
        QFAIL("the lost connection went unnoticed");
    } catch (const DataError &e) {
        QCOMPARE(e.kind(), DataError::Kind::Disconnected);
        QVERIFY2(e.text().contains(QStringLiteral("连接已断开")) && e.text().contains(QStringLiteral("主机 ")), qPrintable(e.text()));
    }
    QCOMPARE(f.dm->Tab1->RecordCount(), 3);
    f.db().addUnit(QStringLiteral("丁"));
    f.dm->Tab1->Refresh();
    QCOMPARE(f.dm->Tab1->RecordCount(), 4);
    // Lost again, and the next action is a transaction's start (the detail dialog's first).
    QCOMPARE(endProgramSessions(f.db()), 1);
    try {
        f.dm->ADOCn->BeginTrans();
        QFAIL("the lost connection went unnoticed");
    } catch (const DataError &e) {
        QCOMPARE(e.kind(), DataError::Kind::Disconnected);
    }
    QVERIFY(!f.dm->ADOCn->InTransaction());
    f.dm->ADOCn->BeginTrans();
    f.dm->ADOCn->RollbackTrans();
    // An edit after it is written as usual.
    f.dm->Tab1->First();
    f.dm->Tab1->FieldByName(QStringLiteral("电话")).SetAsString(QStringLiteral("010-7"));
    f.dm->Tab1->Post();
    QCOMPARE(f.db().value(QStringLiteral("SELECT 电话 FROM 单位信息 WHERE ID = %1").arg(units.first)), QStringLiteral("010-7"));
}

// A copy killed while its dialog held a unit leaves no transaction behind: the server ends it
// and the unit can be saved again at once.
void tst_TeamMode::killedCopyLeavesNoTransaction()
{
    TestProgram f;
    Units units(f.db());
    QProcess copy;
    copy.start(QCoreApplication::applicationDirPath() + QStringLiteral("/orvane-lockholder"),
               {f.server(), QString::number(units.unit)});
    QVERIFY2(copy.waitForStarted(5000), qPrintable(copy.errorString()));
    QElapsedTimer t;
    t.start();
    while (!copy.readAllStandardOutput().contains("locked")) {
        QVERIFY2(t.elapsed() < 10000 && copy.state() == QProcess::Running, copy.readAllStandardError().constData());
        copy.waitForReadyRead(200);
    }
    QCOMPARE(openTransactions(f.db()), 1);
    copy.kill(); // SIGKILL: nothing of ours runs any more
    QVERIFY(copy.waitForFinished(5000));
    t.restart();
    while (openTransactions(f.db()) != 0 && t.elapsed() < 10000)
        QTest::qWait(50);
    QCOMPARE(openTransactions(f.db()), 0);
    QCOMPARE(f.db().value(QStringLiteral("SELECT coalesce(传真, '') FROM 单位信息 WHERE ID = %1").arg(units.unit)), QString());
    QVERIFY(f.startData());
    f.dm->ADOCn->SetLockWait(300);
    f.dm->ADOCn->BeginTrans();
    f.dm->Tab2->Open();
    QVERIFY(f.dm->Tab2->MoveToKey(units.unit));
    f.dm->Tab2->FieldByName(QStringLiteral("传真")).SetAsString(QStringLiteral("028-5"));
    f.dm->Tab2->Post();
    f.dm->ADOCn->CommitTrans();
    f.dm->Tab2->Close();
    QCOMPARE(f.db().value(QStringLiteral("SELECT 传真 FROM 单位信息 WHERE ID = %1").arg(units.unit)), QStringLiteral("028-5"));
}

QTEST_MAIN(tst_TeamMode)
#include "tst_teammode.moc"
