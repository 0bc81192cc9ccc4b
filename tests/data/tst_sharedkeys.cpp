// The unit list (Tab1) and the detail dialog's unit table (Tab2) hold the keys of the same
// table: once read they are shared. A dataset that changes its rows must not change what the
// other presents, and a dataset opened or read anew after anything changed the table (this
// program's own writes, a rollback, another program's writes, a colleague's on a server) must
// see the table as it is then, never keys kept from before.
#include "common/TestProgram.h"
#include "common/UnitNames.h"
#include "data/Datamodule.h"
#include "platform/db/Command.h"

#include <QtTest>

namespace {

const QString kName = QStringLiteral("单位名称");

} // namespace

class tst_SharedKeys : public QObject
{
    Q_OBJECT
private slots:
    void changesOfOneAreNotSeenByTheOther_data();
    void changesOfOneAreNotSeenByTheOther();
    void readAgainAfterAChange_data();
    void readAgainAfterAChange();
    void theDetailTableSharesTheListsKeys();
};

// One dataset changes its rows inside the dialog's transaction while the other goes on
// presenting what it read; then both are read anew and agree with the file.
void tst_SharedKeys::changesOfOneAreNotSeenByTheOther_data()
{
    QTest::addColumn<QString>("who");  // the dataset that changes: Tab1 or Tab2
    QTest::addColumn<QString>("what"); // add, delete, or a new row not yet written
    QTest::newRow("Tab2 adds") << "Tab2" << "add";
    QTest::newRow("Tab2 deletes") << "Tab2" << "delete";
    QTest::newRow("Tab2 deletes the last") << "Tab2" << "delete last";
    QTest::newRow("Tab2 has a new row") << "Tab2" << "pending";
    QTest::newRow("Tab1 adds") << "Tab1" << "add";
    QTest::newRow("Tab1 deletes") << "Tab1" << "delete";
    QTest::newRow("Tab1 has a new row") << "Tab1" << "pending";
}

void tst_SharedKeys::changesOfOneAreNotSeenByTheOther()
{
    QFETCH(QString, who);
    QFETCH(QString, what);
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) {
        for (const char *n : {"甲", "乙", "丙", "丁"})
            f.addUnit(QString::fromUtf8(n));
    }));
    Dataset *tab1 = fx.dm->Tab1;
    Dataset *tab2 = fx.dm->Tab2;
    tab2->Open();
    const QStringList before = {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁")};
    QCOMPARE(namesOf(tab1), before);
    QCOMPARE(namesOf(tab2), before);

    Dataset *changing = who == QLatin1String("Tab1") ? tab1 : tab2;
    Dataset *other = changing == tab1 ? tab2 : tab1;
    const qint64 keyOfSecond = fx.db().value(QStringLiteral("SELECT ID FROM 单位信息 WHERE 单位名称 = '乙'")).toLongLong();
    QStringList changed = before;
    fx.dm->ADOCn->BeginTrans();
    if (what == QLatin1String("add") || what == QLatin1String("pending")) {
        changing->Append();
        changing->FieldByName(kName).SetAsString(QStringLiteral("戊"));
        if (what == QLatin1String("add"))
            changing->Post();
        changed << QStringLiteral("戊");
    } else {
        const int at = what == QLatin1String("delete last") ? 3 : 1;
        changing->MoveTo(at);
        changing->Delete();
        changed.removeAt(at);
    }
    QCOMPARE(namesOf(changing), changed);
    QCOMPARE(namesOf(other), before);
    QCOMPARE(other->RecordCount(), 4);
    // The other is used meanwhile: moving, and reading a row by key, as the dialog does.
    other->Last();
    QCOMPARE(other->FieldByName(kName).AsString(), QStringLiteral("丁"));
    QVERIFY(other->MoveToKey(keyOfSecond));
    QCOMPARE(other->FieldByName(kName).AsString(), QStringLiteral("乙"));

    if (what == QLatin1String("pending"))
        changing->Cancel();
    fx.dm->ADOCn->CommitTrans();
    tab1->Refresh();
    tab2->Refresh();
    const QStringList inFile = namesInFile(fx.db());
    QCOMPARE(namesOf(tab1), inFile);
    QCOMPARE(namesOf(tab2), inFile);
    QCOMPARE(inFile, what == QLatin1String("pending") ? before : changed);
}

