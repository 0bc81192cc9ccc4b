#include "edit/EntryCommand.h"
#include "edit/Frm_inputdata.h"
#include "edit/OpenUnit.h"
#include "edit/EditHelpers.h"
#include "find/FindHelpers.h"
#include "find/Frm_quickfind.h"
#include "find/Frm_unitlist.h"
#include "find/QuickIndex.h"
#include "find/QuickServerIndex.h"
#include "common/TestServer.h"
#include "find/UnitListCommands.h"
#include "platform/db/Statement.h"

#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using Typing::S;

namespace {

using Unit = QList<QPair<QString, QString>>;

// Four units with something in every searched field.
void someUnits(SqlFile &f)
{
    f.addUnit(Unit{{S("单位名称"), S("北京科技有限公司")}, {S("联系人"), S("李明朗")}, {S("省市"), S("北京")},
                   {S("地址"), S("海淀区中关村大街1号")}, {S("手机"), S("138-0013-8000")},
                   {S("电话"), S("010-6275 1234")}, {S("账号"), S("6222 0200 1234 5678")}});
    f.addUnit(Unit{{S("单位名称"), S("重庆ＡＢＣ贸易公司")}, {S("联系人1"), S("王芳")}, {S("省市"), S("重庆")},
                   {S("地址"), S("渝中区解放碑")}, {S("传真"), S("023-88886666")},
                   {S("税务登记号"), S("91500000MA5U7XYZ")}});
    f.addUnit(Unit{{S("单位名称"), S("上海测试工厂")}, {S("联系人2"), S("Smith")}, {S("省市"), S("上海")},
                   {S("地址"), S("北京东路8号")}, {S("手机2"), S("13912345678")}});
    f.addUnit(Unit{{S("单位名称"), S("广州东方商行")}, {S("联系人"), S("赵刚")}, {S("省市"), S("广东")},
                   {S("手机1"), S("(020) 3333-4444")}});
    f.addUnit(Unit{{S("单位名称"), S("𠮷野家餐厅")}, {S("省市"), S("江苏")}, {S("电话"), S("0512-6666转805")}});
}

// The index of the program's data, built now: the side file's, or the server's.
bool builtIndex()
{
    return quickIndexBuiltNow();
}

QuickIndex *sideIndex()
{
    return QuickIndex::of(*DataMod->ADOCn);
}

// Another program writes the data: the sqlite3 command-line shell on the file, psql on a server.
bool otherProgramRuns(const QString &sql)
{
    Connection &cn = *DataMod->ADOCn;
    QProcess p;
    if (cn.OnServer())
        p.start(QStringLiteral("psql"), {QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-q"),
                                         cn.Server(), QStringLiteral("-c"), sql});
    else
        p.start(QStringLiteral("sqlite3"), {cn.DataSourcePath(), sql});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Window
{
    explicit Window(std::function<void()> listView = [] {}) : dlg(nullptr, std::move(listView))
    {
        dlg.show();
        dlg.activateWindow();
        dlg.edtFind->setFocus();
    }
    void type(const QString &text)
    {
        dlg.edtFind->clear();
        // A character outside the basic plane comes whole from the input method, as it does.
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); }))
            Typing::commit(dlg.edtFind, text);
        else
            Typing::keys(dlg.edtFind, text);
    }
    QStringList names() const
    {
        QStringList out;
        for (int i = 0; i < dlg.lstResult->topLevelItemCount(); ++i)
            out << dlg.lstResult->topLevelItem(i)->text(0);
        return out;
    }
    QString matched(int row) const { return dlg.lstResult->topLevelItem(row)->text(4); }
    // The marked part of a row's 匹配字段.
    QString marked(int row) const
    {
        const QTreeWidgetItem *it = dlg.lstResult->topLevelItem(row);
        return it->text(4).mid(it->data(4, TfrmQuickFind::MarkStartRole).toInt(),
                               it->data(4, TfrmQuickFind::MarkLengthRole).toInt());
    }
    TfrmQuickFind dlg;
};

