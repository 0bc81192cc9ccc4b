/*
 * Drives the settings dialog as a person would, with mouse clicks, keys and input-method text,
 * then checks the widgets, the selection and the bytes of the settings file. Tests that act on the
 * lists go through runModal(): a lambda works the dialog inside exec(), copies what it sees into
 * locals and closes it, and the checks follow once exec() has returned. Tests that only look at
 * the dialog construct it directly. A TestEnv comes first in each test, and any settings file is
 * written before the dialog is constructed, because the dialog shows the lists it finds there.
 */
#include "common/TestProgram.h"
#include "common/DialogDriver.h"
#include "common/ScriptedShell.h"
#include "common/TestEnv.h"
#include "common/Typing.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/AppPaths.h"
#include "settings/Frmsetup.h"
#include "settings/OptionLists.h"

#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringEncoder>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Gives the bytes expected in the settings file, for exact comparison. GB18030 extends GBK, so the
// Chinese texts used here get the same bytes in both.
QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// What the list shows, read through its model as the view does.
QStringList shownIn(const QListWidget *list)
{
    QStringList shown;
    const QAbstractItemModel *m = list->model();
    for (int i = 0; i < m->rowCount(); ++i)
        shown.append(m->index(i, 0).data().toString());
    return shown;
}

