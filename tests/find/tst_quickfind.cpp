#include "edit/EntryCommand.h"
#include "edit/Frm_inputdata.h"
#include "edit/OpenUnit.h"
#include "edit/EditHelpers.h"
#include "find/FindHelpers.h"
#include "find/Frm_quickfind.h"
#include "find/Frm_unitlist.h"
#include "find/QuickIndex.h"
#include "find/QuickFind.h"
#include "find/QuickMatch.h"
#include "find/QuickServerIndex.h"
#include "find/QuickShards.h"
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

// Forty units named by their keys' order, every one a 有限公司, every third in 北京, in shards
// of seven (six shards).
void fortyUnits(SqlFile &f)
{
    for (int i = 1; i <= 40; ++i)
        f.addUnit(Unit{{S("单位名称"), S("%1第%2号有限公司").arg(i % 3 ? S("上海") : S("北京")).arg(i)},
                       {S("联系人"), i % 2 ? S("李伟") : S("张伟")},
                       {S("手机"), S("139-0000-%1").arg(i, 4, 10, QLatin1Char('0'))}});
}

// A whole search at once, on the side index or on the unit table: the best in order (key,
// field, rank) and every key.
struct Outcome
{
    QList<QList<qint64>> best;
    std::vector<qint64> keys;
    bool onIndex = false;
    bool operator==(const Outcome &o) const { return best == o.best && keys == o.keys; }
};

Outcome searched(const QString &typed, bool onIndex)
{
    Connection &cn = *DataMod->ADOCn;
    QuickFindSearch s;
    s.start(cn, onIndex ? QuickIndex::of(cn)->prepare() : nullptr, QuickMatch::words(typed));
    s.finish();
    Outcome out;
    for (const QuickFindSearch::Hit &h : s.best())
        out.best << QList<qint64>{h.key, h.column, h.word, h.rank, h.total};
    out.keys = s.keys();
    out.onIndex = s.onIndex();
    return out;
}

// The keys where shards begin, as the index in use has them.
std::vector<qint64> shardStarts()
{
    Connection *index = QuickIndex::of(*DataMod->ADOCn)->prepare();
    return index ? QuickShards::of(*index).starts : std::vector<qint64>{};
}

qint64 keyOf(Connection &cn, const QString &name)
{
    Statement st(cn, S("select ID from 单位信息 where 单位名称 = ?1"));
    st.bindText(1, name);
    return st.step() ? st.columnInt64(0) : -1;
}

struct SmallShards
{
    explicit SmallShards(int units) { QuickShards::setShardUnits(units); }
    ~SmallShards() { QuickShards::setShardUnits(QuickShards::defaultShardUnits); }
};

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
    void shardsFindAsTheTable_data();
    void shardsFindAsTheTable();
    void everyUnitFoundAtTheShardsEdges();
    void unitMovedAcrossShardsByItsKey_data();
    void unitMovedAcrossShardsByItsKey();
    void shardDamagedAloneRebuildsTheIndex_data();
    void shardDamagedAloneRebuildsTheIndex();
    void closingDuringABuildLeavesNoFile();
};

void tst_QuickFind::matches_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected"); // names, best first
    QTest::addColumn<QString>("firstMarked");  // the marked part of the first one's match
    QTest::addColumn<bool>("indexed");         // on the side index, or on the unit table
    QTest::addColumn<bool>("sharded");         // a file's side index in shards of one unit each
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
    for (int path : {0, 1, 2})
        for (const Case &c : cases)
            QTest::newRow(qPrintable(QString::fromUtf8(c.name) + (path == 2 ? S(" / shards") : path == 1 ? S(" / index") : S(" / table"))))
                << c.typed << c.expected << c.firstMarked << (path > 0) << (path == 2);
}

void tst_QuickFind::matches()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    QFETCH(QString, firstMarked);
    QFETCH(bool, indexed);
    QFETCH(bool, sharded);
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    QuickIndex::setAutoBuild(false);
    QuickShards::setShardUnits(sharded ? 1 : QuickShards::defaultShardUnits);
    const auto defaultShards = qScopeGuard([] { QuickShards::setShardUnits(QuickShards::defaultShardUnits); });
    if (indexed)
        QVERIFY(builtIndex());
    if (sharded && !fx.onServer())
        QVERIFY(QFile::exists(QuickIndex::sidePath(fx.dm->ADOCn->DataSourcePath()) + S(".4")));
    QuickIndex::setAutoBuild(false);
    Window w;
    w.type(typed);
    QTRY_VERIFY(w.dlg.search().done()); // the shards after the first on threads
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

