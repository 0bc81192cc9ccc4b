/*
 * Drives the customer unit list through clicks, keys and commands, then checks the rows shown, the
 * rows stored, the column widths and the messages. Each test builds a ListFixture, which starts
 * the program on seeded data, and then a ListWindow, whose closing saves the widths to the
 * settings file. Messages go to a scripted shell, so the answers must be queued before the action
 * that asks. Detail dialogs are met by a handler that is likewise set up beforehand. List and
 * database are read by separate helpers, so a difference between them shows.
 */
#include "common/FaultyDisk.h"
#include "find/FindHelpers.h"
#include "find/Frm_unitlist.h"
#include "find/UnitListCommands.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/AppPaths.h"
#include "platform/widgets/DBGrid.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QPointer>
#include <QtTest>

#include <algorithm>

namespace {

// Serves as the lower bound for columns 2 to 8 in gridAsDesigned().
const int kDefault = 100; // the grid's default column width

// The list as the main window shows it: maximised in an MDI area.
struct ListWindow
{
    explicit ListWindow(QMdiArea &area)
    {
        list = new TfrmUnitList;
        area.addSubWindow(list);
        list->showMaximized();
    }
    // A ListWindow is declared after its ListFixture, so it is destroyed first, while the data
    // module and the MDI area still exist.
    ~ListWindow() { close(); }
    // Tests call this to look at the settings file afterwards; the destructor then calls it a
    // second time and finds nothing to do.
    void close()
    {
        if (!list)
            return;
        list->allowClose();
        // The widths are written in the course of this closing: firstStartWritesWidthsOnDestroy()
        // finds no settings file before it and a complete section after it.
        delete list;
    }
    // QPointer turns null once the list is destroyed, which is what lets close() run twice without
    // a second delete.
    QPointer<TfrmUnitList> list;
};

struct ListFixture
{
    // Call once, inside QVERIFY, before using the other members. Without a seed the list starts
    // with no units.
    [[nodiscard]] bool start(const std::function<void(SqlFile &)> &seed = {})
    {
        if (!fx.startData(seed))
            return false;
        // The simulated clicks are aimed by visualRect(), so the area needs a real size and must
        // be shown for the rows to have places on screen.
        area.resize(1000, 600);
        area.show();
        return true;
    }
    Dataset *tab1() const { return fx.dm->Tab1; }
    // The names as Tab1 holds them, in list order and with its filter applied. Rows are read by
    // index instead of by stepping the current record, which several tests check afterwards.
    QStringList names() const
    {
        QStringList out;
        const int col = tab1()->FieldIndex(QStringLiteral("单位名称"));
        for (int i = 0; i < tab1()->RecordCount(); ++i)
            out << tab1()->DisplayValue(i, col);
        return out;
    }
    // The names as the database holds them, asked by a query of its own. Comparing this with
    // names() shows whether a failed or finished change left both sides alike.
    QStringList namesInFile()
    {
        QStringList out;
        for (const QStringList &r : fx.db().rows("SELECT 单位名称 FROM 单位信息 ORDER BY ID"))
            out << r.at(0);
        return out;
    }
    // A key that is missing reads as -1, so equality with the widths on screen also proves that
    // all nine keys were written.
    QList<int> widthsIn(const QString &ini) const
    {
        const IniFile f(ini);
        QList<int> w;
        for (int i = 0; i < 9; ++i)
            w << f.ReadInteger("UnitList", QString::number(i), -1);
        return w;
    }
    static QList<int> widthsOf(TfrmUnitList *l)
    {
        QList<int> w;
        for (int i = 0; i < 9; ++i)
            w << l->DBGrid1->ColumnWidth(i);
        return w;
    }
    // A click on a grid row, optionally with Ctrl held for highlighting several.
    static void clickRow(TfrmUnitList *l, int row, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        DBGrid *g = l->DBGrid1;
        // Aims at the middle of the cell in column 1; the event goes to the viewport because that
        // is the widget that receives an item view's mouse input.
        const QRect r = g->visualRect(g->model()->index(row, 1));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, mods, r.center());
    }

    // Declared before the area, so the area and any list still inside it are destroyed before the
    // program and its data module.
    TestProgram fx;
    QMdiArea area;
};

// The order matters: tests name units by row, such as row 2 for 华南公司, and by ID, such as 3 for the
// same unit. 西北公司 is the one name a filter on 华% leaves out.
void fiveUnits(SqlFile &f)
{
    for (const char *n : {"华北公司", "华东公司", "华南公司", "西北公司", "华中公司"})
        f.addUnit(QString::fromUtf8(n));
}