// Every selected row, in order, as the selection model has them.
QList<int> selectedRows(const QListWidget *list)
{
    QList<int> rows;
    for (const QModelIndex &i : list->selectionModel()->selectedIndexes())
        rows.append(i.row());
    // The selection model promises no order for its indexes, so they are sorted before a
    // comparison.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// An expected selection: none for a negative row.
QList<int> selection(int row)
{
    return row < 0 ? QList<int>{} : QList<int>{row};
}

template<typename T>
T *named(QWidget *dlg, const char *name)
{
    return Modal::child<T>(dlg, name);
}

// Sends a press and a release to the middle of the button instead of calling its slot, so the
// button's own wiring is tested too.
void click(QWidget *dlg, const char *button)
{
    QTest::mouseClick(named<QPushButton>(dlg, button), Qt::LeftButton);
}

// Rows are not widgets: the click goes to the viewport, at the middle of the row in viewport
// coordinates. The row must exist and be in view, or the click lands elsewhere.
void clickRow(QListWidget *list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// Chinese is typed through an input method, which hands the edit box the composed text.
void typeInto(QLineEdit *edit, const QString &text)
{
    // The click moves the focus into the edit box first, as it would for a person about to type.
    QTest::mouseClick(edit, Qt::LeftButton);
    Typing::commit(edit, text);
}

// Runs the dialog modally, as the settings command does, with `act` playing the person.
// `act` must close the dialog; the result is the dialog's modal result, none if `act` never ran.
std::optional<int> runModal(const std::function<void(Tfrm_Setup *)> &act)
{
    Tfrm_Setup dlg;
    // Set up before exec(), which does not return until the dialog is closed; `act` has to run
    // from inside that loop.
    DialogDriver setup("Tfrm_Setup", [&](QWidget *w) { act(static_cast<Tfrm_Setup *>(w)); });
    // Whatever happened, never leave the loop hanging.
    setup.setCloseIfOpen([](QWidget *w) { static_cast<QDialog *>(w)->done(-1); });
    const int result = dlg.exec();
    // If `act` never ran, the dialog's result says nothing about the test. The reason is logged
    // and the caller's has_value() check fails before the result is used.
    if (!setup.ran()) {
        qWarning("%s", setup.why());
        return std::nullopt;
    }
    return result;
}

// Serves both as a file to open and as the exact bytes a save must give. Count holds the number of
// items and the keys run from 0 to Count-1, so three items have keys 0, 1 and 2.
const QByteArray kThreeAndTwo = gbk(QStringLiteral("[职务]\r\nCount=3\r\n0=经理\r\n1=副经理\r\n2=业务员\r\n"
                                                   "[单位性质]\r\nCount=2\r\n0=私营\r\n1=国营\r\n"));

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which then runs once for
// each row with its own TestEnv and dialog.
class tst_FrmSetup : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void windowAndComponents();
    void groupLayout_data();
    void groupLayout();
    void tabOrder();
    void firstUseWithoutFile();
    void typedListsSavedAsExample();
    void opensWithFileLists();
    void add_data();
    void add();
    void moveAndDelete_data();
    void moveAndDelete();
    void closeWithoutSaving_data();
    void closeWithoutSaving();
    void enterClosesNothing_data();
    void enterClosesNothing();
    void deleteAllKeepsOldKeys();
    void failedSaveKeepsDialogOpen();
};

// Runs after each test row, so a window left open is charged to the row that left it and not to a
// later one.
void tst_FrmSetup::cleanup()
{
    QVERIFY2(noTopLevelLeft(), leftOver());
}

void tst_FrmSetup::windowAndComponents()
{
    TestEnv env(false);
    Tfrm_Setup dlg;
    QCOMPARE(dlg.objectName(), QStringLiteral("frm_Setup"));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("系统设置"));
    QCOMPARE(dlg.size(), QSize(425, 391));
    // Equal limits mean that the dialog cannot be resized.
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    QCOMPARE(dlg.font().family(), QStringLiteral("宋体"));
    QCOMPARE(dlg.font().pixelSize(), 14);

    auto *pages = named<QTabWidget>(&dlg, "PageControl1");
    QCOMPARE(pages->count(), 1);
    QCOMPARE(pages->tabText(0), QStringLiteral("通常"));
    QCOMPARE(pages->widget(0)->objectName(), QStringLiteral("TabSheet1"));

    const struct { const char *name; QString caption; } buttons[] = {
        {"Button1", QStringLiteral("添加")},  {"Button2", QStringLiteral("添加")},  {"Button6", QStringLiteral("上移")},
        {"Button7", QStringLiteral("下移")},  {"Button8", QStringLiteral("上移")},  {"Button9", QStringLiteral("下移")},
        {"Button12", QStringLiteral("删除")}, {"Button13", QStringLiteral("删除")}, {"Button10", QStringLiteral("确认")},
        {"Button11", QStringLiteral("取消")},
    };
    for (const auto &b : buttons) {
        auto *button = named<QPushButton>(&dlg, b.name);
        QCOMPARE(button->text(), b.caption);
        // No default button, not even one that a dialog picks on its own.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
    auto *ok = named<QPushButton>(&dlg, "Button10");
    auto *cancel = named<QPushButton>(&dlg, "Button11");
    // The closing buttons are children of the dialog and sit below the pages, so they serve the
    // whole dialog and not one tab.
    QVERIFY(ok->parentWidget() == &dlg && cancel->parentWidget() == &dlg);
    QVERIFY(ok->y() >= pages->geometry().bottom());
    QVERIFY(ok->x() < cancel->x());
    QCOMPARE(named<QGroupBox>(&dlg, "GroupBox1")->y(), named<QGroupBox>(&dlg, "GroupBox2")->y());
    QVERIFY(named<QGroupBox>(&dlg, "GroupBox1")->geometry().right() < named<QGroupBox>(&dlg, "GroupBox2")->x());
}

void tst_FrmSetup::groupLayout_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("title");
    // The order matters: groupLayout() picks the parts out by index, with the four buttons at 2 to
    // 5.
    QTest::addColumn<QStringList>("parts"); // list, edit, add, up, down, delete
    QTest::newRow("职务") << QStringLiteral("GroupBox1") << QStringLiteral("职务")
                          << QStringList{QStringLiteral("listZW"), QStringLiteral("Edit1"), QStringLiteral("Button1"),
                                         QStringLiteral("Button6"), QStringLiteral("Button7"), QStringLiteral("Button12")};
    QTest::newRow("单位性质") << QStringLiteral("GroupBox2") << QStringLiteral("单位性质")
                              << QStringList{QStringLiteral("listDWZZ"), QStringLiteral("Edit2"), QStringLiteral("Button2"),
                                             QStringLiteral("Button8"), QStringLiteral("Button9"), QStringLiteral("Button13")};
}

