/*
 * Runs the query commands (by unit name, contact or product, and show all) through their real
 * input dialog and checks which units the list then shows. Each command gets a callback from Views
 * that brings up the list, and the tests count its calls: one after success, none after a cancel
 * or a failure. Name and contact queries only filter the list's dataset, while the product query
 * on a file first marks the matching units in 类型 and then filters on the mark. The tests therefore
 * also read the file directly and check that failures and cancels leave marks, filter and list as
 * they were. The object answering the dialog must exist before the command is called.
 */
#include "common/DialogDriver.h"
#include "common/FaultyDisk.h"
#include "common/ProgressWatch.h"
#include "find/FindHelpers.h"
#include "find/Frm_queryarea.h"
#include "find/Frm_queryinput.h"
#include "find/Frm_unitlist.h"
#include "find/QueryCommands.h"
#include "platform/db/DataError.h"
#include "platform/widgets/DBGrid.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QScopeGuard>
#include <QPushButton>
#include <QtTest>

#include <optional>

#include <algorithm>

namespace {

// Expected lists are written in whatever order reads best and sorted here by character code, the
// order listed() gives: 丁, 丙, 乙, 甲.
QStringList sorted(QStringList l)
{
    std::sort(l.begin(), l.end());
    return l;
}

// Several names come with a near miss that a wrong matcher would also return: a_b with axb for
// "_", C:\data with Cxdata for the backslash, 星*号 with 星期号 for "*", and pairs that differ only in
// the case of a letter outside plain Latin.
void seedNames(SqlFile &f)
{
    for (const char *n : {"华东机械厂", "华东机械厂分厂", "南方华东公司", "O'Brien Ltd", "a_b", "axb", "ABC公司",
                          "C:\\data", "Cxdata", "100%纯", "星*号", "星期号", "Äpfel", "äpfel", "ＡＢ", "ａｂ"})
        f.addUnit(QString::fromUtf8(n));
    f.addUnit(QString());
}

// 张三 is the first contact of 甲 and the second of 乙, and 丙 has 张三丰 as third, so one name tries all
// three columns. 丁 has three different contacts, to test the second and third alone.
void seedContacts(SqlFile &f)
{
    f.addUnit({{"单位名称", "甲"}, {"联系人", "张三"}});
    f.addUnit({{"单位名称", "乙"}, {"联系人", "李四"}, {"联系人1", "张三"}});
    f.addUnit({{"单位名称", "丙"}, {"联系人", "王五"}, {"联系人2", "张三丰"}});
    f.addUnit({{"单位名称", "丁"}, {"联系人", "赵六"}, {"联系人1", "钱七"}, {"联系人2", "孙八"}});
}

// Five units with nine sales. The products again include near misses such as a_b and axb, bought
// by different units, so that a wrong match shows up as an extra unit.
void seedSales(SqlFile &f)
{
    const qint64 a = f.addUnit("甲");
    const qint64 b = f.addUnit("乙");
    const qint64 c = f.addUnit("丙");
    const qint64 d = f.addUnit("丁");
    f.addUnit("戊"); // bought nothing
    f.addSale(a, "电机A");
    f.addSale(a, "电机B"); // two matching products: listed once
    f.addSale(b, "水泵");
    f.addSale(c, "a_b");
    f.addSale(d, "axb");
    f.addSale(d, "MOTOR");
    f.addSale(c, "O'Neil阀");
    f.addSale(b, "C:\\x");
    f.addSale(d, "");
}

// The sales fixture with the list shown, for the product query.
struct ProductFixture
{
    [[nodiscard]] bool start()
    {
        if (!fx.startData(seedSales))
            return false;
        // Views is built only after the data is open, which is why it sits in an optional. Being
        // declared after fx, it is also destroyed first.
        v.emplace(false);
        return true;
    }
    // Returns whether the dialog appeared, not whether the query succeeded. After an error message
    // or a cancel it is still true, so tests have to check list and marks separately.
    [[nodiscard]] bool query(const QString &typed)
    {
        const auto dialog = answer(typed);
        QueryCommands::queryByProduct(v->command());
        return dialog.ran();
    }
    // Units the file marks "1", sorted.
    QStringList marked()
    {
        QStringList m;
        for (const QStringList &r : fx.db().rows("SELECT 单位名称 FROM 单位信息 WHERE 类型='1'"))
            m << r.at(0);
        return sorted(m);
    }

