/*
 * Pins down how datasets and their connection treat a real database: cursor and edge flags, when a
 * pending row is written or dropped, how details follow their master, transactions, filters and
 * the exact form of stored values. Each test starts a fresh TestProgram, seeds rows through
 * SqlFile and then works on the tables of fx.dm, where Tab1 is open from the start and the others
 * are opened as needed. Results that must have reached the database are read back through fx.db(),
 * because a dataset also shows values that are still pending. The cursor rules are written as a
 * table of short operation lists that a single test plays back.
 */
#include "common/TestProgram.h"
#include "data/Datamodule.h"

#include "platform/db/DataError.h"
#include "platform/db/Filter.h"

#include <QtTest>

namespace {

// Names count from 1, and in a fresh database the IDs do too, so 单位2 is the row with ID 2. The key
// filter test relies on that match.
void seedUnits(SqlFile &f, int n)
{
    for (int i = 1; i <= n; ++i)
        f.addUnit(QStringLiteral("单位%1").arg(i));
}

// On a dataset without rows this gives an empty text and does not throw; the rows for empty tables
// below depend on it.
QString name(Dataset *ds)
{
    return ds->FieldByName(QStringLiteral("单位名称")).AsString();
}

} // namespace

class tst_Dataset : public QObject
{
    Q_OBJECT
private slots:
    void editingRules_data();
    void editingRules();
    void deleteOnEmptyFails();
    void detailLinkFilledOnAppend();
    void detailFollowsMaster();
    void detailSettlesBeforeFollowing();
    void newMasterRowHasNoDetails();
    void closingMasterDiscardsPendingDetailRow();
    void rolledBackCommandLeavesTable();
    void commitKeepsDatasetsAndCommand();
    void transactionsDoNotNest();
    void rollbackUndoesPostedRows();
    void unitAddedThroughTab2VisibleAfterRefresh();
    void filterCountsAndRefreshKeepsIt();
    void keySetFilterStaysWithItsText();
    void filterIsNotSql();
    void fieldsByNumberInTableOrder();
    void valuesAreText();
    void storedBytesRoundTrip();
    void untouchedColumnsStayNull();
    void updateBatchAndCancelBatch();
    void deletingUnitDeletesItsRecords();
    void idsAreNeverReused();
    void queryDataset();
    void readOnlyConnectionRefusesWrites();
};