// After a change of the table, a dataset opened or read anew presents the table as it is.
void tst_SharedKeys::readAgainAfterAChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("another program adds") << "other adds";
    QTest::newRow("another program deletes") << "other deletes";
    QTest::newRow("a statement of the program deletes") << "statement deletes";
    QTest::newRow("an added unit rolled back") << "rolled back";
    QTest::newRow("read inside a transaction, then rolled back") << "read in transaction";
    QTest::newRow("the list has a new row not yet written") << "pending in list";
}

void tst_SharedKeys::readAgainAfterAChange()
{
    QFETCH(QString, change);
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) {
        for (const char *n : {"甲", "乙", "丙"})
            f.addUnit(QString::fromUtf8(n));
    }));
    Dataset *tab1 = fx.dm->Tab1;
    Dataset *tab2 = fx.dm->Tab2;
    QCOMPARE(tab1->RecordCount(), 3);
    if (change == QLatin1String("other adds")) {
        fx.db().addUnit(QStringLiteral("丁"));
    } else if (change == QLatin1String("other deletes")) {
        fx.db().exec(QStringLiteral("DELETE FROM 单位信息 WHERE 单位名称 = '乙'"));
    } else if (change == QLatin1String("statement deletes")) {
        fx.dm->adoCMD->SetCommandText(QStringLiteral("delete from 单位信息 where 单位名称 = '甲'"));
        fx.dm->adoCMD->Execute();
    } else if (change == QLatin1String("rolled back")) {
        fx.dm->ADOCn->BeginTrans();
        tab2->Open();
        tab2->Append();
        tab2->FieldByName(kName).SetAsString(QStringLiteral("丁"));
        tab2->Post();
        fx.dm->ADOCn->RollbackTrans();
        tab2->Close();
    } else if (change == QLatin1String("pending in list")) {
        // Tab1's own keys hold the new row's place; Tab2 must not take it for a unit.
        tab1->Append();
        tab1->FieldByName(kName).SetAsString(QStringLiteral("丁"));
        tab2->Open();
        QCOMPARE(namesOf(tab2), namesInFile(fx.db()));
        tab2->Close();
        tab1->Cancel();
    } else {
        // Keys read while a written row is part of the transaction name that row; it goes
        // with the rollback, and no later read may take them.
        fx.dm->ADOCn->BeginTrans();
        tab2->Open();
        tab2->Append();
        tab2->FieldByName(kName).SetAsString(QStringLiteral("丁"));
        tab2->Post();
        tab1->Refresh();
        QCOMPARE(tab1->RecordCount(), 4);
        tab2->Close();
        fx.dm->ADOCn->RollbackTrans();
    }
    const QStringList inFile = namesInFile(fx.db());
    tab2->Open();
    QCOMPARE(namesOf(tab2), inFile);
    tab1->Refresh();
    QCOMPARE(namesOf(tab1), inFile);
    tab2->Close();
    tab2->Open();
    QCOMPARE(namesOf(tab2), inFile);
}

// Tab2 opened while Tab1 holds the keys takes Tab1's instead of a copy; a change gives it one
// of its own, and reading anew with nothing changed keeps them.
void tst_SharedKeys::theDetailTableSharesTheListsKeys()
{
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) {
        for (const char *n : {"甲", "乙", "丙"})
            f.addUnit(QString::fromUtf8(n));
        f.exec(QStringLiteral("DELETE FROM 单位信息 WHERE 单位名称 = '乙'")); // a gap in the keys
    }));
    Dataset *tab1 = fx.dm->Tab1;
    Dataset *tab2 = fx.dm->Tab2;
    tab2->Open();
    if (fx.onServer()) {
        // A colleague may change the table at any time: every read is fresh.
        QVERIFY(!tab2->SharesKeysWith(*tab1));
        return;
    }
    QVERIFY(tab2->SharesKeysWith(*tab1));
    tab1->Refresh();
    QVERIFY(tab2->SharesKeysWith(*tab1));
    tab2->Append();
    QVERIFY(!tab2->SharesKeysWith(*tab1));
    tab2->Cancel();
    tab2->Close();
    tab2->Open();
    QVERIFY(tab2->SharesKeysWith(*tab1));
    fx.db().addUnit(QStringLiteral("丁"));
    tab2->Close();
    tab2->Open();
    QVERIFY(!tab2->SharesKeysWith(*tab1));
}

QTEST_GUILESS_MAIN(tst_SharedKeys)
#include "tst_sharedkeys.moc"