// A unit added through the entry dialog (新增, its name typed, 确认), as a user adds one.
bool addedByEntryDialog(const QString &name)
{
    const auto entry = whenDialog<TfrmInputData>([name](TfrmInputData *d) {
        QTest::mouseClick(d->Button1, Qt::LeftButton);
        Typing::keys(d->DBEdit1, name);
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    runUnitEntry();
    if (!entry.ran())
        qWarning("%s", entry.why());
    return entry.ran();
}

} // namespace

class tst_QuickFind : public QObject
{
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void everyLetterAsQuickMatchFinds();
    void typingOn_data();
    void typingOn();
    void typingOnAfterAWrite();
    void nameBeforeOtherFields();
    void capAndMore();
    void capListsTheBest();
    void toListShowsAllMatches();
    void enterOpensTheChosenOfTwoNamesakes();
    void arrowsMoveInTheList();
    void followsAddAndDelete();
    void indexKeptCurrentByEveryWrite();
    void indexStaleAfterAnotherProgramWrites();
    void indexDamagedOrMissingIsRebuilt_data();
    void indexDamagedOrMissingIsRebuilt();
    void escapeCloses();
};

void tst_QuickFind::matches_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected"); // names, best first
    QTest::addColumn<QString>("firstMarked");  // the marked part of the first one's match
    QTest::addColumn<bool>("indexed");         // on the side index, or on the unit table
    struct Case
    {
        const char *name;
        QString typed;
        QStringList expected;
        QString firstMarked;
    };
    std::vector<Case> cases;
    const auto newRow = [&](const char *name) {
        cases.push_back(Case{name, {}, {}, {}});
        struct Adder
        {
            Case &c;
            int n = 0;
            Adder &operator<<(const QString &v)
            {
                (n++ == 0 ? c.typed : c.firstMarked) = v;
                return *this;
            }
            Adder &operator<<(const QStringList &v)
            {
                c.expected = v;
                ++n;
                return *this;
            }
        };
        return Adder{cases.back()};
    };

    newRow("name part") << S("科技") << QStringList{S("北京科技有限公司")} << S("科技");
    newRow("address part") << S("中关村") << QStringList{S("北京科技有限公司")} << S("中关村");
    newRow("contact 1") << S("王芳") << QStringList{S("重庆ＡＢＣ贸易公司")} << S("王芳");
    newRow("contact 2 any case") << S("SMI") << QStringList{S("上海测试工厂")} << S("Smi");
    newRow("half width finds full width") << S("abc") << QStringList{S("重庆ＡＢＣ贸易公司")} << S("ＡＢＣ");
    newRow("full width finds half width") << S("ｓｍｉｔｈ") << QStringList{S("上海测试工厂")} << S("Smith");
    newRow("mobile digits without dashes") << S("00138") << QStringList{S("北京科技有限公司")} << S("0013-8");
    newRow("phone with other separators") << S("6275-1234") << QStringList{S("北京科技有限公司")} << S("6275 1234");
    newRow("mobile 1 digits") << S("33334444") << QStringList{S("广州东方商行")} << S("3333-4444");
    newRow("mobile 2") << S("1391234") << QStringList{S("上海测试工厂")} << S("1391234");
    newRow("fax") << S("8888666") << QStringList{S("重庆ＡＢＣ贸易公司")} << S("8888666");
    newRow("account digits") << S("02001234") << QStringList{S("北京科技有限公司")} << S("0200 1234");
    newRow("tax number any case") << S("ma5u") << QStringList{S("重庆ＡＢＣ贸易公司")} << S("MA5U");
    newRow("full pinyin of a name") << S("beijing") << QStringList{S("北京科技有限公司")} << S("北京");
    newRow("initials of a name") << S("bjkj") << QStringList{S("北京科技有限公司")} << S("北京科技");
    newRow("mixed") << S("beijingkj") << QStringList{S("北京科技有限公司")} << S("北京科技");
    newRow("initials of a contact") << S("lml") << QStringList{S("北京科技有限公司")} << S("李明朗");
    newRow("polyphone") << S("zqabc") << QStringList{S("重庆ＡＢＣ贸易公司")} << S("重庆ＡＢＣ");
    newRow("several words, each anywhere") << S("上海 北京东路") << QStringList{S("上海测试工厂")} << S("上海");
    newRow("every word must match") << S("北京 渝中") << QStringList{} << QString();
    newRow("no reading it lacks") << S("bq") << QStringList{} << QString();
    newRow("not there") << S("深圳") << QStringList{} << QString();
    newRow("a phone with more than digits") << S("6666转8") << QStringList{S("𠮷野家餐厅")} << S("6666转8");
    newRow("outside the basic plane") << S("𠮷野") << QStringList{S("𠮷野家餐厅")} << S("𠮷野");
    newRow("after a character outside the basic plane") << S("野家餐") << QStringList{S("𠮷野家餐厅")} << S("野家餐");
    for (bool indexed : {false, true})
        for (const Case &c : cases)
            QTest::newRow(qPrintable(QString::fromUtf8(c.name) + (indexed ? S(" / index") : S(" / table"))))
                << c.typed << c.expected << c.firstMarked << indexed;
}