// Each case: units seeded, a list of operations, then where the dataset stands.
// Operations: first next prior append set:<name> delete post cancel refresh updatebatch.
void tst_Dataset::editingRules_data()
{
    // recNo counts from 0 and is -1 when there is no row. count is what the dataset shows, while
    // rowsInFile is counted in the database itself, so a row that was only pending cannot pass for
    // a written one.
    QTest::addColumn<int>("units");
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<bool>("bof");
    QTest::addColumn<bool>("eof");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rowsInFile");
    QTest::addColumn<QString>("current");

    using L = QStringList;
    // Without rows both edge flags are true at once.
    QTest::newRow("open empty") << 0 << L{} << -1 << true << true << 0 << 0 << "";
    QTest::newRow("open") << 3 << L{} << 0 << true << false << 3 << 3 << "单位1";
    QTest::newRow("next clears bof") << 3 << L{"next"} << 1 << false << false << 3 << 3 << "单位2";
    // The cursor goes 0, 1, 2 and the third next cannot move, which is what sets Eof. Merely
    // arriving at the last row does not set it, so a loop that runs until Eof still sees that row.
    QTest::newRow("next past last sets eof, stays") << 3 << L{"next", "next", "next"} << 2 << false << true << 3 << 3 << "单位3";
    QTest::newRow("prior past first sets bof") << 3 << L{"next", "prior", "prior"} << 0 << true << false << 3 << 3 << "单位1";
    // Prior does not just clear Eof, it also moves: from row 2 to row 1.
    QTest::newRow("prior back from eof clears it") << 3 << L{"next", "next", "next", "prior"} << 1 << false << false << 3 << 3 << "单位2";
    QTest::newRow("first after eof") << 3 << L{"next", "next", "next", "first"} << 0 << true << false << 3 << 3 << "单位1";
    QTest::newRow("one row, next") << 1 << L{"next"} << 0 << false << true << 1 << 1 << "单位1";
    // There is nowhere to move, yet the flags change over: next set Eof, prior clears it and sets
    // Bof.
    QTest::newRow("one row, prior") << 1 << L{"next", "prior"} << 0 << true << false << 1 << 1 << "单位1";
    QTest::newRow("empty, next") << 0 << L{"next"} << -1 << true << true << 0 << 0 << "";
    QTest::newRow("empty, prior") << 0 << L{"prior"} << -1 << true << true << 0 << 0 << "";
    // A new row in which no field was set is dropped silently, so the count stays 2. With a value
    // set, as in the next case, the same move writes it and the count becomes 3.
    QTest::newRow("untouched new row dropped by a move") << 2 << L{"append", "first"} << 0 << true << false << 2 << 2 << "单位1";
    QTest::newRow("changed new row posted by a move") << 2 << L{"append", "set:新单位", "first"} << 0 << true << false << 3 << 3 << "单位1";
    // Append first posts the edit of row 0. Prior then drops the untouched new row, which puts the
    // cursor back on row 0, and finds nothing before it, hence Bof.
    QTest::newRow("changed row posted by append") << 2 << L{"set:改名", "append", "prior"} << 0 << true << false << 2 << 2 << "改名";
    QTest::newRow("new row, untouched, dropped by append") << 1 << L{"append", "append", "set:B", "post"} << 1 << false << false << 2 << 2 << "B";
    // Only the pending row goes. The cursor returns to row 1, where it stood before the append,
    // and both stored rows remain.
    QTest::newRow("delete pending new row deletes nothing") << 2 << L{"next", "append", "set:X", "delete"} << 1 << false << false << 2 << 2 << "单位2";
    // The position stays at 1 and the following row moves up into it.
    QTest::newRow("delete current row") << 3 << L{"next", "delete"} << 1 << false << false << 2 << 2 << "单位3";
    // No row follows, so the position drops from 1 to 0.
    QTest::newRow("delete last row moves back") << 2 << L{"next", "delete"} << 0 << false << false << 1 << 1 << "单位1";
    QTest::newRow("delete only row") << 1 << L{"delete"} << -1 << true << true << 0 << 0 << "";
    // Setting a field while there is no current row starts a new one, without a call to Append.
    QTest::newRow("empty, typed value starts a row") << 0 << L{"set:首个", "post"} << 0 << false << false << 1 << 1 << "首个";
    QTest::newRow("empty, untouched append then next") << 0 << L{"append", "next"} << -1 << true << true << 0 << 0 << "";
    QTest::newRow("cancel edit") << 2 << L{"set:改名", "cancel"} << 0 << true << false << 2 << 2 << "单位1";
    // The cursor returns to row 0, the row it left, not to the last one. Bof does not come back
    // with it, whereas cancelling a plain edit, as in the case above, leaves Bof as it was.
    QTest::newRow("cancel insert") << 2 << L{"append", "set:X", "cancel"} << 0 << false << false << 2 << 2 << "单位1";
    // The edit is written before the rows are read anew, so it is not lost, and the cursor keeps
    // its position.
    QTest::newRow("refresh posts pending edit") << 2 << L{"next", "set:改名", "refresh"} << 1 << false << false << 2 << 2 << "改名";
    QTest::newRow("updatebatch writes new row") << 0 << L{"append", "set:批", "updatebatch"} << 0 << false << false << 1 << 1 << "批";
    QTest::newRow("updatebatch drops untouched new row") << 1 << L{"append", "updatebatch"} << 0 << false << false << 1 << 1 << "单位1";
}

void tst_Dataset::editingRules()
{
    QFETCH(int, units);
    QFETCH(QStringList, ops);
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) { seedUnits(f, units); }));
    Dataset *t = fx.dm->Tab2;
    t->Open();
    // The operations run strictly in order. For set: everything after those four characters is the
    // value, and a misspelt operation fails the case instead of being skipped.
    for (const QString &op : ops) {
        if (op == QLatin1String("first")) t->First();
        else if (op == QLatin1String("next")) t->Next();
        else if (op == QLatin1String("prior")) t->Prior();
        else if (op == QLatin1String("append")) t->Append();
        else if (op.startsWith(QLatin1String("set:"))) t->FieldByName(QStringLiteral("单位名称")).SetAsString(op.mid(4));
        else if (op == QLatin1String("delete")) t->Delete();
        else if (op == QLatin1String("post")) t->Post();
        else if (op == QLatin1String("cancel")) t->Cancel();
        else if (op == QLatin1String("refresh")) t->Refresh();
        else if (op == QLatin1String("updatebatch")) t->UpdateBatch();
        else QFAIL(qPrintable(op));
    }
    // QTEST compares with the column of that name in the current data row.
    QTEST(t->RecNo(), "recNo");
    QTEST(t->Bof(), "bof");
    QTEST(t->Eof(), "eof");
    QTEST(t->RecordCount(), "count");
    QTEST(fx.db().count(QStringLiteral("单位信息")), "rowsInFile");
    QTEST(name(t), "current");
}

