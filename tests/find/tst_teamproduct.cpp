// The product query on a team's server, with colleagues at work on the same database: each
// user's list shows the buyers of the product that user asked for, whatever the others ask
// meanwhile, and the query neither waits for nor holds up a colleague's edit. Always on the
// PostgreSQL test server (ORVANE_PG_TEST).
#include "edit/TeamSessions.h"
#include "find/FindHelpers.h"
#include "find/QueryCommands.h"
#include "platform/widgets/DBGrid.h"

#include "data/Datamodule.h"

#include <QtTest>

namespace {

void seedBuyers(SqlFile &db)
{
    const qint64 a = db.addUnit(QStringLiteral("甲"));
    const qint64 b = db.addUnit(QStringLiteral("乙"));
    const qint64 c = db.addUnit(QStringLiteral("丙"));
    db.addUnit(QStringLiteral("丁")); // bought nothing
    db.addSale(a, QStringLiteral("电机"));
    db.addSale(b, QStringLiteral("水泵"));
    db.addSale(c, QStringLiteral("电机"));
    db.addSale(c, QStringLiteral("水泵"));
}

// Runs `work` as the copy of the program whose data module is `as`.
void asCopy(TDataMod *as, const std::function<void()> &work)
{
    TDataMod *const was = DataMod;
    DataMod = as;
    const auto back = qScopeGuard([was] { DataMod = was; });
    work();
}

[[nodiscard]] bool productQuery(const QString &typed, const std::function<void()> &listView)
{
    const auto dialog = answer(typed);
    QueryCommands::queryByProduct(listView);
    return dialog.ran();
}

} // namespace

class tst_TeamProduct : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("ORVANE_PG_TEST").isEmpty())
            QFAIL("No PostgreSQL test server: ORVANE_PG_TEST is not set (./test.sh starts one).");
        qputenv("ORVANE_TEST_ENGINE", "server");
    }
    void cleanup() { QVERIFY2(noTopLevelLeft(), leftOver()); }

    void eachUserSeesTheirOwnBuyers_data();
    void eachUserSeesTheirOwnBuyers();
    void colleaguesRowLockNeitherWaitedForNorHeldUp_data();
    void colleaguesRowLockNeitherWaitedForNorHeldUp();
};

void tst_TeamProduct::eachUserSeesTheirOwnBuyers_data()
{
    QTest::addColumn<QString>("reread");
    QTest::newRow("list read again (a detail dialog closed)") << "refresh";
    QTest::newRow("filter switched off and on again") << "toggle";
}

// Two copies of the program, each its own connection: we ask for 电机, the colleague then for
// 水泵; each list, read again after the other's query, still shows its own buyers.
void tst_TeamProduct::eachUserSeesTheirOwnBuyers()
{
    QFETCH(QString, reread);
    TestProgram fx;
    QVERIFY(fx.startData(seedBuyers));
    QVERIFY(fx.onServer());
    Views v(false);
    TDataMod colleague;
    colleague.DataModuleCreate();
    DataMod = fx.dm.get();
    QVERIFY(colleague.ADOCn->OnServer());
    const auto readAgain = [&] {
        Dataset *t = DataMod->Tab1;
        if (reread == "refresh") {
            t->Refresh();
        } else {
            t->SetFiltered(false);
            t->SetFiltered(true);
        }
    };
    const QStringList ours{"丙", "甲"};
    const QStringList theirs{"丙", "乙"};

    QVERIFY(productQuery("电机", v.command()));
    QCOMPARE(listed(), ours);
    asCopy(&colleague, [&] {
        QVERIFY(productQuery("水泵", [] {}));
        QCOMPARE(listed(), theirs);
    });
    readAgain();
    QCOMPARE(listed(), ours);
    QCOMPARE(v.list->DBGrid1->model()->rowCount(), 2);
    asCopy(&colleague, [&] {
        readAgain();
        QCOMPARE(listed(), theirs);
    });
    // Neither query wrote a thing.
    QCOMPARE(fx.db().value("SELECT count(*) FROM 单位信息 WHERE 类型 IS NOT NULL"), QStringLiteral("0"));
    QVERIFY2(fx.finish(), fx.complaint());
}

void tst_TeamProduct::colleaguesRowLockNeitherWaitedForNorHeldUp_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("after"); // 甲's 电话 once the colleague committed, or "gone"
    QTest::newRow("a buyer's row changed") << "UPDATE 单位信息 SET 电话 = '028-7' WHERE 单位名称 = '甲'" << "028-7";
    QTest::newRow("a buyer deleted") << "DELETE FROM 单位信息 WHERE 单位名称 = '甲'" << "gone";
    QTest::newRow("every unit changed") << "UPDATE 单位信息 SET 电话 = '028-7'" << "028-7";
}

// A colleague's open transaction holds unit rows: the query runs at once without a word, lists
// what is committed, holds nothing afterwards, and the colleague's commit goes through.
void tst_TeamProduct::colleaguesRowLockNeitherWaitedForNorHeldUp()
{
    QFETCH(QString, change);
    QFETCH(QString, after);
    TestProgram fx;
    QVERIFY(fx.startData(seedBuyers));
    QVERIFY(fx.onServer());
    Views v(false);
    Colleague other(fx.server());
    other.cn.BeginTrans();
    QVERIFY(other.run(change) > 0);

    QVERIFY(productQuery("电机", v.command()));
    QVERIFY2(fx.shell.messages.isEmpty(), qPrintable(fx.shell.messages.value(0).text));
    QCOMPARE(listed(), QStringList({"丙", "甲"}));
    QVERIFY(!fx.dm->ADOCn->InTransaction());

    other.cn.CommitTrans();
    const QString phone = fx.db().value("SELECT coalesce(max(电话), 'gone') FROM 单位信息 WHERE 单位名称 = '甲'");
    QCOMPARE(phone, after);
    fx.dm->Tab1->Refresh();
    QCOMPARE(listed(), after == "gone" ? QStringList{"丙"} : QStringList({"丙", "甲"}));
    QVERIFY2(fx.finish(), fx.complaint());
}

QTEST_MAIN(tst_TeamProduct)
#include "tst_teamproduct.moc"