// The widths a first start shows (no settings file); the file it writes is removed again.
QList<int> firstStartWidths(ListFixture &f)
{
    QList<int> widths;
    {
        // The inner scope closes the list before the file is removed. Removing it earlier would be
        // useless, since closing writes it again.
        ListWindow w(f.area);
        widths = ListFixture::widthsOf(w.list);
    }
    QFile::remove(f.fx.env.iniPath());
    return widths;
}

// -1: the first start's width.
QList<int> withDefaults(const QList<int> &widths, const QList<int> &defaults)
{
    // Both lists must be equally long. With 123 at index 4 and -1 elsewhere, the result is the
    // defaults with 123 in the fifth place.
    QList<int> out = widths;
    for (int i = 0; i < out.size(); ++i) {
        if (out.at(i) < 0)
            out[i] = defaults.at(i);
    }
    return out;
}

const QList<int> kUntouched{-1, -1, -1, -1, -1, -1, -1, -1, -1};

} // namespace

// Qt Test runs a slot ending in _data first to fill the table for the slot of the same name, and
// calls cleanup() after each row.
class tst_UnitList : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        // The fixture and window of the finished row are local to the test and gone by now, so a
        // dialog or window that still exists was left behind.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY2(noTopLevelLeft(), leftOver());
    }
    void gridAsDesigned();
    void firstStartWritesWidthsOnDestroy();
    void widthRestoredAfterRecreation();
    void settingsValues_data();
    void settingsValues();
    void doubleClickKeepsFilterAndRefreshes();
    void sameNameOpensChosenUnit_data();
    void sameNameOpensChosenUnit();
    void doubleClickOnEmptyList();
    void deleteAnswer_data();
    void deleteAnswer();
    void deleteOnEmptyList();
    void deleteActsOnTheHighlightedRow();
    void defaultWidthsFitUsualContent();
    void storedWidthCapped();
    void enterOpensTheCurrentUnit_data();
    void enterOpensTheCurrentUnit();
    void failedWidthSaveShownOnce();
    void failedDeleteRolledBackAndShown_data();
    void failedDeleteRolledBackAndShown();
    void deleteUnderFaults_data();
    void deleteUnderFaults();
    void doubleClickOnALockedFile();
    void doubleClickOnAGoneUnit_data();
    void doubleClickOnAGoneUnit();
};