void tst_Dataset::deleteOnEmptyFails()
{
    TestProgram fx;
    QVERIFY(fx.startData());
    fx.dm->Tab2->Open();
    QVERIFY_THROWS_EXCEPTION(DataError, fx.dm->Tab2->Delete());
    // The error leaves the table open and usable.
    QVERIFY(fx.dm->Tab2->Active());
}

void tst_Dataset::detailLinkFilledOnAppend()
{
    qint64 second = 0;
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) {
        f.addUnit(QStringLiteral("甲"));
        second = f.addUnit(QStringLiteral("乙"));
    }));
    TDataMod &dm = *fx.dm;
    dm.Tab2->Open();
    dm.Tab4->Open();
    dm.Tab3->Open();
    // Both details were opened while the master stood on 甲. Moving it first shows that the link
    // comes from the master's current row, so both new records must carry the ID of 乙.
    dm.Tab2->Next();
    dm.Tab4->Append();
    dm.Tab4->FieldByName(QStringLiteral("产品")).SetAsString(QStringLiteral("打印机"));
    dm.Tab4->Post();
    dm.Tab3->Append();
    dm.Tab3->FieldByName(QStringLiteral("日期")).SetAsString(QStringLiteral("2026-01-02"));
    dm.Tab3->Post();
    SqlFile &f = fx.db();
    QCOMPARE(f.rows(QStringLiteral("SELECT 单位ID, 产品 FROM 销售记录")),
             (QList<QStringList>{{QString::number(second), QStringLiteral("打印机")}}));
    QCOMPARE(f.value(QStringLiteral("SELECT 单位ID FROM 拜访记录")), QString::number(second));
}

void tst_Dataset::detailFollowsMaster()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) {
        const qint64 a = f.addUnit(QStringLiteral("甲"));
        const qint64 b = f.addUnit(QStringLiteral("乙"));
        f.addUnit(QStringLiteral("丙"));
        // The sales of the two units are interleaved, so a detail that merely took neighbouring
        // rows would be found out.
        f.addSale(a, QStringLiteral("A1"));
        f.addSale(b, QStringLiteral("B1"));
        f.addSale(a, QStringLiteral("A2"));
    }));
    TDataMod &dm = *fx.dm;
    dm.Tab2->Open();
    dm.Tab4->Open();
    auto products = [&]() {
        QStringList out;
        // Walks the detail to its end and leaves it at Eof, so the checks after a master move also
        // show that following puts the cursor back at the start.
        for (dm.Tab4->First(); !dm.Tab4->Eof(); dm.Tab4->Next())
            out.append(dm.Tab4->FieldByName(QStringLiteral("产品")).AsString());
        return out;
    };
    QCOMPARE(products(), (QStringList{"A1", "A2"}));
    dm.Tab2->Next();
    QCOMPARE(dm.Tab4->RecordCount(), 1);
    QVERIFY(dm.Tab4->Bof());
    QCOMPARE(products(), QStringList{"B1"});
    dm.Tab2->Next();
    QCOMPARE(dm.Tab4->RecordCount(), 0);
    // The third unit has no sales; the detail stays open and is simply empty.
    QVERIFY(dm.Tab4->Bof() && dm.Tab4->Eof());
    dm.Tab2->First();
    QCOMPARE(products(), (QStringList{"A1", "A2"}));
}

void tst_Dataset::detailSettlesBeforeFollowing()
{
    qint64 a = 0;
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) {
        a = f.addUnit(QStringLiteral("甲"));
        f.addUnit(QStringLiteral("乙"));
    }));
    TDataMod &dm = *fx.dm;
    dm.Tab2->Open();
    dm.Tab3->Open();
    dm.Tab3->Append(); // untouched: dropped when the master moves
    dm.Tab4->Open();
    dm.Tab4->Append();
    dm.Tab4->FieldByName(QStringLiteral("产品")).SetAsString(QStringLiteral("留下"));
    // The move settles both details first. The changed sale is written with the ID of 甲, the unit
    // it was typed under, and not with that of the row the master is moving to.
    dm.Tab2->Next();
    SqlFile &f = fx.db();
    QCOMPARE(f.count(QStringLiteral("拜访记录")), 0);
    QCOMPARE(f.rows(QStringLiteral("SELECT 单位ID, 产品 FROM 销售记录")),
             (QList<QStringList>{{QString::number(a), QStringLiteral("留下")}}));
    // 乙 has no sales of its own, and the row just written belongs to the unit left behind.
    QCOMPARE(dm.Tab4->RecordCount(), 0);
}