void tst_QuickFind::matches()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    QFETCH(QString, firstMarked);
    QFETCH(bool, indexed);
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    QuickIndex::setAutoBuild(false);
    if (indexed)
        QVERIFY(builtIndex());
    QuickIndex::setAutoBuild(false);
    Window w;
    w.type(typed);
    QCOMPARE(w.dlg.search().onIndex(), indexed);
    QCOMPARE(w.names(), expected);
    if (!expected.isEmpty())
        QCOMPARE(w.marked(0), firstMarked);
    QCOMPARE(w.dlg.lblCount->text(), expected.isEmpty() ? S("没有找到匹配的单位。")
                                                         : S("找到 %1 个单位。").arg(expected.size()));
}

// The search decides as QuickMatch::find on each field, letter by letter (the first key of a
// pinyin word takes a short way of its own).
void tst_QuickFind::everyLetterAsQuickMatchFinds()
{
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    const QStringList &columns = QuickText::columnNames();
    const QList<QStringList> units = fx.db().rows(S("select ") + columns.mid(0, QuickText::searchedColumns).join(S(", "))
                                                  + S(" from 单位信息 order by ID"));
    Window w;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const QString word(QChar::fromLatin1(letter));
        QStringList expected;
        for (const QStringList &u : units) {
            for (int c = 0; c < QuickText::searchedColumns; ++c) {
                if (QuickMatch::find(u.at(c), word, QuickText::matchKind(c)).found()) {
                    expected << u.at(0);
                    break;
                }
            }
        }
        w.type(word);
        QStringList names = w.names();
        names.sort();
        expected.sort();
        QVERIFY2(names == expected, qPrintable(word + S(": ") + names.join(S(",")) + S(" / ") + expected.join(S(","))));
    }
}

// Each key searches again; the result after the last key is what a search for the whole
// text finds at once.
void tst_QuickFind::typingOn_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("separator, then a phone number") << S("(1391") << QStringList{S("上海测试工厂")};
    QTest::newRow("pinyin syllable by syllable") << S("beijingkeji") << QStringList{S("北京科技有限公司")};
    QTest::newRow("a second word") << S("北京 sh") << QStringList{S("上海测试工厂")};
    QTest::newRow("a word typed back") << S("zqx\babc") << QStringList{S("重庆ＡＢＣ贸易公司")};
}

void tst_QuickFind::typingOn()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    Window w;
    const QStringList parts = typed.split(QChar(u'\b'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            QTest::keyClick(w.dlg.edtFind, Qt::Key_Backspace);
        Typing::keys(w.dlg.edtFind, parts.at(i));
    }
    QCOMPARE(w.names(), expected);
}

void tst_QuickFind::typingOnAfterAWrite()
{
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    Window w;
    Typing::keys(w.dlg.edtFind, S("北京"));
    QCOMPARE(w.names(), (QStringList{S("北京科技有限公司"), S("上海测试工厂")}));
    // Written through the program meanwhile: the next key sees it.
    Statement(*fx.dm->ADOCn, S("insert into 单位信息 (单位名称, 地址) values ('天津分厂', '北京路')")).run();
    Typing::keys(w.dlg.edtFind, S("路"));
    QCOMPARE(w.names(), QStringList{S("天津分厂")});
}