void tst_FrmSetup::groupLayout()
{
    QFETCH(QString, box);
    QFETCH(QString, title);
    QFETCH(QStringList, parts);
    TestEnv env(false);
    Tfrm_Setup dlg;
    auto *group = dlg.findChild<QGroupBox *>(box);
    QVERIFY(group);
    QCOMPARE(group->title(), title);
    QCOMPARE(group->parentWidget()->objectName(), QStringLiteral("TabSheet1"));
    // The search starts at the group box, not at the dialog, so a part placed in the other box
    // comes back null and fails the check below.
    auto *list = group->findChild<QListWidget *>(parts.at(0));
    auto *edit = group->findChild<QLineEdit *>(parts.at(1));
    QList<QPushButton *> buttons;
    for (int i = 2; i < 6; ++i)
        buttons.append(group->findChild<QPushButton *>(parts.at(i)));
    QVERIFY(list && edit && !buttons.contains(nullptr));
    auto *add = buttons.at(0), *up = buttons.at(1), *down = buttons.at(2), *del = buttons.at(3);

    QCOMPARE(list->size(), QSize(120, 217));
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    // Sorting would undo the order that the user sets with the move buttons.
    QVERIFY(!list->isSortingEnabled());
    QCOMPARE(edit->width(), list->width());
    QCOMPARE(edit->x(), list->x());
    QVERIFY(edit->y() > list->geometry().bottom());
    QVERIFY(add->x() > edit->geometry().right());
    for (QPushButton *b : {up, down, del})
        QVERIFY(b->x() > list->geometry().right() && b->y() < list->geometry().bottom());
    QVERIFY(up->y() < down->y() && down->y() < del->y());
}

void tst_FrmSetup::tabOrder()
{
    TestEnv env(false);
    Tfrm_Setup dlg;
    dlg.show();
    dlg.activateWindow();
    // Key presses are sent to the focus widget, and there is none until the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto *pages = named<QTabWidget>(&dlg, "PageControl1");
    pages->setFocus();
    // A QTabWidget hands its focus on to its tab bar, so either may report it.
    QVERIFY(pages->hasFocus() || pages->tabBar()->hasFocus());
    const QStringList expected{QStringLiteral("listZW"),   QStringLiteral("Edit1"),    QStringLiteral("Button1"),
                               QStringLiteral("Button6"),  QStringLiteral("Button7"),  QStringLiteral("Button12"),
                               QStringLiteral("listDWZZ"), QStringLiteral("Edit2"),    QStringLiteral("Button2"),
                               QStringLiteral("Button8"),  QStringLiteral("Button9"),  QStringLiteral("Button13"),
                               QStringLiteral("Button10"), QStringLiteral("Button11")};
    QStringList seen;
    for (int i = 0; i < expected.size(); ++i) {
        // Each Tab goes to whatever holds the focus now, so one wrong step shifts the rest of the
        // list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(seen, expected);
    // One more Tab from the last button must return to the tab bar, which closes the circle.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), pages->tabBar());
    dlg.reject();
}

void tst_FrmSetup::firstUseWithoutFile()
{
    TestEnv env(false);
    // Filled beforehand, so that empty lists afterwards prove that the lambda really read them.
    QStringList zw{QStringLiteral("x")}, dw{QStringLiteral("x")};
    const std::optional<int> result = runModal([&](Tfrm_Setup *dlg) {
        zw = shownIn(named<QListWidget>(dlg, "listZW"));
        dw = shownIn(named<QListWidget>(dlg, "listDWZZ"));
        click(dlg, "Button10");
    });
    QCOMPARE(zw, QStringList());
    QCOMPARE(dw, QStringList());
    QVERIFY(result.has_value());
    QCOMPARE(*result, int(QDialog::Accepted));
    // Saving empty lists still writes both sections, each with a count of zero.
    QCOMPARE(env.readIni(), gbk(QStringLiteral("[职务]\r\nCount=0\r\n[单位性质]\r\nCount=0\r\n")));
}

void tst_FrmSetup::typedListsSavedAsExample()
{
    TestEnv env(false);
    const std::optional<int> result = runModal([&](Tfrm_Setup *dlg) {
        for (const QString &t : {QStringLiteral("经理"), QStringLiteral("副经理"), QStringLiteral("业务员")}) {
            // Relies on the add button emptying the edit box, or the next text would join the
            // previous one. add() checks this for the other group.
            typeInto(named<QLineEdit>(dlg, "Edit1"), t);
            click(dlg, "Button1");
        }
        for (const QString &t : {QStringLiteral("私营"), QStringLiteral("国营")}) {
            typeInto(named<QLineEdit>(dlg, "Edit2"), t);
            click(dlg, "Button2");
        }
        click(dlg, "Button10");
    });
    QVERIFY(result.has_value());
    QCOMPARE(*result, int(QDialog::Accepted));
    // Compares bytes, so the order of sections and keys, the line ends and the encoding all count.
    QCOMPARE(env.readIni(), kThreeAndTwo);
}

void tst_FrmSetup::opensWithFileLists()
{
    TestEnv env(false);
    env.writeIni(kThreeAndTwo);
    Tfrm_Setup dlg;
    auto *zw = named<QListWidget>(&dlg, "listZW");
    auto *dw = named<QListWidget>(&dlg, "listDWZZ");
    QCOMPARE(shownIn(zw), (QStringList{QStringLiteral("经理"), QStringLiteral("副经理"), QStringLiteral("业务员")}));
    QCOMPARE(shownIn(dw), (QStringList{QStringLiteral("私营"), QStringLiteral("国营")}));
    // Nothing is selected on opening, so the move and delete buttons have no row to work on until
    // one is clicked.
    QCOMPARE(selectedRows(zw), QList<int>{});
    QCOMPARE(selectedRows(dw), QList<int>{});
    QVERIFY(named<QLineEdit>(&dlg, "Edit1")->text().isEmpty());
    QVERIFY(named<QLineEdit>(&dlg, "Edit2")->text().isEmpty());
}

void tst_FrmSetup::add_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("selectFirst"); // 1: the first item is selected before adding
    QTest::addColumn<QStringList>("expected");
    // These are the two unit kinds in kThreeAndTwo, which add() writes to the file first, so each
    // expected list starts with them.
    const QString a = QStringLiteral("私营"), b = QStringLiteral("国营");
    QTest::newRow("text") << QStringLiteral("外商独资") << 0 << QStringList{a, b, QStringLiteral("外商独资")};
    QTest::newRow("empty edit adds a blank item") << QString() << 0 << QStringList{a, b, QString()};
    QTest::newRow("blanks kept as typed") << QStringLiteral("  中外合资 ") << 0 << QStringList{a, b, QStringLiteral("  中外合资 ")};
    // Duplicates are allowed: adding 私营 to 私营, 国营 gives three items, the first and last equal.
    QTest::newRow("a second equal item") << a << 0 << QStringList{a, b, a};
    // The new item is appended but not selected; the selection remains on row 0.
    QTest::newRow("selection stays") << QStringLiteral("合资") << 1 << QStringList{a, b, QStringLiteral("合资")};
}