void tst_Dataset::newMasterRowHasNoDetails()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) { f.addSale(f.addUnit(QStringLiteral("甲")), QStringLiteral("P")); }));
    TDataMod &dm = *fx.dm;
    dm.Tab2->Open();
    dm.Tab4->Open();
    QCOMPARE(dm.Tab4->RecordCount(), 1);
    // The new unit has no ID yet, so the detail must turn empty; otherwise it would go on showing
    // the sale of 甲.
    dm.Tab2->Append();
    QCOMPARE(dm.Tab4->RecordCount(), 0);
    dm.Tab2->FieldByName(QStringLiteral("单位名称")).SetAsString(QStringLiteral("新"));
    dm.Tab2->UpdateBatch(); // written: now it has an ID that new sales link to
    dm.Tab4->Append();
    dm.Tab4->FieldByName(QStringLiteral("产品")).SetAsString(QStringLiteral("Q"));
    dm.Tab4->Post();
    SqlFile &f = fx.db();
    // Joined by the unit's name, so the test need not know which ID the new unit was given.
    QCOMPARE(f.value(QStringLiteral("SELECT s.产品 FROM 销售记录 s JOIN 单位信息 u ON u.ID = s.单位ID WHERE u.单位名称 = '新'")),
             QStringLiteral("Q"));
}

// Closing a master differs from moving it: a move writes a changed detail row, a close throws it
// away.
void tst_Dataset::closingMasterDiscardsPendingDetailRow()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) { f.addUnit(QStringLiteral("甲")); }));
    TDataMod &dm = *fx.dm;
    dm.ADOCn->BeginTrans();
    dm.Tab2->Open();
    dm.Tab4->Open();
    dm.Tab4->Append();
    dm.Tab4->FieldByName(QStringLiteral("产品")).SetAsString(QStringLiteral("未写"));
    // The sale was never posted, so the rollback has nothing of it to undo and the row is still
    // pending in Tab4.
    dm.ADOCn->RollbackTrans();
    // Closing the master after the rollback must not write the detail's pending row
    // outside the transaction.
    dm.Tab2->Close();
    dm.Tab4->Close();
    QCOMPARE(fx.db().count(QStringLiteral("销售记录")), 0);
}

void tst_Dataset::rolledBackCommandLeavesTable()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) { seedUnits(f, 3); }));
    TDataMod &dm = *fx.dm;
    dm.ADOCn->BeginTrans();
    dm.adoCMD->SetCommandText(QStringLiteral("update 单位信息 set 类型='0'"));
    // Execute returns the number of rows changed, here all three.
    QCOMPARE(dm.adoCMD->Execute(), 3);
    dm.ADOCn->RollbackTrans();
    QVERIFY(!dm.ADOCn->InTransaction());
    // Seeding leaves 类型 null, so three nulls mean that the update was undone in each row.
    QCOMPARE(fx.db().value(QStringLiteral("SELECT count(*) FROM 单位信息 WHERE 类型 IS NULL")), QStringLiteral("3"));
}

void tst_Dataset::commitKeepsDatasetsAndCommand()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) { seedUnits(f, 2); }));
    TDataMod &dm = *fx.dm;
    dm.ADOCn->BeginTrans();
    dm.Tab2->Open();
    dm.Tab2->Append();
    dm.Tab2->FieldByName(QStringLiteral("单位名称")).SetAsString(QStringLiteral("丙"));
    dm.Tab2->Post();
    // The marks are filled in the order of the AddParameter calls: 1 goes to 类型 and 丙 to 单位名称. The
    // update can only match if the command sees the row that Tab2 posted in the same transaction.
    dm.adoCMD->SetCommandText(QStringLiteral("update 单位信息 set 类型=? where 单位名称=?"));
    dm.adoCMD->ClearParameters();
    dm.adoCMD->AddParameter(QStringLiteral("1"));
    dm.adoCMD->AddParameter(QStringLiteral("丙"));
    dm.adoCMD->Execute();
    // Closing the table before the commit takes nothing back, as the row was already posted.
    dm.Tab2->Close();
    dm.ADOCn->CommitTrans();
    QCOMPARE(fx.db().value(QStringLiteral("SELECT 类型 FROM 单位信息 WHERE 单位名称='丙'")), QStringLiteral("1"));
}