void tst_UnitList::gridAsDesigned()
{
    ListFixture f;
    QVERIFY(f.start(fiveUnits));
    ListWindow w(f.area);
    TfrmUnitList *l = w.list;
    QCOMPARE(l->objectName(), QStringLiteral("frmUnitList"));
    QCOMPARE(l->windowTitle(), QStringLiteral("客户单位列表"));
    DBGrid *g = l->DBGrid1;
    QCOMPARE(g->objectName(), QStringLiteral("DBGrid1"));
    // The grid itself is the subwindow's inner widget, with no panel in between.
    QCOMPARE(l->widget(), static_cast<QWidget *>(g)); // fills the window
    QCOMPARE(g->GetDataSource(), f.fx.dm->Ds1);
    const QStringList fields{"单位名称", "地址", "联系人", "手机", "电话", "传真", "税务登记号", "开户行", "账号"};
    QCOMPARE(g->ColumnCount(), 9);
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(g->Column(i)->FieldName(), fields.at(i));
        QCOMPARE(g->model()->headerData(i, Qt::Horizontal).toString(), fields.at(i));
    }
    // 单位名称 and 地址 as designed; the others fit their usual content.
    const QList<int> widths = ListFixture::widthsOf(l);
    QCOMPARE(widths.at(0), 194);
    QCOMPARE(widths.at(1), 205);
    for (int i = 2; i < 9; ++i)
        QVERIFY2(widths.at(i) >= kDefault, qPrintable(fields.at(i)));
    QVERIFY(g->ReadOnly());
    QCOMPARE(g->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(g->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(g->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(g->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    QCOMPARE(g->model()->rowCount(), 5);
    // Typing into a cell changes nothing.
    ListFixture::clickRow(l, 1);
    // The click made row 1 current. Typing must neither put the table into an editing state nor
    // reach the stored name of that row.
    QTest::keyClicks(g, "xyz");
    QCOMPARE(f.tab1()->State(), DataSetState::Browse);
    QCOMPARE(f.namesInFile().at(1), QStringLiteral("华东公司"));
}

void tst_UnitList::firstStartWritesWidthsOnDestroy()
{
    ORVANE_FILE_ONLY; // a server run starts with the settings file that names the server
    ListFixture f;
    QVERIFY(f.start(fiveUnits));
    // A stored section would replace the designed widths, so the test is meaningful only without a
    // settings file.
    QVERIFY(!QFile::exists(f.fx.env.iniPath()));
    ListWindow w(f.area);
    const QList<int> design = ListFixture::widthsOf(w.list);
    QVERIFY(!QFile::exists(f.fx.env.iniPath())); // showing only reads
    w.close();
    QCOMPARE(f.widthsIn(f.fx.env.iniPath()), design);
    // widthsIn() reads through IniFile, which accepts other letter case in section names; the raw
    // text pins the spelling that is written.
    QVERIFY(f.fx.env.readIni().contains("[UnitList]"));
}

void tst_UnitList::widthRestoredAfterRecreation()
{
    ListFixture f;
    QVERIFY(f.start(fiveUnits));
    // Taken before any resizing, to give the expected widths of the seven columns that are left
    // alone.
    const QList<int> design = firstStartWidths(f);
    {
        ListWindow w(f.area);
        // What dragging a title separator does.
        w.list->DBGrid1->horizontalHeader()->resizeSection(3, 157);
        w.list->DBGrid1->horizontalHeader()->resizeSection(0, 60);
    }
    // A new list object, so the two changed widths can reach it only through the settings file
    // that the first one wrote on closing.
    ListWindow again(f.area);
    QList<int> expected = design;
    expected[0] = 60;
    expected[3] = 157;
    QCOMPARE(ListFixture::widthsOf(again.list), expected);
}

// What the section held before, and the widths the list shows from it; all nine keys are
// written back, other sections and keys kept.
void tst_UnitList::settingsValues_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QList<int>>("shown");
    QList<int> one = kUntouched;
    one[4] = 123;
    QTest::newRow("one key, others missing") << QByteArray("[UnitList]\r\n4=123\r\n") << one;
    QTest::newRow("not integers keep their widths")
        << QByteArray("[UnitList]\r\n0=wide\r\n1=\r\n4=123\r\n") << one;
    // The key 0 exists here too, but in a different section, so the list must not take it for its
    // first column.
    QTest::newRow("another section only") << QByteArray("[Other]\r\nCount=1\r\n0=x\r\n") << kUntouched;
    QTest::newRow("names without case") << QByteArray("[unitlist]\r\n4=123\r\n") << one;
}

void tst_UnitList::settingsValues()
{
    QFETCH(QByteArray, ini);
    QFETCH(QList<int>, shown);
    ListFixture f;
    QVERIFY(f.start(fiveUnits));
    // Has to come before writeIni(), because firstStartWidths() deletes the settings file when it
    // is done.
    shown = withDefaults(shown, firstStartWidths(f));
    f.fx.env.writeIni(ini);
    ListWindow w(f.area);
    QCOMPARE(ListFixture::widthsOf(w.list), shown);
    w.close();
    // After closing, unusable or missing entries have been replaced by the widths shown: 0=wide
    // becomes the default width of column 0.
    QCOMPARE(f.widthsIn(f.fx.env.iniPath()), shown);
    // Applies to the row with [Other]: its Count and 0 keys must still stand next to each other
    // after the list has added its own section.
    if (ini.contains("Count"))
        QVERIFY(f.fx.env.readIni().contains("Count=1\r\n0="));
}

void tst_UnitList::doubleClickKeepsFilterAndRefreshes()
{
    ListFixture f;
    QVERIFY(f.start(fiveUnits));
    // Leaves four of the five units: 华北公司, 华东公司, 华南公司 and 华中公司.
    f.tab1()->SetFilter("单位名称 like '华%'");
    f.tab1()->SetFiltered(true);
    ListWindow w(f.area);
    QCOMPARE(f.names().size(), 4);
    // Changed behind the list's back while it is shown.
    f.fx.db().exec("UPDATE 单位信息 SET 单位名称 = '东北公司' WHERE 单位名称 = '华中公司'");
    // This one fits the filter and must appear after the refresh, while 东南公司 must stay hidden and
    // the renamed 华中公司 must drop out.
    f.fx.db().addUnit("华西公司");
    f.fx.db().addUnit("东南公司");

    QString opened;
    // Set up before the double-click, because the handler has to act while the dialog opened by
    // that click is up. It renames the unit and closes the dialog with a button click.
    const auto visit = whenDetailDialog([&](TfrmVisit *d) {
        opened = d->DBEdit1->text();
        d->DBEdit1->setFocus();
        d->DBEdit1->selectAll();
        Typing::commit(d->DBEdit1, "华东集团");
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    DBGrid *g = w.list->DBGrid1;
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->visualRect(g->model()->index(1, 0)).center());
    QVERIFY2(visit.ran(), visit.why());

    QCOMPARE(opened, QStringLiteral("华东公司"));
    QVERIFY(!f.fx.dm->ADOCn->InTransaction());
    QVERIFY(f.tab1()->Filtered());
    // Four rows before and four after, but not the same ones: 华中公司 left, 华西公司 came in, and 华东公司
    // shows its new name. A refresh that lost the filter would list six.
    QCOMPARE(f.names(), (QStringList{"华北公司", "华东集团", "华南公司", "华西公司"}));
    QCOMPARE(g->model()->rowCount(), 4);
    QCOMPARE(f.tab1()->FieldByName("单位名称").AsString(), QStringLiteral("华东集团")); // still on the row
}

// Two units of one name: the row double-clicked is the unit opened, not the first of that
// name (the walk by name would open the first for both).
void tst_UnitList::sameNameOpensChosenUnit_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("address");
    // The name is the same in rows 0 and 2, so the address is what tells which unit was opened.
    QTest::newRow("first of the two") << 0 << "南京";
    QTest::newRow("second of the two") << 2 << "上海";
}

void tst_UnitList::sameNameOpensChosenUnit()
{
    QFETCH(int, row);
    QFETCH(QString, address);
    ListFixture f;
    QVERIFY(f.start([](SqlFile &s) {
        s.addUnit({{"单位名称", "华东公司"}, {"地址", "南京"}});
        s.addUnit({{"单位名称", "西北公司"}, {"地址", "西安"}});
        s.addUnit({{"单位名称", "华东公司"}, {"地址", "上海"}});
    }));
    ListWindow w(f.area);
    QString opened;
    // Tab2 holds the unit the dialog shows, so its address is read while the dialog is open.
    const auto visit = whenDetailDialog([&](TfrmVisit *) { opened = DataMod->Tab2->FieldByName("地址").AsString(); });
    DBGrid *g = w.list->DBGrid1;
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->visualRect(g->model()->index(row, 0)).center());
    QVERIFY2(visit.ran(), visit.why());
    QCOMPARE(opened, address);
    QCOMPARE(f.tab1()->FieldByName("地址").AsString(), address); // the list stays on its row
}

void tst_UnitList::doubleClickOnEmptyList()
{
    ListFixture f;
    QVERIFY(f.start());
    ListWindow w(f.area);
    QTest::mouseDClick(w.list->DBGrid1->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // Qt emits no double-click signal where there is no item, so the handler is also called
    // directly to see that it copes without a current record.
    w.list->DBGrid1DblClick();
    QCOMPARE(f.tab1()->RecordCount(), 0);
    QVERIFY(f.fx.shell.messages.isEmpty());
}

void tst_UnitList::deleteAnswer_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("Cancel") << QMessageBox::Cancel
                            << QStringList{"华北公司", "华东公司", "华南公司", "西北公司", "华中公司"};
    QTest::newRow("OK, current row only") << QMessageBox::Ok
                                          << QStringList{"华北公司", "华东公司", "西北公司", "华中公司"};
}

void tst_UnitList::deleteAnswer()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QStringList, left);
    ListFixture f;
    QVERIFY(f.start([](SqlFile &s) {
        fiveUnits(s);
        // Gives the unit that will be deleted a sale, so the deletion is tried on a unit that
        // other rows refer to.
        s.addSale(3, "电机");
    }));
    ListWindow w(f.area);
    // Three rows end up highlighted and the one clicked last is current. The deletion must take
    // that one alone and leave the other two highlighted units in place.
    ListFixture::clickRow(w.list, 0);
    ListFixture::clickRow(w.list, 3, Qt::ControlModifier);
    ListFixture::clickRow(w.list, 2, Qt::ControlModifier); // 华南公司 is current
    // SelectedRows() is expected in ascending order, although the rows were clicked as 0, 3, 2.
    QCOMPARE(w.list->DBGrid1->SelectedRows(), (QList<int>{0, 2, 3}));
    QCOMPARE(f.tab1()->RecNo(), 2);

    // Queued ahead because the command below asks its question before it returns.
    f.fx.shell.messageAnswers.enqueue(answer);
    UnitListCommands::deleteCurrentUnit(w.list);

    // A single message means the question was asked once and no failure was reported after it.
    QCOMPARE(f.fx.shell.messages.size(), 1);
    const ScriptedShell::Message &m = f.fx.shell.messages.constFirst();
    QCOMPARE(m.text, QStringLiteral("你确定要删除当前单位吗？"));
    QCOMPARE(m.caption, QStringLiteral("Orvane客户管理系统"));
    QCOMPARE(m.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(f.namesInFile(), left);
    QCOMPARE(f.names(), left);
    // Holds for both answers: neither Cancel nor a completed deletion may leave a transaction
    // open.
    QVERIFY(!f.fx.dm->ADOCn->InTransaction());
    QCOMPARE(w.list->DBGrid1->model()->rowCount(), left.size());
}