void tst_QuickFind::nameBeforeOtherFields()
{
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) {
        f.addUnit(Unit{{S("单位名称"), S("甲厂")}, {S("地址"), S("东城区北京路")}});   // address, inside a word
        f.addUnit(Unit{{S("单位名称"), S("新北京商店")}});                          // name, inside
        f.addUnit(Unit{{S("单位名称"), S("乙厂")}, {S("地址"), S("北京市朝阳区")}}); // address, at the start
        f.addUnit(Unit{{S("单位名称"), S("北京饭店")}});                            // name, at the start
    }));
    Window w;
    w.type(S("北京"));
    QCOMPARE(w.names(), (QStringList{S("北京饭店"), S("新北京商店"), S("乙厂"), S("甲厂")}));
    QCOMPARE(w.matched(0), S("单位名称：北京饭店"));
    QCOMPARE(w.matched(2), S("地址：北京市朝阳区"));
}

void tst_QuickFind::capAndMore()
{
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) {
        f.exec(S("BEGIN"));
        for (int i = 0; i < 250; ++i)
            f.addUnit(S("测试单位%1").arg(i));
        f.exec(S("COMMIT"));
    }));
    Window w;
    w.type(S("测试"));
    QCOMPARE(w.dlg.lstResult->topLevelItemCount(), TfrmQuickFind::shownMatches);
    QCOMPARE(w.dlg.lblCount->text(), S("找到 250 个单位，只列出前 200 个，还有 50 个未列出。"));
    w.type(S("测试单位24"));
    QCOMPARE(w.dlg.lstResult->topLevelItemCount(), 11); // 24 and 240 to 249
    QCOMPARE(w.dlg.lblCount->text(), S("找到 11 个单位。"));
}

// Only the listed ones are put in order: they must still be the best of all the matches, here
// the name matches that stand last in the table behind 190 address matches.
void tst_QuickFind::capListsTheBest()
{
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) {
        f.exec(S("BEGIN"));
        for (int i = 0; i < 190; ++i)
            f.addUnit(Unit{{S("单位名称"), S("公司%1").arg(i)}, {S("地址"), S("测试路%1号").arg(i)}});
        for (int i = 0; i < 60; ++i)
            f.addUnit(S("测试单位%1").arg(i));
        f.exec(S("COMMIT"));
    }));
    Window w;
    w.type(S("测试"));
    QCOMPARE(w.dlg.lstResult->topLevelItemCount(), TfrmQuickFind::shownMatches);
    for (int k = 0; k < 60; ++k)
        QCOMPARE(w.dlg.lstResult->topLevelItem(k)->text(0), S("测试单位%1").arg(k));
    for (int k = 60; k < TfrmQuickFind::shownMatches; ++k)
        QCOMPARE(w.dlg.lstResult->topLevelItem(k)->text(0), S("公司%1").arg(k - 60));
}

void tst_QuickFind::toListShowsAllMatches()
{
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) {
        for (int i = 0; i < 230; ++i)
            f.addUnit(S("测试单位%1").arg(i));
        f.addUnit(S("别的公司"));
    }));
    bool listShown = false;
    Window w([&] { listShown = true; });
    w.type(S("csdw"));
    QVERIFY(w.dlg.btnToList->isEnabled());
    QTest::mouseClick(w.dlg.btnToList, Qt::LeftButton);
    QVERIFY(listShown);
    QVERIFY(!w.dlg.isVisible());
    Dataset *t = fx.dm->Tab1;
    QVERIFY(t->Filtered());
    QCOMPARE(t->RecordCount(), 230);
    QStringList names;
    for (t->First(); !t->Eof(); t->Next())
        names << t->FieldByName(S("单位名称")).AsString();
    QVERIFY(!names.contains(S("别的公司")));
    QVERIFY(!fx.dm->ADOCn->InTransaction());
    // Nothing is written: no 类型 mark that a colleague's product query result could meet.
    for (t->First(); !t->Eof(); t->Next())
        QVERIFY(t->FieldByName(S("类型")).AsString() != S("1"));
    // The set stays with the list when it is read again.
    t->Refresh();
    QCOMPARE(t->RecordCount(), 230);
}