void tst_FrmSetup::add()
{
    QFETCH(QString, typed);
    QFETCH(int, selectFirst);
    QFETCH(QStringList, expected);
    TestEnv env(false);
    env.writeIni(kThreeAndTwo);
    QStringList items;
    QString editAfter = QStringLiteral("?");
    // -3 is no possible row, so the check fails if the lambda never set it.
    QList<int> selected{-3};
    const std::optional<int> result = runModal([&](Tfrm_Setup *dlg) {
        auto *list = named<QListWidget>(dlg, "listDWZZ");
        if (selectFirst)
            clickRow(list, 0);
        typeInto(named<QLineEdit>(dlg, "Edit2"), typed);
        click(dlg, "Button2");
        // Read before the confirming click, while the dialog still stands as the add left it.
        items = shownIn(list);
        editAfter = named<QLineEdit>(dlg, "Edit2")->text();
        selected = selectedRows(list);
        click(dlg, "Button10");
    });
    QCOMPARE(items, expected);
    QCOMPARE(editAfter, QString());
    QCOMPARE(selected, selection(selectFirst ? 0 : -1));
    QVERIFY(result.has_value());
    QCOMPARE(*result, int(QDialog::Accepted));
    // Opened only after the dialog has closed, so it reads what was saved. The job titles are
    // checked as well, since a save writes both lists and must not disturb the one left alone.
    const IniFile ini(env.iniPath());
    QCOMPARE(OptionLists::load(ini, OptionLists::unitKinds()), expected);
    QCOMPARE(OptionLists::load(ini, OptionLists::jobTitles()),
             (QStringList{QStringLiteral("经理"), QStringLiteral("副经理"), QStringLiteral("业务员")}));
}

