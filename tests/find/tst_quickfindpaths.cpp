// Quick find's index after the program's other ways of changing units: a restore, the CSV
// import, the merge of another database file, the detail dialog. Each is followed by searches
// that only a current index answers right, on the index itself.

#include "edit/EditHelpers.h"
#include "edit/OpenUnit.h"
#include "files/FileCommands.h"
#include "files/Frm_csvimport.h"
#include "files/SpreadsheetCommands.h"
#include "find/FindHelpers.h"
#include "find/Frm_quickfind.h"
#include "find/QuickIndex.h"
#include "find/QuickServerIndex.h"
#include "platform/db/Statement.h"
#include "platform/widgets/DBEdit.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using Typing::S;

namespace {

using Unit = QList<QPair<QString, QString>>;

void threeUnits(SqlFile &f)
{
    f.addUnit(Unit{{S("单位名称"), S("北京科技有限公司")}, {S("地址"), S("中关村大街1号")}, {S("电话"), S("010-6275 1234")}});
    f.addUnit(Unit{{S("单位名称"), S("上海测试工厂")}, {S("地址"), S("北京东路8号")}});
    f.addUnit(Unit{{S("单位名称"), S("广州东方商行")}, {S("联系人"), S("赵刚")}});
}

// Built now. A file's index is then built only when the test says (a server's notes are
// still taken in before each search, as always).
bool builtIndex()
{
    const bool built = quickIndexBuiltNow();
    if (!DataMod->ADOCn->OnServer())
        QuickIndex::setAutoBuild(false);
    return built;
}

// How often the side index was built (a server's index is never built, only kept).
int builds()
{
    QuickIndex *index = DataMod->ADOCn->OnServer() ? nullptr : QuickIndex::of(*DataMod->ADOCn);
    return index ? index->builds() : 1;
}

struct Window
{
    Window() : dlg(nullptr, [] {})
    {
        dlg.show();
        dlg.activateWindow();
    }
    QStringList find(const QString &text)
    {
        dlg.edtFind->clear();
        Typing::keys(dlg.edtFind, text);
        dlg.finishSearch();
        QStringList out;
        for (int i = 0; i < dlg.lstResult->topLevelItemCount(); ++i)
            out << dlg.lstResult->topLevelItem(i)->text(0);
        return out;
    }
    TfrmQuickFind dlg;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// What each way does, with the window open (and showing what was there before); false when
// it did not run as a user sees it run.
bool restoreOfABackup(TestProgram &p, Window &w)
{
    // The backup holds the three units; afterwards one is renamed and one added.
    const QString backup = p.env.dir() + S("/备份.kdx");
    p.shell.fileAnswers.enqueue(backup);
    FileCommands::backup(p.SaveDlg);
    if (!QFile::exists(backup))
        return false;
    Statement(*p.dm->ADOCn, S("update 单位信息 set 单位名称 = '广州新名商行' where 单位名称 = '广州东方商行'")).run();
    Statement(*p.dm->ADOCn, S("insert into 单位信息 (单位名称) values ('备份后加的单位')")).run();
    if (w.find(S("新名")) != QStringList{S("广州新名商行")} || w.find(S("备份后")) != QStringList{S("备份后加的单位")})
        return false;
    if (p.onServer())
        p.shell.messageAnswers << QMessageBox::Yes << QMessageBox::Ok; // replace every colleague's data?; done
    p.shell.fileAnswers.enqueue(backup);
    FileCommands::restore(p.OpenDlg);
    return p.shell.allAnswered();
}

bool csvImport(TestProgram &p, Window &)
{
    const QString csv = p.env.dir() + S("/客户.csv");
    // A new unit, and one already there: the import adds the first and leaves the second.
    writeFile(csv, S("单位名称,地址,电话\n导入的单位,南京路9号,025-8765 4321\n上海测试工厂,导入给的地址,\n").toUtf8());
    p.shell.fileAnswers << csv;
    p.shell.messageAnswers << QMessageBox::Ok; // the summary
    DialogDriver preview("TfrmCsvImport", [](QWidget *w) {
        QTest::mouseClick(static_cast<TfrmCsvImport *>(w)->btnImport, Qt::LeftButton);
    });
    SpreadsheetCommands::importCsv(nullptr);
    if (!preview.ran())
        qWarning("%s", preview.why());
    return preview.ran() && p.shell.allAnswered();
}

bool mergeOfAFile(TestProgram &p, Window &)
{
    const QString file = p.env.makeDatabase(S("合并.ctm"));
    {
        SqlFile other(file);
        other.addUnit(Unit{{S("单位名称"), S("合并来的单位")}, {S("地址"), S("合并路1号")}});
        other.addUnit(Unit{{S("单位名称"), S("上海测试工厂")}, {S("地址"), S("合并给的地址")}});
    }
    p.shell.fileAnswers.enqueue(file);
    FileCommands::importData(p.OpenDlg);
    return p.shell.allAnswered();
}

bool detailDialogEdit(TestProgram &, Window &)
{
    const auto edit = whenDetailDialog([](TfrmVisit *d) {
        retype(d->DBEdit1, S("广州改名商行"));
        retype(d->DBEdit5, S("020-8888 1234"));
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    const bool opened = openUnitDetail(S("广州东方商行"));
    if (!edit.ran())
        qWarning("%s", edit.why());
    return opened && edit.ran();
}

using Path = bool (*)(TestProgram &, Window &);
using Finds = QList<QPair<QString, QStringList>>; // typed, the names found

} // namespace

Q_DECLARE_METATYPE(Path)
Q_DECLARE_METATYPE(Finds)

class tst_QuickFindPaths : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY2(noTopLevelLeft(), leftOver()); }
    void indexKeptCurrentThrough_data();
    void indexKeptCurrentThrough();
    void unitsFarApartInKeyOrder_data();
    void unitsFarApartInKeyOrder();
    void manyInOneSlice();
    void damagedRowOfTheIndex();
};

void tst_QuickFindPaths::indexKeptCurrentThrough_data()
{
    QTest::addColumn<Path>("path");
    QTest::addColumn<bool>("fileRebuilt"); // a file's index is found stale and built again
    QTest::addColumn<Finds>("finds");
    // Before each: 东方 finds 广州东方商行, 北京东路 finds 上海测试工厂.
    QTest::newRow("restore of a backup")
        << Path(restoreOfABackup) << true
        << Finds{{S("东方"), {S("广州东方商行")}}, {S("新名"), {}}, {S("备份后"), {}}, {S("中关村"), {S("北京科技有限公司")}}};
    QTest::newRow("CSV import")
        << Path(csvImport) << false
        << Finds{{S("南京路"), {S("导入的单位")}}, {S("87654321"), {S("导入的单位")}}, {S("drddw"), {S("导入的单位")}},
                 {S("导入给的"), {}}, {S("北京东路"), {S("上海测试工厂")}}};
    QTest::newRow("merge of another file")
        << Path(mergeOfAFile) << false
        << Finds{{S("合并路"), {S("合并来的单位")}}, {S("hbl"), {S("合并来的单位")}}, {S("合并给的"), {}},
                 {S("北京东路"), {S("上海测试工厂")}}};
    QTest::newRow("detail dialog edit")
        << Path(detailDialogEdit) << false
        << Finds{{S("改名"), {S("广州改名商行")}}, {S("88881234"), {S("广州改名商行")}}, {S("gzgm"), {S("广州改名商行")}},
                 {S("东方"), {}}, {S("赵刚"), {S("广州改名商行")}}};
}

void tst_QuickFindPaths::indexKeptCurrentThrough()
{
    QFETCH(Path, path);
    QFETCH(bool, fileRebuilt);
    QFETCH(Finds, finds);
    TestProgram p;
    QVERIFY(p.startData(threeUnits));
    QVERIFY(builtIndex());
    {
        // The window that stays open through it all has listed the units as they were.
        Window before;
        QCOMPARE(before.find(S("东方")), QStringList{S("广州东方商行")});
        QVERIFY(before.dlg.search().onIndex());
        QCOMPARE(before.find(S("北京东路")), QStringList{S("上海测试工厂")});
    }
    Window w;
    QCOMPARE(w.find(S("东方")), QStringList{S("广州东方商行")});

    QVERIFY(path(p, w));

    const bool rebuilt = fileRebuilt && !p.onServer();
    if (rebuilt) {
        // Answered right while the index is found stale, from the unit table.
        for (const auto &f : finds) {
            QVERIFY2(w.find(f.first) == f.second, qPrintable(f.first));
            QVERIFY2(!w.dlg.search().onIndex(), qPrintable(f.first));
        }
        QVERIFY(builtIndex());
    }
    for (const auto &f : finds) {
        QCOMPARE(w.find(f.first), f.second);
        QVERIFY2(w.dlg.search().onIndex(), qPrintable(f.first));
    }
    // Taken in as written, never built again for it.
    QCOMPARE(builds(), rebuilt ? 2 : 1);
    QVERIFY2(p.finish(), p.complaint());
}

void tst_QuickFindPaths::unitsFarApartInKeyOrder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a word the trigrams narrow") << S("有限公司") << QStringList{S("北京科技有限公司"), S("天津远方有限公司")};
    QTest::newRow("two words, one narrows") << S("远方 有限公司") << QStringList{S("天津远方有限公司")};
    QTest::newRow("a number with separators") << S("022-2333") << QStringList{S("天津远方有限公司")};
    QTest::newRow("too short to narrow") << S("天津") << QStringList{S("天津远方有限公司")};
    QTest::newRow("pinyin") << S("tjyf") << QStringList{S("天津远方有限公司")};
    QTest::newRow("pinyin and a narrowing word") << S("tjyf 有限公司") << QStringList{S("天津远方有限公司")};
    QTest::newRow("nothing") << S("有限公司 深圳") << QStringList{};
}