void tst_QuickFind::enterOpensTheChosenOfTwoNamesakes()
{
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) {
        f.addUnit(Unit{{S("单位名称"), S("同名公司")}, {S("地址"), S("一号")}});
        f.addUnit(Unit{{S("单位名称"), S("同名公司")}, {S("地址"), S("二号")}});
    }));
    Window w;
    w.type(S("同名"));
    QCOMPARE(w.dlg.lstResult->topLevelItemCount(), 2);
    QTest::keyClick(w.dlg.edtFind, Qt::Key_Down);
    QString opened;
    const auto visit = whenDetailDialog([&](TfrmVisit *) { opened = DataMod->Tab2->FieldByName(S("地址")).AsString(); });
    QTest::keyClick(w.dlg.edtFind, Qt::Key_Return);
    QVERIFY2(visit.ran(), visit.why());
    QCOMPARE(opened, S("二号"));
    QVERIFY(w.dlg.isVisible());
}

void tst_QuickFind::arrowsMoveInTheList()
{
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    Window w;
    w.type(S("公司"));
    QCOMPARE(w.dlg.lstResult->topLevelItemCount(), 2);
    QCOMPARE(w.dlg.lstResult->currentIndex().row(), 0);
    QTest::keyClick(w.dlg.edtFind, Qt::Key_Down);
    QCOMPARE(w.dlg.lstResult->currentIndex().row(), 1);
    QTest::keyClick(w.dlg.edtFind, Qt::Key_Up);
    QCOMPARE(w.dlg.lstResult->currentIndex().row(), 0);
    QCOMPARE(w.dlg.edtFind->text(), S("公司"));
}

void tst_QuickFind::followsAddAndDelete()
{
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    Window w;
    w.type(S("新单位"));
    QVERIFY(w.names().isEmpty());

    // Added through the entry dialog while the window is open.
    QVERIFY(addedByEntryDialog(S("新单位甲")));
    w.type(S("新单位"));
    QCOMPARE(w.names(), QStringList{S("新单位甲")});

    // Deleted in the list.
    Dataset *t = fx.dm->Tab1;
    QVERIFY(moveToUnit(t, S("北京科技有限公司")));
    fx.shell.messageAnswers << QMessageBox::Ok;
    UnitListCommands::deleteCurrentUnit(nullptr);
    QCOMPARE(fx.db().count(S("单位信息")), 5);
    w.type(S("bjkj"));
    QVERIFY(w.names().isEmpty());
    QVERIFY2(fx.finish(), fx.complaint());
}

// The index takes in every write of the program without being built again: through the entry
// dialog, a statement on the program's connection (as the detail dialog's, an import's and a
// merge's writes are), and the list's delete.
void tst_QuickFind::indexKeptCurrentByEveryWrite()
{
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    QVERIFY(builtIndex());
    // On a file: taken in, never built again.
    const auto builds = [&] { return fx.onServer() ? 1 : sideIndex()->builds(); };
    QCOMPARE(builds(), 1);
    Window w;

    QVERIFY(addedByEntryDialog(S("新单位甲")));
    w.type(S("新单位甲"));
    QVERIFY(w.dlg.search().onIndex());
    QCOMPARE(w.names(), QStringList{S("新单位甲")});

    Statement(*fx.dm->ADOCn, S("update 单位信息 set 地址 = '鼓楼区中山路' where 单位名称 = '上海测试工厂'")).run();
    w.type(S("中山路"));
    QVERIFY(w.dlg.search().onIndex());
    QCOMPARE(w.names(), QStringList{S("上海测试工厂")});
    w.type(S("北京东路"));
    QVERIFY(w.names().isEmpty());

    Dataset *t = fx.dm->Tab1;
    QVERIFY(moveToUnit(t, S("北京科技有限公司")));
    fx.shell.messageAnswers << QMessageBox::Ok;
    UnitListCommands::deleteCurrentUnit(nullptr);
    w.type(S("bjkj"));
    QVERIFY(w.dlg.search().onIndex());
    QVERIFY(w.names().isEmpty());
    QCOMPARE(builds(), 1);
    QVERIFY2(fx.finish(), fx.complaint());
}