void tst_QuickFind::shardsFindAsTheTable_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("count");
    QTest::newRow("in every unit, every shard") << S("有限公司") << 40;
    QTest::newRow("one character") << S("北") << 13;
    QTest::newRow("two characters") << S("北京") << 13;
    QTest::newRow("initials") << S("bj") << 13;
    QTest::newRow("full pinyin of a contact") << S("zhangwei") << 20;
    QTest::newRow("two words, units of several shards") << S("李伟 北京") << 7;
    QTest::newRow("phone digits") << S("00000") << 40;
    QTest::newRow("one unit") << S("第17号") << 1;
    QTest::newRow("none") << S("深圳") << 0;
}

// The same list, order and keys as the unit table gives, however the units lie in shards.
void tst_QuickFind::shardsFindAsTheTable()
{
    QFETCH(QString, typed);
    QFETCH(int, count);
    ORVANE_FILE_ONLY;
    SmallShards small(7);
    TestProgram fx;
    QVERIFY(fx.startData(fortyUnits));
    QVERIFY(builtIndex());
    QCOMPARE(shardStarts().size(), size_t(5));
    const Outcome table = searched(typed, false);
    const Outcome index = searched(typed, true);
    QVERIFY(index.onIndex);
    QCOMPARE(int(table.keys.size()), count);
    QCOMPARE(index.keys, table.keys);
    QCOMPARE(index.best, table.best);
    // And in the window, slice by slice.
    Window w;
    w.type(typed);
    QTRY_VERIFY(w.dlg.search().done());
    QVERIFY(w.dlg.search().onIndex());
    QCOMPARE(w.dlg.search().count(), count);
    QCOMPARE(w.dlg.search().keys(), table.keys);
}

// Each unit by a word only it holds, the first and last of every shard among them.
void tst_QuickFind::everyUnitFoundAtTheShardsEdges()
{
    ORVANE_FILE_ONLY;
    SmallShards small(7);
    TestProgram fx;
    QVERIFY(fx.startData(fortyUnits));
    QVERIFY(builtIndex());
    const std::vector<qint64> starts = shardStarts();
    QCOMPARE(starts.size(), size_t(5));
    std::vector<qint64> edges;
    for (qint64 s : starts)
        edges.insert(edges.end(), {s - 1, s});
    for (int i = 1; i <= 40; ++i) {
        const QString name = S("%1第%2号有限公司").arg(i % 3 ? S("上海") : S("北京")).arg(i);
        const qint64 key = keyOf(*fx.dm->ADOCn, name);
        const Outcome found = searched(S("第%1号").arg(i), true);
        QVERIFY(found.onIndex);
        QCOMPARE(found.keys, std::vector<qint64>{key});
        edges.erase(std::remove(edges.begin(), edges.end(), key), edges.end());
    }
    QVERIFY(edges.empty()); // every edge was among them
}

void tst_QuickFind::unitMovedAcrossShardsByItsKey_data()
{
    QTest::addColumn<int>("unit");     // by its number; 0: the one that begins the second shard
    QTest::addColumn<qint64>("newKey");
    QTest::newRow("from the first shard to beyond the last") << 2 << qint64(1000);
    QTest::newRow("from the last shard to before the first") << 40 << qint64(-5);
    QTest::newRow("from a shard's first key into the shard before") << 0 << qint64(-1); // -1: a free key there
}