    TestProgram fx;
    std::optional<Views> v;
};

} // namespace

class tst_QueryCommands : public QObject
{
    Q_OBJECT
private slots:
    // Also runs after each data row, so an open dialog is blamed on the row that caused it.
    void cleanup()
    {
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY2(noTopLevelLeft(), leftOver());
    }
    void dialogLooksAndKeys();
    void byName_data();
    void byName();
    void byContact_data();
    void byContact();
    void byProduct_data();
    void byProduct();
    void laterProductQueryReplacesMarks();
    void failingProductStatementRollsBack();
    void longPatternAllThreeQueries();
    void productMarksUnderFaults_data();
    void productMarksUnderFaults();
    void productQueryProgressAndCancel_data();
    void productQueryProgressAndCancel();
    void cancelledChangesNothing_data();
    void cancelledChangesNothing();
    void fromMapOrList_data();
    void fromMapOrList();
    void showAllKeepsMarks();
    void failedReadKeepsTheList_data();
    void failedReadKeepsTheList();
};

void tst_QueryCommands::dialogLooksAndKeys()
{
    TestProgram fx;
    QVERIFY(fx.startData(seedNames));
    Views v(false);
    // A failed QCOMPARE inside the lambda only leaves the lambda. The flag is set after the last
    // check, so the test can tell that all of them were reached.
    bool checked = false;
    DialogDriver dialog("TfrmQuery_Input", [&](QWidget *w) {
        auto *dlg = static_cast<TfrmQuery_Input *>(w);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("查询"));
        QCOMPARE(dlg->Label1->text(), QStringLiteral("请输入单位名称:"));
        QCOMPARE(dlg->Label2->text(), QStringLiteral("可以使用\"%\"作为通配符"));
        QCOMPARE(dlg->font().pixelSize(), 14);
        QCOMPARE(dlg->Label2->font().pixelSize(), 12);
        QCOMPARE(dlg->Button1->text(), QStringLiteral("确认"));
        QCOMPARE(dlg->Button2->text(), QStringLiteral("取消"));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(dlg->minimumSize(), dlg->maximumSize());
        QVERIFY(dlg->txtData->text().isEmpty());
        // Focus arrives only once the window system has activated the dialog, so this check waits
        // for it; the key presses below depend on it.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dlg->txtData));
        QVERIFY(dlg->Button1->x() < dlg->Button2->x());
        Typing::commit(dlg->txtData, "华东机械厂");
        // Neither Enter nor Esc closes it.
        QTest::keyClick(dlg->txtData, Qt::Key_Return);
        QTest::keyClick(dlg->txtData, Qt::Key_Enter);
        QTest::keyClick(dlg->txtData, Qt::Key_Escape);
        QVERIFY(dlg->isVisible());
        // Tab order: the edit box, 确认, 取消.
        QTest::keyClick(dlg->txtData, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dlg->Button1));
        QTest::keyClick(dlg->Button1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dlg->Button2));
        checked = true;
        QTest::mouseClick(dlg->Button1, Qt::LeftButton);
    });
    // A failed check returns early: the dialog closes all the same.
    dialog.setCloseIfOpen([](QWidget *w) { static_cast<QDialog *>(w)->done(TfrmQuery_Input::mrCancel); });
    QueryCommands::queryByName(v.command());
    QVERIFY2(dialog.ran(), dialog.why());
    QVERIFY(checked);
    // The text typed before the ignored keys is still the one that is searched for.
    QCOMPARE(listed(), QStringList{"华东机械厂"});
}