// Another program writes the file while the window is open: the next key finds the index
// stale, answers from the unit table meanwhile, and the index built again has the write.
void tst_QuickFind::indexStaleAfterAnotherProgramWrites()
{
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    QVERIFY(builtIndex());
    Window w;
    w.type(S("外来"));
    QVERIFY(w.dlg.search().onIndex());
    QVERIFY(w.names().isEmpty());
    QVERIFY(otherProgramRuns(S("update 单位信息 set 单位名称 = '外来单位' where 单位名称 = '广州东方商行'")));
    if (fx.onServer()) {
        // The server's trigger noted it; the next search takes it in and stays on the index.
        w.type(S("外来"));
        QVERIFY(w.dlg.search().onIndex());
        QCOMPARE(w.names(), QStringList{S("外来单位")});
        w.type(S("东方"));
        QVERIFY(w.names().isEmpty());
        return;
    }
    QuickIndex *index = sideIndex();
    QuickIndex::setAutoBuild(false);
    w.type(S("外来"));
    QVERIFY(!w.dlg.search().onIndex());
    QCOMPARE(w.names(), QStringList{S("外来单位")});
    QVERIFY(index->buildNow());
    QCOMPARE(index->builds(), 2);
    w.type(S("外来"));
    QVERIFY(w.dlg.search().onIndex());
    QCOMPARE(w.names(), QStringList{S("外来单位")});
    w.type(S("东方"));
    QVERIFY(w.names().isEmpty());

    // The program closed, another one writes, the program opens the file again: the stamp
    // tells.
    fx.dm->ADOCn->Close();
    QVERIFY(otherProgramRuns(S("insert into 单位信息 (单位名称) values ('夜里加的单位')")));
    fx.dm->ADOCn->Open();
    w.type(S("夜里加"));
    QVERIFY(!w.dlg.search().onIndex());
    QCOMPARE(w.names(), QStringList{S("夜里加的单位")});
    QVERIFY(index->buildNow());
    QCOMPARE(index->builds(), 3);
    w.type(S("夜里加"));
    QVERIFY(w.dlg.search().onIndex());
    QCOMPARE(w.names(), QStringList{S("夜里加的单位")});
}

void tst_QuickFind::indexDamagedOrMissingIsRebuilt_data()
{
    QTest::addColumn<QByteArray>("bytes"); // what the side file holds; empty: no file
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("not a database") << QByteArray("这不是数据库文件").repeated(100);
    QByteArray header("SQLite format 3\0", 16);
    QTest::newRow("cut short") << header + QByteArray(84, '\x01');
}

// Whatever is found beside the file, the window answers without an error and the index is
// made anew.
void tst_QuickFind::indexDamagedOrMissingIsRebuilt()
{
    QFETCH(QByteArray, bytes);
    ORVANE_FILE_ONLY; // the side file
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    QVERIFY(builtIndex());
    QuickIndex *index = sideIndex();
    const QString side = QuickIndex::sidePath(fx.dm->ADOCn->DataSourcePath());
    fx.dm->ADOCn->Close();
    QVERIFY(QFile::remove(side));
    if (!bytes.isEmpty()) {
        QFile f(side);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    fx.dm->ADOCn->Open();
    QuickIndex::watch(*fx.dm->ADOCn);
    QuickIndex::setAutoBuild(false);
    Window w;
    w.type(S("科技"));
    QCOMPARE(w.names(), QStringList{S("北京科技有限公司")});
    QVERIFY(!w.dlg.search().onIndex());
    QVERIFY(index->buildNow());
    QCOMPARE(index->builds(), 2);
    w.type(S("科技"));
    QVERIFY(w.dlg.search().onIndex());
    QCOMPARE(w.names(), QStringList{S("北京科技有限公司")});
    QVERIFY2(fx.finish(), fx.complaint());
}

void tst_QuickFind::escapeCloses()
{
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    Window w;
    w.type(S("科技"));
    QTest::keyClick(w.dlg.edtFind, Qt::Key_Escape);
    QVERIFY(!w.dlg.isVisible());
    QCOMPARE(w.dlg.result(), int(TfrmQuickFind::mrCancel));
}

QTEST_MAIN(tst_QuickFind)
#include "tst_quickfind.moc"