void tst_FrmSetup::moveAndDelete_data()
{
    QTest::addColumn<int>("group");     // 1: 职务, 2: 单位性质
    QTest::addColumn<int>("select");    // row clicked first, -1 for none
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("selectedAfter");

    const QString A = QStringLiteral("甲"), B = QStringLiteral("乙"), C = QStringLiteral("丙");
    const QString up = QStringLiteral("up"), down = QStringLiteral("down"), del = QStringLiteral("delete");
    const QStringList abc{A, B, C};
    struct Case { const char *name; int select; QStringList actions; QStringList expected; int after; };
    // The actions run in order on 甲, 乙, 丙, and the selection follows the moved item. For "up twice
    // from the last", row 2 moves to 1, giving 甲, 丙, 乙, then to 0, giving 丙, 甲, 乙. In "down on the
    // second, twice" the first press reaches row 2 and the second changes nothing. A delete clears
    // the selection, so later presses find no row.
    const Case cases[] = {
        {"up on the first", 0, {up}, abc, 0},
        {"up on the second", 1, {up}, {B, A, C}, 0},
        {"up on the last", 2, {up}, {A, C, B}, 1},
        {"up twice from the last", 2, {up, up}, {C, A, B}, 0},
        {"up with none selected", -1, {up}, abc, -1},
        {"down on the first", 0, {down}, {B, A, C}, 1},
        {"down on the second, twice", 1, {down, down}, {A, C, B}, 2},
        {"down on the last", 2, {down}, abc, 2},
        {"down with none selected", -1, {down}, abc, -1},
        {"up then down", 1, {up, down}, abc, 1},
        {"delete the first", 0, {del}, {B, C}, -1},
        {"delete the last", 2, {del}, {A, B}, -1},
        {"delete with none selected", -1, {del}, abc, -1},
        {"after delete, moves do nothing", 1, {del, up, down, del}, {A, C}, -1},
    };
    // Both groups have their own buttons, so each case runs once for each; the group in the row
    // name keeps the names apart.
    for (int group : {1, 2}) {
        for (const Case &c : cases)
            QTest::addRow("%s: %s", group == 1 ? "职务" : "单位性质", c.name)
                << group << c.select << c.actions << c.expected << c.after;
    }
}

void tst_FrmSetup::moveAndDelete()
{
    QFETCH(int, group);
    QFETCH(int, select);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, expected);
    QFETCH(int, selectedAfter);

    TestEnv env(false);
    // Differs from the tested list in texts and length, so a button wired to the wrong list shows
    // up at once.
    const QStringList other{QStringLiteral("其他一"), QStringLiteral("其他二")};
    const QString mine = group == 1 ? OptionLists::jobTitles() : OptionLists::unitKinds();
    const QString theirs = group == 1 ? OptionLists::unitKinds() : OptionLists::jobTitles();
    {
        // The block ends the IniFile's life before the file's bytes are read and the dialog opens.
        IniFile ini(env.iniPath());
        OptionLists::save(ini, mine, {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
        OptionLists::save(ini, theirs, other);
    }
    const QByteArray before = env.readIni();

    const char *listName = group == 1 ? "listZW" : "listDWZZ";
    const char *upName = group == 1 ? "Button6" : "Button8";
    const char *downName = group == 1 ? "Button7" : "Button9";
    const char *delName = group == 1 ? "Button12" : "Button13";

    QStringList items, otherItems;
    QList<int> selected{-3};
    bool fileUntouched = false;
    const std::optional<int> result = runModal([&](Tfrm_Setup *dlg) {
        auto *list = named<QListWidget>(dlg, listName);
        if (select >= 0)
            clickRow(list, select);
        // Any word other than up or down counts as delete.
        for (const QString &a : actions)
            click(dlg, a == QLatin1String("up") ? upName : a == QLatin1String("down") ? downName : delName);
        items = shownIn(list);
        selected = selectedRows(list);
        otherItems = shownIn(named<QListWidget>(dlg, group == 1 ? "listDWZZ" : "listZW"));
        // Checked before confirming: moves and deletes must stay within the dialog until the user
        // confirms.
        fileUntouched = env.readIni() == before;
        click(dlg, "Button10");
    });
    QCOMPARE(items, expected);
    QCOMPARE(selected, selection(selectedAfter));
    QCOMPARE(otherItems, other);
    QVERIFY(fileUntouched);
    QVERIFY(result.has_value());
    QCOMPARE(*result, int(QDialog::Accepted));
    const IniFile ini(env.iniPath());
    QCOMPARE(OptionLists::load(ini, mine), expected);
    QCOMPARE(OptionLists::load(ini, theirs), other);
}

void tst_FrmSetup::closeWithoutSaving_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("取消") << QStringLiteral("cancel");
    QTest::newRow("Esc in the list") << QStringLiteral("esc-list");
    QTest::newRow("Esc in the edit box") << QStringLiteral("esc-edit");
    QTest::newRow("close box") << QStringLiteral("close");
}