void tst_Dataset::transactionsDoNotNest()
{
    TestProgram fx;
    QVERIFY(fx.startData());
    fx.dm->ADOCn->BeginTrans();
    QVERIFY_THROWS_EXCEPTION(DataError, fx.dm->ADOCn->BeginTrans());
    // The refused second begin leaves the first transaction open, so it can still be rolled back.
    QVERIFY(fx.dm->ADOCn->InTransaction());
    fx.dm->ADOCn->RollbackTrans();
    QVERIFY_THROWS_EXCEPTION(DataError, fx.dm->ADOCn->CommitTrans());
    {
        // The guard begins a transaction and, when it leaves its scope without a commit, ends it,
        // so an early exit does not leave one open.
        TransactionGuard guard(*fx.dm->ADOCn);
        QVERIFY(fx.dm->ADOCn->InTransaction());
    }
    QVERIFY(!fx.dm->ADOCn->InTransaction());
}

void tst_Dataset::rollbackUndoesPostedRows()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) { seedUnits(f, 2); }));
    TDataMod &dm = *fx.dm;
    dm.ADOCn->BeginTrans();
    dm.Tab2->Open();
    // Removes 单位1 and makes 单位2 current, so the next value edits that row and the Append after it
    // posts the edit. With the new row, a delete, an update and an insert are all waiting for the
    // rollback.
    dm.Tab2->Delete();
    dm.Tab2->FieldByName(QStringLiteral("单位名称")).SetAsString(QStringLiteral("改"));
    dm.Tab2->Append();
    dm.Tab2->FieldByName(QStringLiteral("单位名称")).SetAsString(QStringLiteral("新"));
    dm.Tab2->Post();
    // Closed before the rollback with nothing pending, since the last row was posted.
    dm.Tab2->Close();
    dm.ADOCn->RollbackTrans();
    QCOMPARE(fx.db().rows(QStringLiteral("SELECT 单位名称 FROM 单位信息 ORDER BY ID")),
             (QList<QStringList>{{"单位1"}, {"单位2"}}));
}

void tst_Dataset::unitAddedThroughTab2VisibleAfterRefresh()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) { seedUnits(f, 1); }));
    TDataMod &dm = *fx.dm;
    QCOMPARE(dm.Tab1->RecordCount(), 1);
    dm.Tab2->Open();
    dm.Tab2->Append();
    dm.Tab2->FieldByName(QStringLiteral("单位名称")).SetAsString(QStringLiteral("新单位"));
    dm.Tab2->Post();
    // Both tables read the same database table but hold their own rows, so Tab1 shows the old
    // count until it is refreshed.
    QCOMPARE(dm.Tab1->RecordCount(), 1);
    dm.Tab1->Refresh();
    QCOMPARE(dm.Tab1->RecordCount(), 2);
    dm.Tab1->Next();
    QCOMPARE(name(dm.Tab1), QStringLiteral("新单位"));
}

void tst_Dataset::filterCountsAndRefreshKeepsIt()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) {
        for (const char *n : {"北京科技", "上海科技", "北京贸易", "广州"})
            f.addUnit(QString::fromUtf8(n));
    }));
    TDataMod &dm = *fx.dm;
    Dataset *t = dm.Tab1;
    // Moves to 上海科技, a row the filter will leave out, so that RecNo 0 afterwards shows the cursor
    // being reset.
    t->Next();
    // The text alone selects nothing yet; SetFiltered puts it in force. The percent sign stands
    // for any ending, which fits two of the four names.
    t->SetFilter(QStringLiteral("单位名称 like '北京%'"));
    t->SetFiltered(true);
    QCOMPARE(t->RecordCount(), 2);
    QCOMPARE(t->RecNo(), 0);
    QVERIFY(t->Bof());
    QCOMPARE(name(t), QStringLiteral("北京科技"));

    fx.db().addUnit(QStringLiteral("北京新"));
    // The refresh applies the filter to the new row as well, so the count goes from 2 to 3.
    t->Refresh();
    QVERIFY(t->Filtered());
    QCOMPARE(t->RecordCount(), 3);

    // Switching the filter off brings back all five rows but keeps the text, which is why it can
    // be switched on again below without being set anew.
    t->SetFiltered(false);
    QCOMPARE(t->RecordCount(), 5);
    QCOMPARE(t->Filter(), QStringLiteral("单位名称 like '北京%'"));

    // Closed and opened again (as around a backup), the filter is still in force.
    t->SetFiltered(true);
    t->Close();
    dm.ADOCn->Close();
    dm.ADOCn->Open();
    t->Open();
    QCOMPARE(t->RecordCount(), 3);
}