// Units far apart in key order: after the first slices the rest may be read another way (on
// a server through its trigram index), with the same result.
void tst_QuickFindPaths::unitsFarApartInKeyOrder()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    TestProgram p;
    QVERIFY(p.startData([](SqlFile &f) {
        f.addUnit(Unit{{S("ID"), S("1")}, {S("单位名称"), S("北京科技有限公司")}});
        f.addUnit(Unit{{S("ID"), S("1500")}, {S("单位名称"), S("上海测试工厂")}});
        f.addUnit(Unit{{S("ID"), S("40000")}, {S("单位名称"), S("天津远方有限公司")}, {S("电话"), S("022-2333 4444")}});
        f.addUnit(Unit{{S("ID"), S("90000")}, {S("单位名称"), S("广州东方商行")}});
    }));
    QVERIFY(builtIndex());
    Window w;
    QCOMPARE(w.find(typed), expected);
    QVERIFY(w.dlg.search().onIndex());
    QCOMPARE(w.dlg.search().count(), int(expected.size()));
}

// Thousands of units in one slice (compared in parts at once): the best are those at the end,
// listed in order, and every match counted once.
void tst_QuickFindPaths::manyInOneSlice()
{
    TestProgram p;
    QVERIFY(p.startData([](SqlFile &f) {
        f.exec(S("BEGIN"));
        for (int i = 0; i < 4000; ++i)
            f.addUnit(Unit{{S("单位名称"), S("公司%1").arg(i)}, {S("联系人"), S("测试员")}});
        for (int i = 0; i < 60; ++i)
            f.addUnit(S("测试单位%1").arg(i));
        f.exec(S("COMMIT"));
    }));
    QVERIFY(builtIndex());
    Window w;
    for (const QString &typed : {S("测试"), S("cs")}) {
        w.find(typed);
        QVERIFY(w.dlg.search().onIndex());
        QCOMPARE(w.dlg.search().count(), 4060);
        QCOMPARE(w.dlg.lstResult->topLevelItemCount(), TfrmQuickFind::shownMatches);
        for (int k = 0; k < 60; ++k)
            QCOMPARE(w.dlg.lstResult->topLevelItem(k)->text(0), S("测试单位%1").arg(k));
        for (int k = 60; k < TfrmQuickFind::shownMatches; ++k)
            QCOMPARE(w.dlg.lstResult->topLevelItem(k)->text(0), S("公司%1").arg(k - 60));
        std::vector<qint64> keys = w.dlg.search().keys();
        std::sort(keys.begin(), keys.end());
        QCOMPARE(std::unique(keys.begin(), keys.end()), keys.end());
    }
}