// A unit's key edited through the program: the index takes it into the shard of its new key,
// without a rebuild, and finds it there only.
void tst_QuickFind::unitMovedAcrossShardsByItsKey()
{
    QFETCH(int, unit);
    QFETCH(qint64, newKey);
    ORVANE_FILE_ONLY;
    SmallShards small(7);
    TestProgram fx;
    QVERIFY(fx.startData(fortyUnits));
    QVERIFY(builtIndex());
    Connection &cn = *fx.dm->ADOCn;
    const std::vector<qint64> starts = shardStarts();
    QCOMPARE(starts.size(), size_t(5));
    if (unit == 0)
        unit = int(starts[0]);
    const QString name = S("%1第%2号有限公司").arg(unit % 3 ? S("上海") : S("北京")).arg(unit);
    const qint64 oldKey = keyOf(cn, name);
    if (newKey == -1) {
        // Put at a key of the first shard that nobody has.
        QCOMPARE(oldKey, starts[0]);
        Statement(cn, S("delete from 单位信息 where ID = %1").arg(starts[0] - 2)).run();
        newKey = starts[0] - 2;
    }
    Statement move(cn, S("update 单位信息 set ID = ?1 where ID = ?2"));
    move.bindInt64(1, newKey);
    move.bindInt64(2, oldKey);
    move.run();
    const Outcome found = searched(S("第%1号").arg(unit), true);
    QVERIFY(found.onIndex);
    QCOMPARE(found.keys, std::vector<qint64>{newKey});
    QCOMPARE(searched(S("有限公司"), true), searched(S("有限公司"), false));
    QCOMPARE(searched(S("sh"), true), searched(S("sh"), false));
    QCOMPARE(sideIndex()->builds(), 1);
}

void tst_QuickFind::shardDamagedAloneRebuildsTheIndex_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("missing") << S("missing");
    QTest::newRow("not a database") << S("junk");
    QTest::newRow("from another build") << S("other build");
}

// One shard file gone, damaged or left from another build: the window answers from the unit
// table without an error, and the whole index is made anew.
void tst_QuickFind::shardDamagedAloneRebuildsTheIndex()
{
    QFETCH(QString, damage);
    ORVANE_FILE_ONLY;
    SmallShards small(7);
    TestProgram fx;
    QVERIFY(fx.startData(fortyUnits));
    QVERIFY(builtIndex());
    QuickIndex *index = sideIndex();
    const QString shard = QuickIndex::sidePath(fx.dm->ADOCn->DataSourcePath()) + S(".3");
    const QString kept = shard + S(".kept");
    int builds = 1;
    if (damage == S("other build")) {
        QVERIFY(QFile::copy(shard, kept));
        index->reportDamaged();
        QVERIFY(index->buildNow());
        builds = 2;
    }
    fx.dm->ADOCn->Close();
    QVERIFY(QFile::exists(shard));
    QVERIFY(QFile::remove(shard));
    if (damage == S("junk")) {
        QFile f(shard);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(QByteArray("这不是数据库文件").repeated(100)) > 0);
    } else if (damage == S("other build")) {
        QVERIFY(QFile::rename(kept, shard));
    }
    fx.dm->ADOCn->Open();
    QuickIndex::watch(*fx.dm->ADOCn);
    QuickIndex::setAutoBuild(false);
    Window w;
    w.type(S("第17号"));
    QTRY_VERIFY(w.dlg.search().done());
    QVERIFY(!w.dlg.search().onIndex());
    QCOMPARE(w.dlg.search().count(), 1);
    QVERIFY(index->buildNow());
    QCOMPARE(index->builds(), builds + 1);
    QCOMPARE(searched(S("有限公司"), true), searched(S("有限公司"), false));
    QVERIFY(searched(S("第17号"), true).onIndex);
    QVERIFY2(fx.finish(), fx.complaint());
}

// The program closes the file while the index is being built: the build ends, and what it
// had written is gone; the next build makes the index.
void tst_QuickFind::closingDuringABuildLeavesNoFile()
{
    ORVANE_FILE_ONLY;
    SmallShards small(7);
    TestProgram fx;
    QVERIFY(fx.startData(fortyUnits));
    QuickIndex::setAutoBuild(true);
    QuickIndex *index = sideIndex();
    QVERIFY(!index->prepare()); // begins the build
    QCOMPARE(index->state(), QuickIndex::State::Building);
    const QString side = QuickIndex::sidePath(fx.dm->ADOCn->DataSourcePath());
    fx.dm->ADOCn->Close();
    const QFileInfo info(side);
    QCOMPARE(info.absoluteDir().entryList({info.fileName() + S("*")}, QDir::Files), QStringList());
    fx.dm->ADOCn->Open();
    QuickIndex::setAutoBuild(false);
    QVERIFY(index->buildNow());
    QCOMPARE(searched(S("北京"), true), searched(S("北京"), false));
    QVERIFY(searched(S("北京"), true).onIndex);
}

QTEST_MAIN(tst_QuickFind)
#include "tst_quickfind.moc"