// Rows chosen by key: read anew they show their values as they are now, a row deleted meanwhile
// drops out, and the text goes on standing for the same keys until another filter is set.
void tst_Dataset::keySetFilterStaysWithItsText()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) { seedUnits(f, 5); }));
    Dataset *t = fx.dm->Tab1;
    // Reads by row index, so the cursor does not move and the list can be taken at any point.
    const auto names = [t] {
        QStringList out;
        for (int i = 0; i < t->RecordCount(); ++i)
            out << t->DisplayValue(i, t->FieldIndex(QStringLiteral("单位名称")));
        return out;
    };
    const QString chosen = QStringLiteral("买过 like 'x'");
    // The keys may come in any order. Here 4 is given twice but shows once, 99 matches no row and
    // is passed over, and the rows appear in table order.
    t->RequeryKeys(chosen, {4, 2, 4, 99}, false);
    QVERIFY(t->Filtered());
    QCOMPARE(t->Filter(), chosen);
    QCOMPARE(names(), QStringList({"单位2", "单位4"}));

    // Each change tests one rule: row 2 must show its new name, row 4 must vanish, and the added
    // unit must stay out because its key was not among those chosen.
    fx.db().exec("UPDATE 单位信息 SET 单位名称 = '单位二' WHERE ID = 2");
    fx.db().exec("DELETE FROM 单位信息 WHERE ID = 4");
    fx.db().addUnit(QStringLiteral("单位6"));
    t->Refresh();
    QCOMPARE(names(), QStringList{"单位二"});

    t->SetFiltered(false);
    // Five seeded rows, less the deleted one, plus the added one.
    QCOMPARE(t->RecordCount(), 5);
    t->SetFiltered(true);
    QCOMPARE(names(), QStringList{"单位二"});
    t->Close();
    t->Open();
    QCOMPARE(names(), QStringList{"单位二"});

    // A filter of values leaves it be; other keys replace it, and the old text, naming no
    // column, then reads as an error.
    t->Requery(QStringLiteral("单位名称 = '单位3'"), true, false);
    QCOMPARE(names(), QStringList{"单位3"});
    // The text is recognised as the one the keys were given for, although another filter was in
    // force in between.
    t->Requery(chosen, true, false);
    QCOMPARE(names(), QStringList{"单位二"});
    t->RequeryKeys(QStringLiteral("买过 like 'y'"), {1}, false);
    QCOMPARE(names(), QStringList{"单位1"});
    QVERIFY_THROWS_EXCEPTION(DataError, t->Requery(chosen, true, false));
    // The failed request changes nothing: the rows of the filter before it are still shown.
    QCOMPARE(names(), QStringList{"单位1"});
}

void tst_Dataset::filterIsNotSql()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) { seedUnits(f, 2); }));
    Dataset *t = fx.dm->Tab1;
    const QString typed = QStringLiteral("x'; DROP TABLE 单位信息; --");
    // Quoting turns the whole input, its apostrophe included, into one text value. No name is like
    // it, hence 0 rows, and the table with its two units is still there.
    t->SetFilter(QStringLiteral("单位名称 like ") + Filter::quote(typed));
    t->SetFiltered(true);
    QCOMPARE(t->RecordCount(), 0);
    QCOMPARE(fx.db().count(QStringLiteral("单位信息")), 2);
    t->SetFiltered(false);
    t->SetFilter(QStringLiteral("no_such_column = '1'"));
    // An unknown column is accepted as text and reported when the filter is switched on. The
    // filter then stays off and the rows stay as they were.
    QVERIFY_THROWS_EXCEPTION(DataError, t->SetFiltered(true));
    QVERIFY(!t->Filtered());
    QCOMPARE(t->RecordCount(), 2);
}

void tst_Dataset::fieldsByNumberInTableOrder()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) {
        f.addUnit({{QStringLiteral("单位名称"), QStringLiteral("甲")}, {QStringLiteral("备用7"), QStringLiteral("末列")}});
    }));
    TDataMod &dm = *fx.dm;
    dm.Tab2->Open();
    QCOMPARE(dm.Tab2->FieldCount(), 28);
    // Fields are numbered from 1, so with 28 columns the last is 28 and 29 is an error. The order
    // is that of the table, ID first, whichever columns were filled.
    QCOMPARE(dm.Tab2->FieldByNumber(1).FieldName(), QStringLiteral("ID"));
    QCOMPARE(dm.Tab2->FieldByNumber(2).AsString(), QStringLiteral("甲"));
    QCOMPARE(dm.Tab2->FieldByNumber(28).AsString(), QStringLiteral("末列"));
    QVERIFY_THROWS_EXCEPTION(DataError, dm.Tab2->FieldByNumber(29));
    dm.Tab3->Open();
    QCOMPARE(dm.Tab3->FieldNames(), (QStringList{"ID", "单位ID", "日期", "评定", "拜访小结"}));
    dm.Tab4->Open();
    QCOMPARE(dm.Tab4->FieldNames(), (QStringList{"ID", "单位ID", "产品", "价格", "备注"}));
}