// A text without "%" must equal the whole name, and "%" is the only wildcard. Rows whose text
// contains "_", "*", a quote or a backslash show that these reach the matcher as ordinary
// characters.
void tst_QueryCommands::byName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no wildcard: equal only") << "华东机械厂" << QStringList{"华东机械厂"};
    QTest::newRow("% on both sides: contains") << "%华东%" << QStringList{"华东机械厂", "华东机械厂分厂", "南方华东公司"};
    QTest::newRow("% at the end: starts with") << "华东%" << QStringList{"华东机械厂", "华东机械厂分厂"};
    QTest::newRow("% inside") << "华东%分厂" << QStringList{"华东机械厂分厂"};
    QTest::newRow("single quote") << "O'Brien Ltd" << QStringList{"O'Brien Ltd"};
    QTest::newRow("single quote in a pattern") << "%'%" << QStringList{"O'Brien Ltd"};
    QTest::newRow("underscore is no wildcard") << "a_b" << QStringList{"a_b"};
    QTest::newRow("backslash is itself") << "C:\\data" << QStringList{"C:\\data"};
    QTest::newRow("latin letters without case") << "abc公司" << QStringList{"ABC公司"};
    QTest::newRow("asterisk is itself") << "星*号" << QStringList{"星*号"};
    QTest::newRow("asterisk in a pattern") << "%*%" << QStringList{"星*号"};
    // Case is ignored for plain Latin letters only, so äpfel does not find Äpfel.
    QTest::newRow("other letters keep their case") << "äpfel" << QStringList{"äpfel"};
    QTest::newRow("full-width letters keep their case") << "ａｂ" << QStringList{"ａｂ"};
    // The "%" takes the first letter, whichever it is, and PFEL matches pfel without regard to
    // case, so both words are found.
    QTest::newRow("case-blind only where Latin") << "%PFEL" << QStringList{"Äpfel", "äpfel"};
    QTest::newRow("nothing matches") << "北方" << QStringList();
    QTest::newRow("empty text: empty names only") << "" << QStringList{""};
}

void tst_QueryCommands::byName()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    TestProgram fx;
    QVERIFY(fx.startData(seedNames));
    Views v(false);
    const auto dialog = answer(typed);
    QueryCommands::queryByName(v.command());
    QVERIFY2(dialog.ran(), dialog.why());
    QCOMPARE(v.calls, 1);
    // The result is a filter on the list's own dataset, so the callback merely has to show the
    // list.
    QVERIFY(fx.dm->Tab1->Filtered());
    QCOMPARE(listed(), sorted(expected));
}

void tst_QueryCommands::byContact_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("first or second contact") << "张三" << QStringList{"甲", "乙"};
    // With the wildcard 张三丰 matches too, which adds 丙; without it, in the row above, the name must
    // be equal.
    QTest::newRow("third contact by pattern") << "张三%" << QStringList{"甲", "乙", "丙"};
    QTest::newRow("second contact only") << "钱七" << QStringList{"丁"};
    QTest::newRow("third contact only") << "孙八" << QStringList{"丁"};
    QTest::newRow("none") << "周九" << QStringList();
}

void tst_QueryCommands::byContact()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    TestProgram fx;
    QVERIFY(fx.startData(seedContacts));
    Views v(false);
    const auto dialog = answer(typed);
    QueryCommands::queryByContact(v.command());
    QVERIFY2(dialog.ran(), dialog.why());
    QCOMPARE(v.calls, 1);
    QCOMPARE(listed(), sorted(expected));
}

void tst_QueryCommands::byProduct_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("two products of one unit, listed once") << "电机%" << QStringList{"甲"};
    QTest::newRow("exact") << "水泵" << QStringList{"乙"};
    // 甲 bought 电机A and 电机B, but neither equals 电机.
    QTest::newRow("no wildcard, no partial match") << "电机" << QStringList();
    QTest::newRow("underscore is no wildcard") << "a_b" << QStringList{"丙"};
    QTest::newRow("backslash is itself") << "C:\\x" << QStringList{"乙"};
    QTest::newRow("single quote") << "O'Neil%" << QStringList{"丙"};
    QTest::newRow("latin letters without case") << "motor" << QStringList{"丁"};
    QTest::newRow("empty text: empty products") << "" << QStringList{"丁"};
    // "%" matches any product, but a unit needs at least one sale to be found, so 戊 is missing
    // from the result.
    QTest::newRow("everything bought") << "%" << QStringList{"丁", "丙", "乙", "甲"};
    QTest::newRow("no sale matches") << "不存在" << QStringList();
}