void tst_UnitList::deleteActsOnTheHighlightedRow()
{
    // Unit B clicked, then Ctrl+Home: the highlight goes along, so 确定 deletes what is seen.
    ListFixture f;
    QVERIFY(f.start(fiveUnits));
    ListWindow w(f.area);
    DBGrid *g = w.list->DBGrid1;
    ListFixture::clickRow(w.list, 1);
    QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(f.tab1()->RecNo(), 0);
    QCOMPARE(g->SelectedRows(), QList<int>{0});
    f.fx.shell.messageAnswers.enqueue(QMessageBox::Ok);
    UnitListCommands::deleteCurrentUnit(w.list);
    QCOMPARE(f.namesInFile(), (QStringList{"华东公司", "华南公司", "西北公司", "华中公司"}));
    // The row left current after the deletion is highlighted too.
    QCOMPARE(g->SelectedRows(), QList<int>{f.tab1()->RecNo()});
    // Goes to the last of the four remaining rows, index 3. Once that unit is deleted no row 3
    // exists, so the current row and the highlight must both move back to 2.
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    f.fx.shell.messageAnswers.enqueue(QMessageBox::Ok);
    UnitListCommands::deleteCurrentUnit(w.list);
    QCOMPARE(f.namesInFile(), (QStringList{"华东公司", "华南公司", "西北公司"}));
    QCOMPARE(g->SelectedRows(), QList<int>{2});
    QCOMPARE(f.tab1()->RecNo(), 2);
}