void tst_Dataset::valuesAreText()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) {
        f.addSale(f.addUnit(QStringLiteral("甲")), QStringLiteral("P"), QStringLiteral("12.50"));
    }));
    TDataMod &dm = *fx.dm;
    dm.Tab2->Open();
    dm.Tab4->Open();
    QCOMPARE(dm.Tab2->FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("1"));
    // The trailing zero survives because the value is handled as text; as a number it would come
    // back as 12.5.
    QCOMPARE(dm.Tab4->FieldByName(QStringLiteral("价格")).AsString(), QStringLiteral("12.50"));
    // A price that is no number is accepted and stored word for word.
    dm.Tab4->FieldByName(QStringLiteral("价格")).SetAsString(QStringLiteral("约100元"));
    dm.Tab4->Post();
    QCOMPARE(fx.db().value(QStringLiteral("SELECT 价格 FROM 销售记录")), QStringLiteral("约100元"));
}

// Bytes that are no valid UTF-8 (a GBK name) are read and written back exactly; a text set
// afterwards on the same column wins over them.
void tst_Dataset::storedBytesRoundTrip()
{
    ORVANE_FILE_ONLY; // a server's text is always valid UTF-8
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) {
        // The bytes are written as hex and cast to text in SQL, since a QString could not carry
        // them through unchanged.
        f.exec(QStringLiteral("INSERT INTO 单位信息 (单位名称, 地址) VALUES (CAST(x'b1b1b9abcbbe' AS TEXT), 'x')"));
    }));
    TDataMod &dm = *fx.dm;
    dm.Tab2->Open();
    const QByteArray gbk = QByteArray::fromHex("b1b1b9abcbbe");
    QCOMPARE(dm.Tab2->FieldByName(QStringLiteral("单位名称")).AsStored(), gbk);
    // Unlike FieldByNumber, StoredValue counts rows and columns from 0, so column 1 is 单位名称, right
    // after ID.
    QCOMPARE(dm.Tab2->StoredValue(0, 1), gbk);
    dm.Tab2->Append();
    dm.Tab2->FieldByName(QStringLiteral("单位名称")).SetAsStored(gbk);
    // The address gets the raw bytes first and a text afterwards, so the row read back shows
    // whether the later call replaced the earlier one.
    dm.Tab2->FieldByName(QStringLiteral("地址")).SetAsStored(gbk);
    QCOMPARE(dm.Tab2->FieldByName(QStringLiteral("地址")).AsStored(), gbk);
    dm.Tab2->FieldByName(QStringLiteral("地址")).SetAsString(QStringLiteral("北京"));
    dm.Tab2->Post();
    // hex returns the stored bytes without decoding them, two digits for each, so a silent
    // conversion on the way in would show.
    QCOMPARE(fx.db().value(QStringLiteral("SELECT hex(单位名称) || '|' || 地址 FROM 单位信息 WHERE ID = 2")),
             QStringLiteral("B1B1B9ABCBBE|北京"));
    QCOMPARE(dm.Tab2->FieldByName(QStringLiteral("单位名称")).AsStored(), gbk);
}

void tst_Dataset::untouchedColumnsStayNull()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) { seedUnits(f, 1); }));
    TDataMod &dm = *fx.dm;
    dm.Tab2->Open();
    dm.Tab2->FieldByName(QStringLiteral("电话")).SetAsString(QStringLiteral("010-1"));
    dm.Tab2->Post();
    SqlFile &f = fx.db();
    // The post leaves a column that was not set as null and does not fill it with an empty text.
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM 单位信息 WHERE 地址 IS NULL")), QStringLiteral("1"));
    QCOMPARE(f.value(QStringLiteral("SELECT 电话 FROM 单位信息")), QStringLiteral("010-1"));
    QVERIFY(dm.Tab2->FieldByName(QStringLiteral("地址")).IsNull());
}

void tst_Dataset::updateBatchAndCancelBatch()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) { seedUnits(f, 1); }));
    TDataMod &dm = *fx.dm;
    dm.Tab2->Open();
    dm.Tab2->FieldByName(QStringLiteral("地址")).SetAsString(QStringLiteral("不要"));
    // Throws away the unposted edit and puts the dataset back into Browse, so the next value
    // starts a fresh one.
    dm.Tab2->CancelBatch();
    QCOMPARE(dm.Tab2->State(), DataSetState::Browse);
    QCOMPARE(dm.Tab2->FieldByName(QStringLiteral("地址")).AsString(), QString());
    dm.Tab2->FieldByName(QStringLiteral("地址")).SetAsString(QStringLiteral("要"));
    // The value exists only in the dataset until UpdateBatch writes it; the null in the database
    // reads as an empty text.
    QCOMPARE(fx.db().value(QStringLiteral("SELECT 地址 FROM 单位信息")), QString());
    dm.Tab2->UpdateBatch();
    QCOMPARE(fx.db().value(QStringLiteral("SELECT 地址 FROM 单位信息")), QStringLiteral("要"));
}