void tst_QueryCommands::byProduct()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    ProductFixture p;
    QVERIFY(p.start());
    QVERIFY(p.query(typed));
    QCOMPARE(p.v->calls, 1);
    QVERIFY(!p.fx.dm->ADOCn->InTransaction());
    QCOMPARE(listed(), sorted(expected));
    if (p.fx.onServer()) {
        // A team's server keeps no marks of anyone's query: nothing was written.
        QCOMPARE(p.fx.db().value("SELECT count(*) FROM 单位信息 WHERE 类型 IS NOT NULL"), QStringLiteral("0"));
        return;
    }
    // The list presents exactly the units the file marks "1"; every other unit is "0".
    QCOMPARE(p.marked(), sorted(expected));
    // The coalesce turns a NULL into a text outside the two marks, so a unit the query never
    // marked is counted as well. A plain NOT IN would skip it.
    QCOMPARE(p.fx.db().value("SELECT count(*) FROM 单位信息 WHERE coalesce(类型, '') NOT IN ('0', '1')"), QStringLiteral("0"));
}

void tst_QueryCommands::laterProductQueryReplacesMarks()
{
    ProductFixture p;
    QVERIFY(p.start());
    QVERIFY(p.query("电机%"));
    QCOMPARE(listed(), QStringList{"甲"});
    QVERIFY(p.query("水泵"));
    QCOMPARE(listed(), QStringList{"乙"});
    QCOMPARE(p.v->calls, 2);
    if (p.fx.onServer())
        return; // no marks there
    QCOMPARE(p.marked(), QStringList{"乙"});
    // All units but 乙, including 甲, whose mark from the first query must have been taken back.
    QCOMPARE(p.fx.db().value("SELECT count(*) FROM 单位信息 WHERE 类型='0'"), QStringLiteral("4"));
}

void tst_QueryCommands::failingProductStatementRollsBack()
{
    ORVANE_FILE_ONLY; // the marking statements: a team's server runs none
    ProductFixture p;
    QVERIFY(p.start());
    // A first successful query leaves marks, filter and list behind that the failing one could
    // damage; on fresh data a missing rollback would be harder to see.
    QVERIFY(p.query("电机%"));
    // From now on marking a unit "1" fails, after every unit was marked "0".
    p.fx.db().exec(SqlFile::refusal("refuse", "UPDATE OF 类型", "单位信息", "NEW.类型 = '1'", "不许标记"));
    p.fx.shell.messageAnswers << QMessageBox::Ok; // the refusal
    // The failure ends in a message box inside the command, so no exception comes out and the
    // helper still reports that the dialog ran. The answer to the box has to be queued beforehand.
    QVERIFY(p.query("水泵"));
    // Told once, in Chinese, with the engine's own words for support.
    QCOMPARE(p.fx.shell.messages.size(), 1);
    const QString told = p.fx.shell.messages.at(0).text;
    QCOMPARE(p.fx.shell.messages.at(0).icon, Shell::Icon::Stop);
    QVERIFY2(told.startsWith(QStringLiteral("保存记录失败：数据不符合数据库的约束条件。")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("（不许标记）")), qPrintable(told));
    QVERIFY(!p.fx.dm->ADOCn->InTransaction());
    // Both statements undone: the marks of the first query stand.
    QCOMPARE(p.marked(), QStringList{"甲"});
    QCOMPARE(listed(), QStringList{"甲"});
    // The callback ran for the first query only: a failed query must not switch views.
    QCOMPARE(p.v->calls, 1);
    // The connection is usable again.
    p.fx.db().exec(TestServer::wanted() ? "DROP TRIGGER refuse ON 单位信息" : "DROP TRIGGER refuse");
    QVERIFY(p.query("水泵"));
    QCOMPARE(listed(), QStringList{"乙"});
}