void tst_FrmSetup::closeWithoutSaving()
{
    QFETCH(QString, how);
    TestEnv env(false);
    env.writeIni(kThreeAndTwo);
    const std::optional<int> result = runModal([&](Tfrm_Setup *dlg) {
        // One change of each kind comes first, so that closing has something to discard: 经理 moves
        // down, 国营 is deleted, 新职务 is added, and 未添加 is typed but not added.
        auto *zw = named<QListWidget>(dlg, "listZW");
        clickRow(zw, 0);
        click(dlg, "Button7");
        clickRow(named<QListWidget>(dlg, "listDWZZ"), 1);
        click(dlg, "Button13");
        typeInto(named<QLineEdit>(dlg, "Edit1"), QStringLiteral("新职务"));
        click(dlg, "Button1");
        typeInto(named<QLineEdit>(dlg, "Edit2"), QStringLiteral("未添加"));
        if (how == QLatin1String("cancel")) {
            click(dlg, "Button11");
        } else if (how == QLatin1String("esc-list")) {
            // The focus is still in Edit2 from the typing, so a click brings it back to the list
            // before Esc is pressed there.
            QTest::mouseClick(zw->viewport(), Qt::LeftButton, {}, zw->visualItemRect(zw->item(0)).center());
            // The list leaves Esc unused, and the key passes up to the dialog, which rejects.
            QTest::keyClick(zw, Qt::Key_Escape);
        } else if (how == QLatin1String("esc-edit")) {
            QTest::keyClick(named<QLineEdit>(dlg, "Edit2"), Qt::Key_Escape);
        } else {
            // Closing a visible QDialog rejects it, so the close box gives the same result as the
            // cancel button.
            dlg->close();
        }
    });
    QVERIFY(result.has_value());
    QCOMPARE(*result, int(QDialog::Rejected));
    QCOMPARE(env.readIni(), kThreeAndTwo);

    // A second dialog must show the old lists again, which proves that the discarded changes did
    // not live on in memory either.
    Tfrm_Setup again;
    QCOMPARE(shownIn(named<QListWidget>(&again, "listZW")),
             (QStringList{QStringLiteral("经理"), QStringLiteral("副经理"), QStringLiteral("业务员")}));
    QCOMPARE(shownIn(named<QListWidget>(&again, "listDWZZ")), (QStringList{QStringLiteral("私营"), QStringLiteral("国营")}));
}

void tst_FrmSetup::enterClosesNothing_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("key");
    QTest::newRow("Return in Edit1") << QStringLiteral("Edit1") << int(Qt::Key_Return);
    // Qt reports the keypad's Enter as a key of its own, and a dialog answers to both, so both are
    // tried.
    QTest::newRow("keypad Enter in Edit1") << QStringLiteral("Edit1") << int(Qt::Key_Enter);
    QTest::newRow("Return in Edit2") << QStringLiteral("Edit2") << int(Qt::Key_Return);
    QTest::newRow("Return in listZW") << QStringLiteral("listZW") << int(Qt::Key_Return);
    QTest::newRow("Return on the page tab") << QStringLiteral("PageControl1") << int(Qt::Key_Return);
}