void tst_Dataset::deletingUnitDeletesItsRecords()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) {
        const qint64 a = f.addUnit(QStringLiteral("甲"));
        const qint64 b = f.addUnit(QStringLiteral("乙"));
        f.addSale(a, QStringLiteral("P"));
        f.addVisit(a, QStringLiteral("D"));
        f.addSale(b, QStringLiteral("Q"));
    }));
    // Tab1 stands on its first row, 甲. Its sale and its visit must go with it, while the sale of 乙
    // stays.
    fx.dm->Tab1->Delete();
    SqlFile &f = fx.db();
    QCOMPARE(f.count(QStringLiteral("拜访记录")), 0);
    QCOMPARE(f.rows(QStringLiteral("SELECT 产品 FROM 销售记录")), QList<QStringList>{{"Q"}});
}

void tst_Dataset::idsAreNeverReused()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) { seedUnits(f, 2); }));
    TDataMod &dm = *fx.dm;
    dm.Tab1->Next();
    dm.Tab1->Delete(); // ID 2, the highest
    dm.Tab2->Open();
    dm.Tab2->Append();
    dm.Tab2->FieldByName(QStringLiteral("单位名称")).SetAsString(QStringLiteral("新"));
    dm.Tab2->Post();
    // Numbering from the highest ID still present would give 2 again, and records kept elsewhere
    // under the old number would then point to the wrong unit.
    QCOMPARE(dm.Tab2->FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("3"));
}

void tst_Dataset::queryDataset()
{
    TestProgram fx;
    QVERIFY(fx.startData([&](SqlFile &f) {
        f.addUnit({{QStringLiteral("单位名称"), QStringLiteral("甲")}, {QStringLiteral("省市"), QStringLiteral("北京")}});
        f.addUnit({{QStringLiteral("单位名称"), QStringLiteral("乙")}, {QStringLiteral("省市"), QStringLiteral("北京市")}});
        f.addUnit({{QStringLiteral("单位名称"), QStringLiteral("丙")}, {QStringLiteral("省市"), QStringLiteral("北京")}});
    }));
    Dataset *q = fx.dm->tmpQuery;
    q->Close();
    q->SQLClear();
    // The text ends in a semicolon, which the query has to accept. The value is bound to the mark
    // and is not part of the text.
    q->SQLAdd(QStringLiteral("select 单位名称 from 单位信息 where 省市=?;"));
    q->ClearParameters();
    q->AddParameter(QStringLiteral("北京"));
    q->Open();
    QStringList names;
    for (q->First(); !q->Eof(); q->Next())
        names.append(name(q));
    // The comparison takes the whole value, so 乙 with 北京市 is left out.
    QCOMPARE(names, (QStringList{"甲", "丙"}));
    // The result of a query takes no new rows, and the refusal comes at Append, before any field
    // is set.
    QVERIFY_THROWS_EXCEPTION(DataError, q->Append());
    q->Close();
    QVERIFY(!q->Active());
}

void tst_Dataset::readOnlyConnectionRefusesWrites()
{
    TestProgram fx;
    QVERIFY(fx.startData());
    const QString other = fx.env.makeDatabase(QStringLiteral("other.ctm"));
    SqlFile(other).addUnit(QStringLiteral("外"));
    TDataMod &dm = *fx.dm;
    // The import connection gets its own file, separate from the program's database, and must have
    // its path before it is opened.
    dm.importCN->SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + other
                                     + QStringLiteral(";Persist Security Info=False"));
    dm.importCN->Open();
    dm.ImportTab1->Open();
    QCOMPARE(name(dm.ImportTab1), QStringLiteral("外"));
    // Reading through this connection works, as the name above shows, but a delete is refused.
    QVERIFY_THROWS_EXCEPTION(DataError, dm.ImportTab1->Delete());
    dm.ImportTab1->Close();
    dm.importCN->Close();
    // Counted through a new SqlFile after the import side is closed, so the answer comes from the
    // file itself.
    QCOMPARE(SqlFile(other).count(QStringLiteral("单位信息")), 1);
}

QTEST_GUILESS_MAIN(tst_Dataset)
#include "tst_dataset.moc"