// The engine's own LIKE refuses patterns over 50,000 bytes; every query matches with the
// list filter's matcher instead, so all three take any text and agree.
void tst_QueryCommands::longPatternAllThreeQueries()
{
    const QString longText = QString(20000, QChar(0x6cf5)) + QStringLiteral("阀"); // 60,003 bytes of UTF-8
    // The first character is replaced by "%", leaving 20,000 characters of 3 bytes and one of 1
    // byte: 60,001 bytes, still over the limit.
    const QString pattern = QStringLiteral("%") + longText.mid(1);
    ProductFixture p;
    QVERIFY(p.start());
    const qint64 g = p.fx.db().addUnit({{"单位名称", longText}, {"联系人2", longText}});
    p.fx.db().addSale(g, longText);
    // The pattern has no "%" at its end, so the extra letter is enough to rule this product out.
    p.fx.db().addSale(g, longText + QStringLiteral("x")); // no match
    // The unit was added behind the dataset, which was already open and would not show it
    // otherwise.
    p.fx.dm->Tab1->Refresh();

    QVERIFY(p.query(pattern));
    QCOMPARE(listed(), QStringList{longText});
    if (!p.fx.onServer())
        QCOMPARE(p.marked(), QStringList{longText});
    {
        const auto dialog = answer(pattern);
        QueryCommands::queryByName(p.v->command());
        QVERIFY2(dialog.ran(), dialog.why());
        QCOMPARE(listed(), QStringList{longText});
    }
    {
        const auto dialog = answer(pattern);
        QueryCommands::queryByContact(p.v->command());
        QVERIFY2(dialog.ran(), dialog.why());
        QCOMPARE(listed(), QStringList{longText});
    }
    // A long text that matches nothing marks nothing.
    QVERIFY(p.query(pattern + QStringLiteral("y")));
    QCOMPARE(listed(), QStringList());
}

void tst_QueryCommands::productMarksUnderFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("told");
    QTest::newRow("another program reading") << "reader"
                                             << "保存更改失败：数据库文件正被另一个程序锁定，等候几秒后仍未释放。";
    QTest::newRow("write I/O error") << "ioerr" << "保存记录失败：读写数据库文件时发生输入/输出错误。";
}

// The marks of the last query stand and the list is left as it was; told once.
void tst_QueryCommands::productMarksUnderFaults()
{
    ORVANE_FILE_ONLY; // a reader holding the file, a failing disk
    QFETCH(QString, fault);
    QFETCH(QString, told);
    // Declared before the fixture and so destroyed after it: the database is closed before the
    // object that intercepts its writes goes away.
    FaultyDisk disk(QString(), FaultyDisk::Op::Write, SQLITE_IOERR_WRITE);
    ProductFixture p;
    QVERIFY(p.start());
    QVERIFY(p.query("电机%"));
    // The reader keeps its lock throughout the query, so the wait is always used up; a small value
    // keeps that row quick.
    p.fx.dm->ADOCn->SetLockWait(100);
    SqlFile reader(p.fx.env.dbPath());
    if (fault == "reader") {
        // In SQLite a plain BEGIN takes no lock yet. The count that follows does the first read,
        // and the shared lock it takes is held until COMMIT, which stops the other connection from
        // committing.
        reader.exec("BEGIN");
        QCOMPARE(reader.count("单位信息"), 5);
    } else {
        disk.watch(p.fx.env.dbPath());
        // Armed only now, so that seeding and the first query write normally and just the second
        // query meets the error. It is disarmed again before the checks.
        disk.arm();
    }
    p.fx.shell.messageAnswers << QMessageBox::Ok; // why the marks could not be set
    QVERIFY(p.query("水泵"));
    disk.disarm();
    if (fault == "reader")
        reader.exec("COMMIT");
    QCOMPARE(p.fx.shell.messages.size(), 1);
    QVERIFY2(p.fx.shell.messages.at(0).text.startsWith(told), qPrintable(p.fx.shell.messages.at(0).text));
    QVERIFY(!p.fx.dm->ADOCn->InTransaction());
    QCOMPARE(p.marked(), QStringList{"甲"});
    QCOMPARE(listed(), QStringList{"甲"});
    QCOMPARE(p.v->calls, 1);
}