void tst_FrmSetup::enterClosesNothing()
{
    QFETCH(QString, where);
    QFETCH(int, key);
    TestEnv env(false);
    bool visible = false;
    QStringList zw{QStringLiteral("?")}, dw{QStringLiteral("?")};
    QString edit1;
    const std::optional<int> result = runModal([&](Tfrm_Setup *dlg) {
        auto *target = dlg->findChild<QWidget *>(where);
        if (auto *edit = qobject_cast<QLineEdit *>(target)) {
            typeInto(edit, QStringLiteral("经理"));
        } else if (auto *pages = qobject_cast<QTabWidget *>(target)) {
            // The tab bar takes the keys, not the QTabWidget around it, so the key is aimed there.
            pages->setFocus();
            target = pages->tabBar();
        } else {
            QTest::mouseClick(target, Qt::LeftButton);
        }
        QTest::keyClick(target, Qt::Key(key));
        // Noted before the cancel button closes the dialog; afterwards it would be hidden in any
        // case.
        visible = dlg->isVisible();
        zw = shownIn(named<QListWidget>(dlg, "listZW"));
        dw = shownIn(named<QListWidget>(dlg, "listDWZZ"));
        edit1 = named<QLineEdit>(dlg, "Edit1")->text();
        click(dlg, "Button11");
    });
    QVERIFY(visible);
    QVERIFY(result.has_value());
    QCOMPARE(*result, int(QDialog::Rejected));
    // Enter pressed no button: nothing was added, nothing saved.
    QCOMPARE(zw, QStringList());
    QCOMPARE(dw, QStringList());
    // The typed text must still be in the box, since an add would have emptied it. In the other
    // rows nothing was typed into Edit1.
    QCOMPARE(edit1, where == QLatin1String("Edit1") ? QStringLiteral("经理") : QString());
    // The test starts with no settings file, so one found here could only come from a save.
    QVERIFY(!QFile::exists(env.iniPath()));
}

void tst_FrmSetup::deleteAllKeepsOldKeys()
{
    TestEnv env(false);
    env.writeIni(kThreeAndTwo);
    const std::optional<int> result = runModal([&](Tfrm_Setup *dlg) {
        auto *zw = named<QListWidget>(dlg, "listZW");
        // A delete leaves no row selected, so the first row is clicked anew in each round. Three
        // items take three rounds.
        while (zw->count() > 0) {
            clickRow(zw, 0);
            click(dlg, "Button12");
        }
        click(dlg, "Button10");
    });
    QVERIFY(result.has_value());
    QCOMPARE(*result, int(QDialog::Accepted));
    QByteArray expected = kThreeAndTwo;
    // A save rewrites the count but does not remove keys beyond it, so 0=经理, 1=副经理 and 2=业务员
    // remain in the section below Count=0.
    expected.replace("Count=3", "Count=0");
    QCOMPARE(env.readIni(), expected);
    Tfrm_Setup again;
    // Loading goes by Count and not by the keys found, so the leftover keys do not bring the old
    // items back.
    QCOMPARE(named<QListWidget>(&again, "listZW")->count(), 0);
}

void tst_FrmSetup::failedSaveKeepsDialogOpen()
{
    TestEnv env(false);
    ScriptedShell shell;
    // The settings file's folder is a regular file: no one, not even root, can write there.
    env.writeIni("");
    AppPaths::setExecutablePathForTesting(env.iniPath() + QStringLiteral("/orvane"));
    // Asked for only after the executable path has changed, so it names the place that cannot be
    // written. The message is checked against it below.
    const QString path = AppPaths::settingsPath();

    bool visibleAfterSave = false;
    QStringList kept;
    // Queued before the dialog runs, because the message comes up during the click on the confirm
    // button and needs its answer there.
    shell.messageAnswers << QMessageBox::Ok; // the failed save
    const std::optional<int> result = runModal([&](Tfrm_Setup *dlg) {
        typeInto(named<QLineEdit>(dlg, "Edit1"), QStringLiteral("经理"));
        click(dlg, "Button1");
        click(dlg, "Button10");
        // A failed save must not close the dialog, or the user's entries would be lost. Both the
        // window and the list are noted before cancelling.
        visibleAfterSave = dlg->isVisible();
        kept = shownIn(named<QListWidget>(dlg, "listZW"));
        // The dialog is still open at this point, so the test has to close it itself; hence the
        // Rejected result below.
        click(dlg, "Button11");
    });
    QVERIFY(visibleAfterSave);
    QCOMPARE(kept, QStringList{QStringLiteral("经理")});
    QVERIFY(result.has_value());
    QCOMPARE(*result, int(QDialog::Rejected));
    // Exactly one message: the failure is reported once, and cancelling adds no other.
    QCOMPARE(shell.messages.size(), 1);
    QCOMPARE(shell.messages.constFirst().icon, Shell::Icon::Stop);
    QVERIFY2(shell.messages.constFirst().text.contains(path), qPrintable(shell.messages.constFirst().text));
    // The regular file used as the folder must still be empty, so the failed save wrote nothing
    // into it.
    QCOMPARE(env.readIni(), QByteArray());
}

QTEST_MAIN(tst_FrmSetup)
#include "tst_frmsetup.moc"
