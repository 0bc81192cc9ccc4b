// The unit list on a team's server while a colleague, on a connection of their own, adds,
// renames and deletes units after the list was read: each query and 显示全部 shows the units
// as they are now, in the list and in its grid. Always on the PostgreSQL test server
// (ORVANE_PG_TEST).
#include "find/FindHelpers.h"
#include "find/QueryCommands.h"
#include "platform/widgets/DBGrid.h"

#include <QtTest>

#include <algorithm>

namespace {

void seedUnits(SqlFile &db)
{
    const qint64 a = db.addUnit({{"单位名称", "甲公司"}, {"联系人", "张三"}});
    const qint64 b = db.addUnit({{"单位名称", "乙公司"}, {"联系人1", "张三"}});
    db.addUnit({{"单位名称", "丙厂"}, {"联系人", "李四"}});
    db.addSale(a, "电机");
    db.addSale(b, "电机");
}

// What the colleague does once our list has been read.
void colleagueChanges(SqlFile &db, const QString &change)
{
    if (change == "new") {
        const qint64 d = db.addUnit({{"单位名称", "丁公司"}, {"联系人2", "张三"}});
        db.addSale(d, "电机");
    } else if (change == "renamed") {
        db.exec("UPDATE 单位信息 SET 单位名称 = '乙集团公司' WHERE 单位名称 = '乙公司'");
    } else if (change == "deleted") {
        db.exec("DELETE FROM 单位信息 WHERE 单位名称 = '甲公司'");
    } else {
        qFatal("no change %s", qPrintable(change));
    }
}

QStringList sortedNames(QStringList names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The names the grid shows, sorted.
QStringList gridNames(DBGrid *g)
{
    QStringList out;
    for (int r = 0; r < g->model()->rowCount(); ++r)
        out << g->model()->index(r, 0).data().toString();
    return sortedNames(out);
}

} // namespace

class tst_TeamList : public QObject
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

    void commandsShowTheUnitsAsTheyAreNow_data();
    void commandsShowTheUnitsAsTheyAreNow();
};

void tst_TeamList::commandsShowTheUnitsAsTheyAreNow_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    const struct
    {
        const char *command;
        QStringList matching; // what it finds of 甲公司, 乙公司 and 丙厂 besides the colleague's
    } commands[] = {
        {"单位名称", {}},
        {"联系人", {}},
        {"产品", {}},
        {"显示全部", {"丙厂"}},
        {"查询后显示全部", {"丙厂"}},
    };
    for (const auto &c : commands) {
        QTest::addRow("%s: a colleague's new unit", c.command) << c.command << "new"
                                                                << sortedNames(QStringList{"甲公司", "乙公司", "丁公司"} + c.matching);
        QTest::addRow("%s: a unit a colleague renamed", c.command) << c.command << "renamed"
                                                                   << sortedNames(QStringList{"甲公司", "乙集团公司"} + c.matching);
        QTest::addRow("%s: a unit a colleague deleted", c.command) << c.command << "deleted"
                                                                   << sortedNames(QStringList{"乙公司"} + c.matching);
    }
}

void tst_TeamList::commandsShowTheUnitsAsTheyAreNow()
{
    QFETCH(QString, command);
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    TestProgram fx;
    QVERIFY(fx.startData(seedUnits));
    QVERIFY(fx.onServer());
    Views v(false); // the list is on screen, its rows read
    const auto query = [&](void (*run)(const std::function<void()> &), const QString &typed) {
        const auto dialog = answer(typed);
        run(v.command());
        return dialog.ran();
    };
    if (command == "查询后显示全部")
        QVERIFY(query(QueryCommands::queryByName, "%公司"));
    QCOMPARE(gridNames(v.list->DBGrid1).size(), command == "查询后显示全部" ? 2 : 3);

    colleagueChanges(fx.db(), change);
    if (command == "单位名称")
        QVERIFY(query(QueryCommands::queryByName, "%公司"));
    else if (command == "联系人")
        QVERIFY(query(QueryCommands::queryByContact, "张三"));
    else if (command == "产品")
        QVERIFY(query(QueryCommands::queryByProduct, "电机"));
    else
        QueryCommands::showAll(v.command());

    QCOMPARE(listed(), expected);
    QCOMPARE(gridNames(v.list->DBGrid1), expected);
    QVERIFY(fx.finish());
}

QTEST_MAIN(tst_TeamList)
#include "tst_teamlist.moc"