void tst_QueryCommands::productQueryProgressAndCancel_data()
{
    // The number is compared with the progress value. The file goes through one step more than the
    // server, so cancelling at step 1 while marking exists for a file only.
    QTest::addColumn<int>("cancelAt"); // the step at which 取消 is pressed; -1 never
    QTest::newRow("to the end") << -1;
    QTest::newRow("取消 at the first step") << 0; // a file: marking every unit; a server: finding the buyers
    if (!TestServer::wanted())
        QTest::newRow("取消 while marking the buyers") << 1;
}

// The product query goes by steps; 取消 before its commit undoes the marks, and the view and
// the filter stay as they were.
void tst_QueryCommands::productQueryProgressAndCancel()
{
    QFETCH(int, cancelAt);
    ProductFixture p;
    QVERIFY(p.start());
    QVERIFY(p.query("电机%"));
    const QString filter = p.fx.dm->Tab1->Filter();
    {
        // Uses >= and not ==, so that 取消 is still pressed if the exact value is never reported.
        // With -1 the first condition is false and nothing is pressed.
        ProgressWatch watch([&](const ProgressWatch::Seen &s) { return cancelAt >= 0 && s.value >= cancelAt; });
        QVERIFY(p.query("水泵"));
        QVERIFY(!watch.seen.isEmpty());
        QCOMPARE(watch.last().maximum, p.fx.onServer() ? 2 : 3);
        QVERIFY(watch.last().cancel);
        QVERIFY(watch.last().text.startsWith(QStringLiteral("正在按产品查询")));
        QCOMPARE(watch.cancelled, cancelAt >= 0);
    }
    QVERIFY(!p.fx.dm->ADOCn->InTransaction());
    // A cancel is the user's own wish and is not reported as an error.
    QVERIFY(p.fx.shell.messages.isEmpty());
    // After a cancel 甲 still has its mark from the first query; after a full run only 乙 has one.
    const QStringList marks = p.fx.onServer() ? QStringList() : QStringList{cancelAt < 0 ? "乙" : "甲"};
    QCOMPARE(p.marked(), marks);
    if (cancelAt < 0) {
        QCOMPARE(listed(), QStringList{"乙"});
        QCOMPARE(p.v->calls, 2);
    } else {
        QCOMPARE(listed(), QStringList{"甲"});
        QCOMPARE(p.fx.dm->Tab1->Filter(), filter);
        QCOMPARE(p.v->calls, 1);
    }
}

// Three commands, each left by 取消 and by the close box, make six rows. The number is an index into
// the commands array of the test, so both must keep the same order.
void tst_QueryCommands::cancelledChangesNothing_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("how");
    for (int c = 0; c < 3; ++c) {
        const char *name[] = {"name", "contact", "product"};
        QTest::addRow("%s, 取消", name[c]) << c << "Button2";
        QTest::addRow("%s, close box", name[c]) << c << "close";
    }
}