void tst_UnitList::defaultWidthsFitUsualContent()
{
    ListFixture f;
    QVERIFY(f.start([](SqlFile &s) {
        s.addUnit({{"单位名称", "华北公司"},
                   {"联系人", "司马相如"},
                   {"手机", "13800138000"},
                   {"电话", "010-12345678-1234"},
                   {"传真", "0755-8765432-9876"},
                   {"税务登记号", "91110108MA01W2M3XK"},
                   {"开户行", "中国农业银行上海分行"},
                   {"账号", "6228480012345678901"}});
    }));
    ListWindow w(f.area);
    DBGrid *g = w.list->DBGrid1;
    // Starts at 2 because the first two columns have fixed designed widths that do not depend on
    // content.
    for (int i = 2; i < 9; ++i) {
        const int width = g->ColumnWidth(i);
        // This overwrites the column's width, which is why the original was saved first and is put
        // back at the end of the loop.
        g->resizeColumnToContents(i); // what the cell needs, by Qt's own measure
        QVERIFY2(width >= g->ColumnWidth(i), qPrintable(QStringLiteral("column %1: %2 < %3").arg(i).arg(width).arg(g->ColumnWidth(i))));
        g->SetColumnWidth(i, width);
    }
}

void tst_UnitList::storedWidthCapped()
{
    // A width a stray sizing once stored is read capped, and so written back.
    ListFixture f;
    QVERIFY(f.start(fiveUnits));
    // One width above the limit and one below it: 3329 must come back as MaxColumnWidth, while 60
    // passes unchanged.
    f.fx.env.writeIni("[UnitList]\r\n0=3329\r\n1=60\r\n");
    ListWindow w(f.area);
    QCOMPARE(w.list->DBGrid1->ColumnWidth(0), int(DBGrid::MaxColumnWidth));
    QCOMPARE(w.list->DBGrid1->ColumnWidth(1), 60);
    w.close();
    QCOMPARE(f.widthsIn(f.fx.env.iniPath()).mid(0, 2), (QList<int>{DBGrid::MaxColumnWidth, 60}));
}

void tst_UnitList::enterOpensTheCurrentUnit_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    // The keypad key has its own key code and carries a modifier, so handling Return alone would
    // miss it.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
}