// A row of the index that cannot be read (written by hand, or by some other program): no
// error, the search is answered from the unit table, and the index is made again.
void tst_QuickFindPaths::damagedRowOfTheIndex()
{
    TestProgram p;
    QVERIFY(p.startData(threeUnits));
    QVERIFY(builtIndex());
    if (p.onServer()) {
        // Its texts without the marks between the fields.
        p.db().exec(S("update 单位查找 set 文本 = translate(文本, chr(31) || chr(30), '') "
                      "where 单位ID = (select ID from 单位信息 where 单位名称 = '上海测试工厂')"));
    } else {
        SqlFile side(QuickIndex::sidePath(p.dm->ADOCn->DataSourcePath()));
        side.exec(S("update quickfind_text_content set c14 = x'00' where id = (select max(id) from quickfind_text_content)"));
    }
    Window w;
    // The first keys read the damaged row.
    QCOMPARE(w.find(S("北京东路")), QStringList{S("上海测试工厂")});
    QCOMPARE(w.find(S("东方")), QStringList{S("广州东方商行")});
    QVERIFY(builtIndex());
    for (const QString &typed : {S("东方"), S("北京东路")}) {
        QCOMPARE(w.find(typed), typed == S("东方") ? QStringList{S("广州东方商行")} : QStringList{S("上海测试工厂")});
        QVERIFY(w.dlg.search().onIndex());
    }
    QVERIFY2(p.finish(), p.complaint());
}

QTEST_MAIN(tst_QuickFindPaths)
#include "tst_quickfindpaths.moc"