void tst_QueryCommands::cancelledChangesNothing()
{
    QFETCH(int, command);
    QFETCH(QString, how);
    TestProgram fx;
    QVERIFY(fx.startData(seedSales));
    Views v(true);
    SqlFile &f = fx.db();
    // The marks point to 丙, the filter to 乙, and the typed text is 甲. The three differ on purpose:
    // whatever part of a query ran in spite of the cancel, the result would change visibly.
    f.exec("UPDATE 单位信息 SET 类型 = CASE WHEN 单位名称='丙' THEN '1' ELSE '0' END");
    fx.dm->Tab1->SetFilter("单位名称 = '乙'");
    fx.dm->Tab1->SetFiltered(true);
    // Ordered by ID so that the two snapshots can be compared row by row.
    const QList<QStringList> marks = f.rows("SELECT ID, 类型 FROM 单位信息 ORDER BY ID");

    const auto dialog = answer("甲", how);
    const std::function<void(const std::function<void()> &)> commands[] = {
        QueryCommands::queryByName, QueryCommands::queryByContact, QueryCommands::queryByProduct};
    commands[command](v.command());
    QVERIFY2(dialog.ran(), dialog.why());

    QCOMPARE(v.calls, 0);
    QVERIFY(v.map); // the map stays shown
    QVERIFY(!v.list);
    QVERIFY(fx.dm->Tab1->Filtered());
    QCOMPARE(fx.dm->Tab1->Filter(), QStringLiteral("单位名称 = '乙'"));
    QCOMPARE(listed(), QStringList{"乙"});
    QCOMPARE(f.rows("SELECT ID, 类型 FROM 单位信息 ORDER BY ID"), marks);
}

void tst_QueryCommands::fromMapOrList_data()
{
    QTest::addColumn<bool>("fromMap");
    QTest::addColumn<int>("command");
    for (int c = 0; c < 4; ++c) {
        const char *name[] = {"name", "contact", "product", "show all"};
        QTest::addRow("%s from the map", name[c]) << true << c;
        QTest::addRow("%s from the list", name[c]) << false << c;
    }
}

void tst_QueryCommands::fromMapOrList()
{
    QFETCH(bool, fromMap);
    QFETCH(int, command);
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) {
        seedSales(f);
        // Gives 甲 a contact of the same name, so that one typed text finds exactly one unit by
        // name as well as by contact.
        f.exec("UPDATE 单位信息 SET 联系人 = '甲' WHERE 单位名称 = '甲'");
    }));
    Views v(fromMap);
    // A QPointer, so that a list which was deleted and built anew cannot be taken for the old one:
    // the pointer would be null.
    const QPointer<TfrmUnitList> before = v.list;
    // Only the first three commands ask for a text. For the fourth nothing is set up, as no dialog
    // would come to be answered.
    std::optional<DialogDriver> dialog;
    if (command < 3)
        dialog.emplace(answer(command == 2 ? "电机A" : "甲"));
    const std::function<void(const std::function<void()> &)> commands[] = {
        QueryCommands::queryByName, QueryCommands::queryByContact, QueryCommands::queryByProduct,
        QueryCommands::showAll};
    commands[command](v.command());
    if (dialog)
        QVERIFY2(dialog->ran(), dialog->why());

    QCOMPARE(v.calls, 1);
    QVERIFY(!v.map);
    QVERIFY(v.list);
    if (!fromMap)
        QCOMPARE(v.list.data(), before.data()); // not re-created
    QCOMPARE(listed().size(), command == 3 ? 5 : 1);
}

void tst_QueryCommands::showAllKeepsMarks()
{
    ProductFixture p;
    QVERIFY(p.start());
    QVERIFY(p.query("电机%"));
    QCOMPARE(listed(), QStringList{"甲"});
    const QString filter = p.fx.dm->Tab1->Filter();
    QueryCommands::showAll(p.v->command());
    // Showing all only switches the filter off. Its text stays in the dataset, and the marks it
    // refers to stay in the file.
    QVERIFY(!p.fx.dm->Tab1->Filtered());
    QCOMPARE(p.fx.dm->Tab1->Filter(), filter);
    QCOMPARE(listed().size(), 5);
    QCOMPARE(p.v->calls, 2);
    if (p.fx.onServer())
        return; // no marks there
    QCOMPARE(filter, QStringLiteral("类型='1'"));
    QCOMPARE(p.marked(), QStringList{"甲"});
}