void tst_UnitList::enterOpensTheCurrentUnit()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    ListFixture f;
    QVERIFY(f.start(fiveUnits));
    ListWindow w(f.area);
    DBGrid *g = w.list->DBGrid1;
    ListFixture::clickRow(w.list, 1);
    // Moves from the clicked row 1 to row 2, so the unit opened must be the current one and not
    // the one last clicked.
    QTest::keyClick(g, Qt::Key_Down);
    QString opened;
    const auto visit = whenDetailDialog([&](TfrmVisit *d) { opened = d->DBEdit1->text(); });
    QTest::keyClick(g, Qt::Key(key), modifiers);
    QVERIFY2(visit.ran(), visit.why());
    QCOMPARE(opened, QStringLiteral("华南公司"));
    QVERIFY(!f.fx.dm->ADOCn->InTransaction());
    QCOMPARE(f.tab1()->RecNo(), 2);
}

void tst_UnitList::failedWidthSaveShownOnce()
{
    // The settings file cannot be written (its folder is a regular file): closing the list
    // says so once, not once per column.
    ListFixture f;
    QVERIFY(f.start(fiveUnits));
    // Creates the regular file that the next line then uses as if it were a folder.
    f.fx.env.writeIni("");
    AppPaths::setExecutablePathForTesting(f.fx.env.iniPath() + QStringLiteral("/orvane"));
    // Puts the real path back on every way out, including the early return of a failed check, so
    // later tests find their settings file.
    const auto restore = qScopeGuard([&] { AppPaths::setExecutablePathForTesting(f.fx.env.exePath()); });
    f.fx.shell.messageAnswers.enqueue(QMessageBox::Ok);
    ListWindow w(f.area);
    w.close();
    // The list has nine columns to save, so a message for each failed write would give nine here.
    QCOMPARE(f.fx.shell.messages.size(), 1);
    QCOMPARE(f.fx.shell.messages.constFirst().icon, Shell::Icon::Stop);
    QVERIFY(f.fx.shell.messages.constFirst().text.startsWith(QStringLiteral("无法写入设置文件 ")));
    QVERIFY(f.fx.shell.messages.constFirst().text.contains(AppPaths::settingsPath()));
}

void tst_UnitList::deleteOnEmptyList()
{
    ListFixture f;
    QVERIFY(f.start());
    ListWindow w(f.area);
    // With no current unit the command must return without even asking, which is why no answer is
    // queued.
    UnitListCommands::deleteCurrentUnit(w.list);
    QVERIFY(f.fx.shell.messages.isEmpty());
}

void tst_UnitList::failedDeleteRolledBackAndShown_data()
{
    QTest::addColumn<QString>("sabotage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused by the statement")
        << SqlFile::refusal("keep", "DELETE", "单位信息", QString(), "此单位不能删除")
        << "此单位不能删除";
    // The row leaves Tab1 at once, and only the commit fails: the list must get it back.
    QTest::newRow("refused at commit")
        << "CREATE TABLE 附件 (单位ID INTEGER REFERENCES 单位信息(ID) DEFERRABLE INITIALLY DEFERRED);"
           "INSERT INTO 附件 VALUES (3)"
        << (TestServer::wanted() ? "foreign key" : "FOREIGN KEY");
}

void tst_UnitList::failedDeleteRolledBackAndShown()
{
    QFETCH(QString, sabotage);
    QFETCH(QString, reason);
    ListFixture f;
    QVERIFY(f.start(fiveUnits));
    // The table is closed while the database is altered and opened again afterwards, so the list
    // starts from the prepared state.
    f.fx.dm->Tab1->Close();
    // In the second row, 附件 refers to unit 3 by a deferred foreign key. The database checks such a
    // key at COMMIT, so the DELETE itself succeeds and the failure comes one step later.
    f.fx.db().exec(sabotage);
    f.fx.dm->Tab1->Open();
    ListWindow w(f.area);
    // Row 2 is 华南公司 with ID 3, the unit that the 附件 entry refers to.
    ListFixture::clickRow(w.list, 2);
    f.fx.shell.messageAnswers.enqueue(QMessageBox::Ok); // the question
    f.fx.shell.messageAnswers.enqueue(QMessageBox::Ok); // the failure
    UnitListCommands::deleteCurrentUnit(w.list);

    QVERIFY(!f.fx.dm->ADOCn->InTransaction());
    const QStringList all{"华北公司", "华东公司", "华南公司", "西北公司", "华中公司"};
    QCOMPARE(f.namesInFile(), all);
    // Order is compared too, so the unit must return to its old place in the list and not to the
    // end.
    QCOMPARE(f.names(), all);
    QCOMPARE(w.list->DBGrid1->model()->rowCount(), 5);
    QCOMPARE(f.fx.shell.messages.size(), 2);
    const ScriptedShell::Message &m = f.fx.shell.messages.at(1);
    QCOMPARE(m.icon, Shell::Icon::Stop);
    QCOMPARE(m.caption, QStringLiteral("Orvane客户管理系统"));
    QVERIFY2(m.text.contains(reason), qPrintable(m.text));
}