// The units' table is held (another program's lock on the file, a colleague's LOCK TABLE on
// the server) when a query reads: the failure reaches the caller, and the list goes on showing
// the rows it showed, on the same row, with the same filter; once the table is free the same
// command works.
void tst_QueryCommands::failedReadKeepsTheList_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("afterwards");
    QTest::newRow("单位名称") << 0 << "丁" << QStringList{"丁"};
    QTest::newRow("联系人") << 1 << "赵六" << QStringList{"丁"};
    // On a file 显示全部 reads nothing (the file changes only through the program).
    if (TestServer::wanted())
        QTest::newRow("显示全部") << 2 << QString() << QStringList{"丁", "丙", "乙", "甲"};
}

void tst_QueryCommands::failedReadKeepsTheList()
{
    QFETCH(int, command);
    QFETCH(QString, typed);
    QFETCH(QStringList, afterwards);
    TestProgram fx;
    QVERIFY(fx.startData(seedContacts));
    fx.dm->ADOCn->SetLockWait(100);
    Views v(false);
    {
        const auto dialog = answer("张三%");
        QueryCommands::queryByContact(v.command());
        QVERIFY2(dialog.ran(), dialog.why());
    }
    Dataset *t = fx.dm->Tab1;
    // Counting starts at 0, so this is the third row, 丙. A row other than the first is chosen
    // because a list that was reloaded and jumped to the top would otherwise go unnoticed.
    t->MoveTo(2);
    const QString filter = t->Filter();
    const QStringList shown{"甲", "乙", "丙"};
    QAbstractItemModel *grid = v.list->DBGrid1->model();
    // Reads the first column from the grid's model, so the test sees what is on screen and not
    // only what the dataset holds.
    const auto gridNames = [grid] {
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r)
            out << grid->index(r, 0).data().toString();
        return out;
    };
    QCOMPARE(gridNames(), shown);

    // Both ways keep others from reading the table until the transaction ends. On the server the
    // lock needs a statement of its own inside the transaction; on the file BEGIN EXCLUSIVE takes
    // it at once.
    if (fx.onServer()) {
        fx.db().exec("BEGIN");
        fx.db().exec("LOCK TABLE 单位信息 IN ACCESS EXCLUSIVE MODE");
    } else {
        fx.db().exec("BEGIN EXCLUSIVE");
    }
    // Index 2 is showAll here, whereas in the tests above it is the product query.
    const std::function<void(const std::function<void()> &)> commands[] = {QueryCommands::queryByName,
                                                                              QueryCommands::queryByContact,
                                                                              QueryCommands::showAll};
    // Runs the command once and returns the error text, or an empty text on success. The answering
    // object is made inside, so the second run gets a new one. Only DataError is caught; any other
    // exception ends the test.
    const auto run = [&] {
        std::optional<DialogDriver> dialog;
        if (command < 2)
            dialog.emplace(answer(typed));
        QString failure;
        try {
            commands[command](v.command());
        } catch (const DataError &e) {
            failure = e.text();
        }
        if (dialog && !dialog->ran())
            return QStringLiteral("the query dialog did not come");
        return failure;
    };
    QVERIFY(!run().isEmpty());
    QVERIFY(t->Filtered());
    QCOMPARE(t->Filter(), filter);
    QCOMPARE(listed(), sorted(shown));
    // Position and filter must survive the failed read, so the new filter cannot simply be set
    // first and left in place when reading fails.
    QCOMPARE(t->RecNo(), 2);
    QCOMPARE(t->FieldByName("单位名称").AsString(), QStringLiteral("丙"));
    QCOMPARE(gridNames(), shown);

    // Ending the transaction frees the table. The same command then has to succeed, which shows
    // that the failure left nothing behind in the dataset or the connection.
    fx.db().exec(fx.onServer() ? "ROLLBACK" : "COMMIT");
    const QString again = run();
    QVERIFY2(again.isEmpty(), qPrintable(again));
    QCOMPARE(listed(), sorted(afterwards));
    QCOMPARE(gridNames().size(), afterwards.size());
}

QTEST_MAIN(tst_QueryCommands)
#include "tst_querycommands.moc"