void tst_UnitList::deleteUnderFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("told"); // how the message begins
    QTest::newRow("another program reading") << "reader"
                                             << "保存更改失败：数据库文件正被另一个程序锁定，等候几秒后仍未释放。";
    QTest::newRow("disk full") << "full" << "保存更改失败：磁盘已满（或数据库文件已达到允许的大小）。";
    // The opening words tell the stage: 删除记录失败 when the delete itself fails, 保存更改失败 in the two
    // rows above, where the commit does.
    QTest::newRow("write I/O error") << "ioerr" << "删除记录失败：读写数据库文件时发生输入/输出错误。";
}

// The unit stays, in the file and in the list, and the user is told once why.
void tst_UnitList::deleteUnderFaults()
{
    ORVANE_FILE_ONLY; // a reader holding the file, a failing disk
    QFETCH(QString, fault);
    QFETCH(QString, told);
    // Under the connection from its opening; it fails nothing until armed.
    FaultyDisk disk(QString(), FaultyDisk::Op::Write, fault == "full" ? SQLITE_FULL : SQLITE_IOERR_WRITE);
    // Declared after the disk, so the fixture and its database connection are destroyed while the
    // disk object still exists.
    ListFixture f;
    QVERIFY(f.start(fiveUnits));
    // Keeps the wait for a lock short, so the row with the reader fails without a long pause.
    f.fx.dm->ADOCn->SetLockWait(100);
    ListWindow w(f.area);
    ListFixture::clickRow(w.list, 2);
    SqlFile reader(f.fx.env.dbPath());
    if (fault == "reader") {
        // In SQLite a plain BEGIN takes no lock yet. The count that follows takes the read lock,
        // which lasts until COMMIT and keeps the deletion from being committed.
        reader.exec("BEGIN");
        QCOMPARE(reader.count("单位信息"), 5);
    } else if (fault == "full") {
        // Full as the commit writes the file: the delete itself fits in the memory cache.
        disk.watch(f.fx.env.dbPath());
        // The signal comes once the deleted row has left Tab1, so the disk starts failing between
        // the delete and the commit.
        QObject::connect(f.fx.dm->Tab1, &Dataset::rowsRemoved, f.fx.dm.get(), [&] { disk.arm(); });
    } else {
        disk.watch(f.fx.env.dbPath());
        // Armed before the command, so the fault already strikes during the delete and not first
        // at the commit.
        disk.arm();
    }
    f.fx.shell.messageAnswers.enqueue(QMessageBox::Ok); // the question
    f.fx.shell.messageAnswers.enqueue(QMessageBox::Ok); // the failure
    UnitListCommands::deleteCurrentUnit(w.list);
    // The disk must work again, and the reader must let go, before the checks below read the file
    // and the closing list saves its widths.
    disk.disarm();
    if (fault == "reader")
        reader.exec("COMMIT");

    QVERIFY(!f.fx.dm->ADOCn->InTransaction());
    const QStringList all{"华北公司", "华东公司", "华南公司", "西北公司", "华中公司"};
    QCOMPARE(f.namesInFile(), all);
    QCOMPARE(f.names(), all);
    QCOMPARE(w.list->DBGrid1->model()->rowCount(), 5);
    QCOMPARE(f.fx.shell.messages.size(), 2); // the question, then why it failed
    const QString text = f.fx.shell.messages.at(1).text;
    QVERIFY2(text.startsWith(told), qPrintable(text));
    // The message closes with the database's own words in full-width brackets, as in （database is
    // locked） in the next test. The fixed opening texts end in 。 and would not pass.
    QVERIFY2(text.endsWith(QStringLiteral("）")), qPrintable(text));
    // Beyond the right rows, the file's structure must have survived the interrupted write.
    QCOMPARE(f.fx.db().value("PRAGMA integrity_check"), QStringLiteral("ok"));
}

// Another program holds the whole file: one double-click, one wait, one message, and the
// list keeps its rows; once the file is free again the unit opens.
void tst_UnitList::doubleClickOnALockedFile()
{
    ORVANE_FILE_ONLY; // another program locking the whole file
    ListFixture f;
    QVERIFY(f.start(fiveUnits));
    f.fx.dm->ADOCn->SetLockWait(100);
    int waits = 0;
    // Counts how often the connection begins waiting for a lock, so repeated attempts behind one
    // double-click would show.
    QObject::connect(f.fx.dm->ADOCn, &Connection::lockWaitStarted, f.fx.dm.get(), [&] { ++waits; });
    ListWindow w(f.area);
    DBGrid *g = w.list->DBGrid1;
    const QPoint row1 = g->visualRect(g->model()->index(1, 0)).center();
    // An exclusive transaction shuts out readers too, so even reading the unit for the dialog
    // fails.
    f.fx.db().exec("BEGIN EXCLUSIVE");
    f.fx.shell.messageAnswers.enqueue(QMessageBox::Ok); // why the unit did not open
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, row1);
    QCOMPARE(waits, 1);
    QCOMPARE(f.fx.shell.messageTexts(),
             QStringList{QStringLiteral("读取数据失败：数据库文件正被另一个程序锁定，等候几秒后仍未释放。\n（database is locked）")});
    const QStringList all{"华北公司", "华东公司", "华南公司", "西北公司", "华中公司"};
    QCOMPARE(f.names(), all);
    QCOMPARE(g->model()->rowCount(), 5);
    QCOMPARE(g->model()->index(1, 0).data().toString(), QStringLiteral("华东公司"));
    // The double-click still made its row current, although no unit opened.
    QCOMPARE(f.tab1()->RecNo(), 1);
    // The table behind the dialog must not be left open after the failed read.
    QVERIFY(!f.fx.dm->Tab2->Active());

    f.fx.db().exec("COMMIT");
    QString opened;
    const auto visit = whenDetailDialog([&](TfrmVisit *d) { opened = d->DBEdit1->text(); });
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, row1);
    QVERIFY2(visit.ran(), visit.why());
    QCOMPARE(opened, QStringLiteral("华东公司"));
    // Still the one message from the first attempt: the second double-click added none.
    QCOMPARE(f.fx.shell.messages.size(), 1);
}

// The row's unit was deleted after the list was read (by a colleague on the server, by another
// program on the file): no unit opens in its place, not one of the same name, not the last
// one; the user is told, and the list is read again.
void tst_UnitList::doubleClickOnAGoneUnit_data()
{
    QTest::addColumn<bool>("sameNameRemains");
    QTest::newRow("another unit of its name remains") << true;
    QTest::newRow("none of its name remains") << false;
}

void tst_UnitList::doubleClickOnAGoneUnit()
{
    QFETCH(bool, sameNameRemains);
    ListFixture f;
    // Receives the ID during seeding, so that the deletion below hits this unit and not the other
    // one of the same name.
    qint64 gone = 0;
    QVERIFY(f.start([&](SqlFile &s) {
        s.addUnit("华北公司");
        gone = s.addUnit("华东公司");
        s.addUnit(sameNameRemains ? "华东公司" : "华南公司");
    }));
    ListWindow w(f.area);
    DBGrid *g = w.list->DBGrid1;
    f.fx.db().exec(QStringLiteral("DELETE FROM 单位信息 WHERE ID = %1").arg(gone));
    QCOMPARE(g->model()->index(1, 0).data().toString(), QStringLiteral("华东公司")); // as read before

    // Has to exist before the double-click to notice a dialog; shown() must then be an empty list.
    const UnwantedDetailDialog unwanted;
    f.fx.shell.messageAnswers << QMessageBox::Ok;
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->visualRect(g->model()->index(1, 0)).center());
    QCOMPARE(unwanted.shown(), QStringList());
    QCOMPARE(f.fx.shell.messageTexts(), QStringList{QStringLiteral("该单位已被其他用户删除。")});
    QCOMPARE(f.fx.shell.messages.first().icon, Shell::Icon::Information);
    QVERIFY(!f.fx.dm->ADOCn->InTransaction());
    QVERIFY(!f.fx.dm->Tab2->Active());
    // The third unit is the one that stays beside 华北公司, and it bears either the deleted unit's
    // name or its own.
    const QStringList left{"华北公司", sameNameRemains ? "华东公司" : "华南公司"};
    QCOMPARE(f.names(), left);
    // Down from three rows, which shows that the grid was read again after the message and not
    // just the table behind it.
    QCOMPARE(g->model()->rowCount(), 2);
    QCOMPARE(f.namesInFile(), left);
}

// Creates a full QApplication, which the windows, clicks and keys of these tests need.
QTEST_MAIN(tst_UnitList)
#include "tst_unitlist.moc"
