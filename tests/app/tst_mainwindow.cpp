// The main window: its menu, tool bar and status bar, and the switch between the map and
// the unit list.
#include "AppTest.h"

#include "app/Frm_main.h"
#include "app/Support.h"
#include "data/Datamodule.h"
#include "find/Frm_queryarea.h"
#include "find/Frm_quickfind.h"
#include "find/Frm_unitlist.h"
#include "reports/Frm_report.h"
#include "settings/Frmsetup.h"
#include "common/DialogDriver.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// The map is asked first, as in viewShown(), so both helpers name the same window. With neither
// view open the result is null, because frmUnitList itself is null then.
MdiChild *currentChild()
{
    if (frmQueryArea)
        return frmQueryArea;
    return frmUnitList;
}

// The words are the ones the from, to and view columns use, so a test can compare them directly
// with its data row. "none" stands for both globals being null.
QString viewShown()
{
    return frmQueryArea ? QStringLiteral("map") : frmUnitList ? QStringLiteral("list") : QStringLiteral("none");
}

// One line per menu entry: "name caption", "name -" for a separator, submenus indented.
void describe(QMenu *menu, const QString &indent, QStringList &out)
{
    // A submenu is written with the name and title of the QMenu, not of the action that carries
    // it, and its entries follow with two more spaces. So N26 gives "N26 打印 >" and its first entry
    // "  N27 单位一览表".
    for (QAction *a : menu->actions()) {
        if (a->isSeparator()) {
            out << indent + a->objectName() + QStringLiteral(" -");
        } else if (QMenu *sub = a->menu()) {
            out << indent + sub->objectName() + QLatin1Char(' ') + sub->title() + QStringLiteral(" >");
            describe(sub, indent + QStringLiteral("  "), out);
        } else {
            out << indent + a->objectName() + QLatin1Char(' ') + a->text();
        }
    }
}

// Runs a command the way a person does: a menu item is chosen, a tool button clicked.
// Clicks the tool button or triggers the menu item of that name; false if there is none.
[[nodiscard]] bool run(const QString &command)
{
    // Tool buttons are looked up before menu items, both by object name at any depth below the
    // main window. True means only that the command was found: a disabled button or action is
    // found too, yet does nothing.
    if (auto *button = frmMain->findChild<QToolButton *>(command)) {
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
    auto *item = frmMain->findChild<QAction *>(command);
    if (!item)
        return false;
    // The command runs inside this call. If it opens a modal dialog, the call returns only once
    // that dialog has closed, so the caller has to set up its DialogDriver first.
    item->trigger();
    return true;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row where a
// function of the same name ending in _data supplies rows. So each case starts with a newly
// started program in the map view, and a change one case makes to the windows does not reach the
// next. The tests work through the globals frmMain, frmQueryArea, frmUnitList and DataMod, and
// read what the user would have been told from the program's scripted shell.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    // The program is kept in a member because it must outlive this function: the test and
    // cleanup() both use it. If the start fails, Qt Test does not run the test function, so the
    // tests may use frmMain without checking it.
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        QVERIFY(m_program->startProgram());
    }
    void cleanup()
    {
        // Ending the program has to come first, as the checks below are about what remains
        // afterwards. Each global must have become null again, or the next test could take an old
        // window for its own.
        m_program.reset();
        QVERIFY(!frmMain);
        QVERIFY(!frmQueryArea);
        QVERIFY(!frmUnitList);
        QVERIFY2(noTopLevelLeft(), leftOver());
    }

    void startsInTheMapView()
    {
        QVERIFY(frmMain->isVisible());
        QVERIFY(frmMain->isMaximized());
        QVERIFY(frmMain->windowTitle().startsWith(QStringLiteral("Orvane客户管理系统")));
        QVERIFY(frmQueryArea);
        // Just one of the two views exists at a time. The other is not hidden but absent, so its
        // global is null.
        QVERIFY(!frmUnitList);
        QVERIFY(frmQueryArea->isVisible());
        QVERIFY(frmQueryArea->isMaximized());
        QCOMPARE(frmMain->mdiArea->subWindowList().size(), 1);
        QVERIFY(frmMain->N14->isChecked());
        QVERIFY(!frmMain->N15->isChecked());
        QVERIFY(!frmMain->ToolButton12->isEnabled());
        QCOMPARE(frmMain->centralWidget(), frmMain->mdiArea);
        QCOMPARE(frmMain->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(frmMain->font().pointSize(), 8);
        QVERIFY(m_program->shell.messages.isEmpty());
    }

    // 工具 > 地图按单位数着色 turns the map's count mode on and off, and the map shown after
    // a view switch keeps it.
    void countModeFromTheToolsMenu()
    {
        // The mode is set through a static function and is not tied to one map window, so it could
        // reach later tests. The guard also turns it off when a failed QVERIFY leaves the function
        // early.
        const auto off = qScopeGuard([] { TfrmQueryArea::setCountColouring(false); });
        // In 工具, after a separator of its own; checkable, with no key shortcut.
        const QList<QAction *> tools = frmMain->T1->actions();
        const qsizetype at = tools.indexOf(frmMain->T6);
        QVERIFY(at >= 1);
        QCOMPARE(tools.at(at - 1), frmMain->T5);
        QVERIFY(frmMain->T5->isSeparator());
        QCOMPARE(frmMain->T5->objectName(), QStringLiteral("T5"));
        QCOMPARE(frmMain->T6->objectName(), QStringLiteral("T6"));
        QCOMPARE(frmMain->T6->text(), QStringLiteral("地图按单位数着色(&M)"));
        QVERIFY(frmMain->T6->shortcut().isEmpty());
        QVERIFY(frmMain->T6->isCheckable());
        QVERIFY(!frmMain->T6->isChecked());
        QVERIFY(!frmQueryArea->countRanking()->isVisible());
        // The picture without colouring, taken while the mode is off. It must differ from the
        // picture once the mode is on and match it pixel for pixel when the mode is off again.
        // That last picture comes from another map window, so the map has to be drawn the same way
        // each time.
        const QImage original = frmQueryArea->Image1->pixmap().toImage();

        frmMain->T6->trigger();
        QVERIFY(frmMain->T6->isChecked());
        QVERIFY(frmQueryArea->countRanking()->isVisible());
        QVERIFY(frmQueryArea->Image1->pixmap().toImage() != original);

        // Going to the list destroys the map window, and N14 makes a new one. The ranking seen
        // after that shows that the new window took over the mode, not that the old one kept it.
        frmMain->N15->trigger();
        QVERIFY(frmUnitList);
        frmMain->N14->trigger();
        QVERIFY(frmQueryArea);
        QVERIFY(frmQueryArea->countRanking()->isVisible());

        frmMain->T6->trigger();
        QVERIFY(!frmMain->T6->isChecked());
        QVERIFY(!frmQueryArea->countRanking()->isVisible());
        QCOMPARE(frmQueryArea->Image1->pixmap().toImage(), original);
    }

    void menuBar()
    {
        QStringList top;
        for (QAction *a : frmMain->menuBar()->actions())
            top << a->menu()->objectName() + QLatin1Char(' ') + a->menu()->title();
        QCOMPARE(top, (QStringList{QStringLiteral("N1 文件(&F)"), QStringLiteral("N6 输入(&E)"),
                                   QStringLiteral("N8 查询(&Q)"), QStringLiteral("V1 视图(&V)"),
                                   QStringLiteral("T1 工具(&T)"), QStringLiteral("N12 帮助(&H)")}));

        // The classic menus exactly; 工具 holds our own commands and is checked on its own.
        QStringList items;
        for (QAction *a : frmMain->menuBar()->actions()) {
            if (a->menu() != frmMain->T1)
                describe(a->menu(), QString(), items);
        }
        // The menus follow one another without a mark between them: N18 to N5 are 文件, N7 to N24
        // 输入, N16 to N11 查询, N14 and N15 视图, N22 to N13 帮助. Separators count as entries and have
        // names of their own, so moving one changes the list.
        QCOMPARE(items, (QStringList{
            QStringLiteral("N18 数据导出"), QStringLiteral("N19 数据导入"), QStringLiteral("N20 -"),
            QStringLiteral("N2 数据备份"), QStringLiteral("N3 数据恢复"), QStringLiteral("N4 -"),
            QStringLiteral("N26 打印 >"), QStringLiteral("  N27 单位一览表"), QStringLiteral("  N28 销售记录"),
            QStringLiteral("  N29 拜访记录"), QStringLiteral("N21 -"), QStringLiteral("N5 退出(&X)"),
            QStringLiteral("N7 单位信息输入"), QStringLiteral("N25 -"), QStringLiteral("N24 设置"),
            QStringLiteral("N16 显示全部"), QStringLiteral("N17 -"), QStringLiteral("N9 根据单位查询"),
            QStringLiteral("N10 根据联系人查询"), QStringLiteral("N11 根据销售产品查询"),
            QStringLiteral("N14 地图"), QStringLiteral("N15 单位列表"),
            QStringLiteral("N22 技术支持"), QStringLiteral("N23 -"), QStringLiteral("N13 关于(&A)...."),
        }));

        // N1..N29 and V1, each exactly once.
        QStringList names{QStringLiteral("V1")};
        // Some of these names belong to menus and others to actions, which is why the search is
        // for plain QObject. A name used twice would make findChild(), and with it run(), pick one
        // of the two.
        for (int i = 1; i <= 29; ++i)
            names << QStringLiteral("N%1").arg(i);
        for (const QString &name : names)
            QCOMPARE(frmMain->findChildren<QObject *>(name).size(), 1);

        // Only the two views are checkable, and nothing has a key shortcut of its own.
        for (QAction *a : frmMain->findChildren<QAction *>()) {
            // Actions without a name are not commands of the window; the one each QMenu makes for
            // itself is such an action. The entries of 工具 are left to toolsMenu(), since T6 is
            // checkable and T10 has a key.
            if (a->objectName().isEmpty() || frmMain->T1->actions().contains(a))
                continue;
            QCOMPARE(a->isCheckable(), a == frmMain->N14 || a == frmMain->N15);
            QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->objectName()));
            QVERIFY(a->isEnabled());
        }
    }

    // Our own commands: 工具 holds them, none has a key of its own or a tool button.
    void toolsMenu()
    {
        QStringList items;
        describe(frmMain->T1, QString(), items);
        QCOMPARE(items, (QStringList{QStringLiteral("T2 导出到Excel(&X)…"), QStringLiteral("T3 导出到CSV(&C)…"),
                                     QStringLiteral("T4 从CSV导入单位(&I)…"), QStringLiteral("T5 -"),
                                     QStringLiteral("T6 地图按单位数着色(&M)"), QStringLiteral("T7 -"),
                                     QStringLiteral("T8 自动备份…(&B)"), QStringLiteral("T9 -"),
                                     QStringLiteral("T10 快速查找(&F)…")}));
        // Quick find alone has a key: Ctrl+F, which no other command of the window takes.
        for (QAction *a : frmMain->T1->actions()) {
            const QKeySequence expected = a == frmMain->T10 ? QKeySequence(Qt::CTRL | Qt::Key_F) : QKeySequence();
            QCOMPARE(a->shortcut(), expected);
        }
        // shortcuts() lists the further keys of an action as well, where shortcut() gives only the
        // first. Qt triggers neither of two enabled actions that share a key in the same window,
        // so a second Ctrl+F would silence quick find.
        for (QAction *a : frmMain->findChildren<QAction *>()) {
            if (a != frmMain->T10)
                QVERIFY2(!a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F)), qPrintable(a->objectName()));
        }
    }

    // Ctrl+F in the main window opens the quick find window over it, typing in its field.
    void ctrlFOpensQuickFind()
    {
        bool came = false;
        DialogDriver find("TfrmQuickFind", [&](QWidget *w) {
            auto *d = static_cast<TfrmQuickFind *>(w);
            came = true;
            QCOMPARE(d->objectName(), QStringLiteral("frmQuickFind"));
            QCOMPARE(d->font().family(), QStringLiteral("宋体"));
            QCOMPARE(d->font().pixelSize(), 12);
            QCOMPARE(d->focusWidget(), static_cast<QWidget *>(d->edtFind));
            // The distance between the centres is the sum of the horizontal and vertical parts: 40
            // across and 15 down make 55 and pass, 40 and 25 make 65 and fail.
            const QPoint offset = d->frameGeometry().center() - frmMain->frameGeometry().center();
            QVERIFY2(offset.manhattanLength() <= 60, "centred over the main window");
            QTest::keyClick(d->edtFind, Qt::Key_Escape);
        });
        // A failed comparison in the lambda returns from the lambda alone, before Escape is
        // pressed. This gives the driver a way to reject a dialog that is still open, which would
        // otherwise hold up the key click below.
        find.setCloseIfOpen([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
        // Qt delivers a window's shortcut only while that window is active, so the key press needs
        // this first.
        frmMain->activateWindow();
        QTest::keyClick(frmMain, Qt::Key_F, Qt::ControlModifier);
        QVERIFY2(find.ran(), find.why());
        QVERIFY(came);
    }

    void toolBarOrder()
    {
        // The tool bar holds actions even for its buttons, so the name is read from the widget
        // shown for each action. The row ends with a separator, after ToolButton11.
        QStringList seen;
        for (QAction *a : frmMain->ToolBar1->actions()) {
            if (a->isSeparator())
                seen << QStringLiteral("-");
            else
                seen << frmMain->ToolBar1->widgetForAction(a)->objectName();
        }
        QCOMPARE(seen, (QStringList{
            QStringLiteral("ToolButton17"), QStringLiteral("ToolButton1"), QStringLiteral("-"),
            QStringLiteral("ToolButton2"), QStringLiteral("ToolButton16"), QStringLiteral("-"),
            QStringLiteral("ToolButton4"), QStringLiteral("ToolButton12"), QStringLiteral("-"),
            QStringLiteral("ToolButton6"), QStringLiteral("ToolButton7"), QStringLiteral("ToolButton8"),
            QStringLiteral("-"), QStringLiteral("ToolButton15"), QStringLiteral("ToolButton9"),
            QStringLiteral("-"), QStringLiteral("ToolButton11"), QStringLiteral("-"),
        }));
        QVERIFY(!frmMain->ToolBar1->isMovable());
    }

    // Two rows leave the last column empty: the delete button, which is disabled at the start
    // because the map is shown, and the map button, whose effect viewSwitch() checks. For the
    // others the named menu item must be triggered by the click.
    void toolButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("enabledAtStart");
        QTest::addColumn<QString>("runs"); // the menu item it runs; empty: a handler of its own

        QTest::newRow("restore") << "ToolButton17" << "恢复数据" << "restore" << true << "N3";
        QTest::newRow("backup") << "ToolButton1" << "备份数据" << "floppy" << true << "N2";
        QTest::newRow("import") << "ToolButton2" << "导入客户数据" << "import" << true << "N19";
        QTest::newRow("export") << "ToolButton16" << "导出客户数据" << "export" << true << "N18";
        QTest::newRow("entry") << "ToolButton4" << "输入单位信息" << "entry" << true << "N7";
        QTest::newRow("delete") << "ToolButton12" << "删除当前单位" << "trash" << false << "";
        QTest::newRow("by name") << "ToolButton6" << "根据单位查询" << "query-name" << true << "N9";
        QTest::newRow("by contact") << "ToolButton7" << "根据联系人查询" << "query-contact" << true << "N10";
        QTest::newRow("by product") << "ToolButton8" << "根据销售产品查询" << "query-product" << true << "N11";
        QTest::newRow("map") << "ToolButton15" << "显示地图" << "map" << true << "";
        QTest::newRow("show all") << "ToolButton9" << "显示全部客户" << "table" << true << "N16";
        QTest::newRow("about") << "ToolButton11" << "关于....." << "about" << true << "N13";
    }

    void toolButton()
    {
        QFETCH(QString, button);
        QFETCH(QString, hint);
        QFETCH(QString, picture);
        QFETCH(bool, enabledAtStart);
        QFETCH(QString, runs);

        auto *b = frmMain->findChild<QToolButton *>(button);
        QVERIFY(b);
        QCOMPARE(b->toolTip(), hint);
        QCOMPARE(b->isEnabled(), enabledAtStart);
        QCOMPARE(b->width(), 24);
        QCOMPARE(b->iconSize(), QSize(16, 16));
        QVERIFY(b->autoRaise());
        // Premultiplied, so that the colour of a fully transparent pixel does not count.
        const auto format = QImage::Format_ARGB32_Premultiplied;
        const QImage shown = b->icon().pixmap(16, 16).toImage().convertToFormat(format);
        // The picture column is the file's base name, so "restore" is read from
        // :/icons/restore.png. A missing file would give an empty image and fail the size check,
        // before the comparison of the pixels.
        const QImage file = QImage(QStringLiteral(":/icons/%1.png").arg(picture)).convertToFormat(format);
        QCOMPARE(file.size(), QSize(16, 16));
        QCOMPARE(shown, file);

        if (runs.isEmpty())
            return;
        auto *item = frmMain->findChild<QAction *>(runs);
        QVERIFY(item);
        // The spy records only what is emitted after it is made, so it has to stand before the
        // click. A count of 1 shows that the button goes through the menu item itself, and does so
        // once.
        QSignalSpy chosen(item, &QAction::triggered);
        {
            // These commands may open a modal dialog, which would keep the click from returning;
            // the helper is there to dismiss it. The inner scope ends the helper's life before the
            // count is compared.
            DismissModals dismiss;
            QTest::mouseClick(b, Qt::LeftButton);
        }
        QCOMPARE(chosen.size(), 1);
    }

    void statusBar()
    {
        QList<QLabel *> panels{frmMain->StatusPanel1, frmMain->StatusPanel2, frmMain->StatusPanel3};
        for (QLabel *p : panels)
            QCOMPARE(p->parentWidget(), frmMain->statusBar());
        QCOMPARE(frmMain->StatusPanel1->width(), 200);
        QCOMPARE(frmMain->StatusPanel2->width(), 200);
        QVERIFY(frmMain->StatusPanel1->text().isEmpty());
        QVERIFY(frmMain->StatusPanel2->text().isEmpty());
        QCOMPARE(frmMain->StatusPanel3->text(), QStringLiteral("Orvane客户管理系统   V1.0"));
        QVERIFY(frmMain->StatusPanel1->x() < frmMain->StatusPanel2->x());
        QVERIFY(frmMain->StatusPanel2->x() < frmMain->StatusPanel3->x());
        // The third panel takes the rest of the bar.
        QVERIFY(frmMain->StatusPanel3->width() > frmMain->statusBar()->width() - 2 * 200 - 60);
    }

    void fileDialogs()
    {
        QVERIFY(frmMain->SaveDlg);
        QVERIFY(frmMain->OpenDlg);
        QCOMPARE(frmMain->SaveDlg->objectName(), QStringLiteral("SaveDlg"));
        QCOMPARE(frmMain->OpenDlg->objectName(), QStringLiteral("OpenDlg"));
        QCOMPARE(frmMain->SaveDlg->mode(), FileDialog::Mode::Save);
        QCOMPARE(frmMain->OpenDlg->mode(), FileDialog::Mode::Open);
    }

    // Rows with the same view in from and to ask for the view already shown; there the test
    // expects the very same window to stay. The other rows expect a new window and the old one
    // destroyed.
    void viewSwitch_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("to");

        QTest::newRow("地图 in the map") << "map" << "N14" << "map";
        QTest::newRow("单位列表 in the map") << "map" << "N15" << "list";
        QTest::newRow("单位列表 in the list") << "list" << "N15" << "list";
        QTest::newRow("地图 in the list") << "list" << "N14" << "map";
        QTest::newRow("显示地图 in the list") << "list" << "ToolButton15" << "map";
        QTest::newRow("显示地图 in the map") << "map" << "ToolButton15" << "map";
        QTest::newRow("显示全部客户 in the map") << "map" << "ToolButton9" << "list";
        QTest::newRow("显示全部客户 in the list") << "list" << "ToolButton9" << "list";
        QTest::newRow("显示全部 in the map") << "map" << "N16" << "list";
    }

    void viewSwitch()
    {
        QFETCH(QString, from);
        QFETCH(QString, command);
        QFETCH(QString, to);

        // The program starts in the map, so only the list needs a step to get there.
        if (from == QStringLiteral("list"))
            frmMain->N15->trigger();
        QCOMPARE(viewShown(), from);
        MdiChild *before = currentChild();
        // After a switch to the other view the plain pointer dangles and may only be compared as
        // an address. The QPointer becomes null when the window is destroyed, which is what shows
        // that it is gone.
        const QPointer<MdiChild> old(before);

        QVERIFY2(run(command), qPrintable(command));

        QCOMPARE(viewShown(), to);
        const bool list = to == QStringLiteral("list");
        QCOMPARE(frmMain->N14->isChecked(), !list);
        QCOMPARE(frmMain->N15->isChecked(), list);
        QCOMPARE(frmMain->ToolButton12->isEnabled(), list);

        MdiChild *now = currentChild();
        // The area must hold the current child and nothing else, so an old window that was merely
        // hidden would fail here.
        QCOMPARE(frmMain->mdiArea->subWindowList(), QList<QMdiSubWindow *>{now});
        QVERIFY(now->isVisible());
        QVERIFY(now->isMaximized());
        if (from == to) {
            QCOMPARE(now, before);
        } else {
            QVERIFY2(!old, "the old child window is destroyed");
            QVERIFY(list ? !frmQueryArea : !frmUnitList);
        }
        QVERIFY(m_program->shell.messages.isEmpty());
    }

    void filterSurvivesSwitching()
    {
        m_program->db().addUnit(QStringLiteral("甲公司"));
        m_program->db().addUnit(QStringLiteral("乙公司"));
        // The two units were written straight to the database after the table had been opened, so
        // the table has to read again to see them. The filter then keeps 甲公司 and drops 乙公司, which
        // gives the count of 1.
        DataMod->Tab1->Refresh();
        frmMain->N15->trigger();
        DataMod->Tab1->SetFilter(QStringLiteral("单位名称 like '甲%'"));
        DataMod->Tab1->SetFiltered(true);
        QCOMPARE(DataMod->Tab1->RecordCount(), 1);

        // This destroys the list window and builds another, so the filter lasts only if it lives
        // in the table of DataMod and neither closing nor opening the list resets it.
        frmMain->N14->trigger();
        frmMain->N15->trigger();

        QVERIFY(frmUnitList);
        QVERIFY(DataMod->Tab1->Active());
        QVERIFY(DataMod->Tab1->Filtered());
        QCOMPARE(DataMod->Tab1->Filter(), QStringLiteral("单位名称 like '甲%'"));
        QCOMPARE(DataMod->Tab1->RecordCount(), 1);
    }

    void closeBoxOnlyMinimises_data()
    {
        QTest::addColumn<QString>("view");
        QTest::newRow("map") << "map";
        QTest::newRow("list") << "list";
    }

    void closeBoxOnlyMinimises()
    {
        QFETCH(QString, view);
        if (view == QStringLiteral("list"))
            frmMain->N15->trigger();
        const QPointer<MdiChild> child(currentChild());

        // close() returns false because the window refuses to close; it goes to its minimised
        // state instead. It still counts as the view shown, so the menu's check mark stays where
        // it was.
        QVERIFY(!child->close());

        QVERIFY(child);
        QVERIFY(child->isMinimized());
        QCOMPARE(viewShown(), view);
        QCOMPARE(frmMain->N15->isChecked(), view == QStringLiteral("list"));

        // Choosing the same view again keeps the window and shows it again.
        (view == QStringLiteral("list") ? frmMain->N15 : frmMain->N14)->trigger();
        QCOMPARE(currentChild(), child.data());
        QVERIFY(!child->isMinimized());
        QVERIFY(child->isMaximized());
        QCOMPARE(frmMain->N14->isChecked(), view == QStringLiteral("map"));
        QCOMPARE(frmMain->N15->isChecked(), view == QStringLiteral("list"));
    }

    void dialogsCentredOnTheMainWindow_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("About") << "N13" << "TfrmAbout";
        QTest::newRow("settings") << "N24" << "Tfrm_Setup";
        QTest::newRow("entry") << "N7" << "TfrmInputData";
        QTest::newRow("query") << "N9" << "TfrmQuery_Input";
        // "error" is no object name. The test treats it as a mark to show the application's error
        // message instead of calling run().
        QTest::newRow("message box") << "error" << "QMessageBox";
    }

    void dialogsCentredOnTheMainWindow()
    {
        QFETCH(QString, command);
        QFETCH(QString, dialog);
        // A main window without a frame, as on an X server without a window manager (or
        // maximised under one that reports none); not maximised, so that a wrong offset cannot
        // hide at the screen's edge.
        frmMain->setWindowFlag(Qt::FramelessWindowHint, true);
        // Changing a window flag hides the window in Qt, so it has to be shown again; showNormal()
        // also takes it out of the maximised state.
        frmMain->showNormal();
        frmMain->setGeometry(30, 20, 740, 560); // inside the 800 x 600 offscreen screen
        frmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frmMain));
        // A default QRect is not valid, so the later isValid() check fails if the lambda never
        // recorded a position.
        QRect placed;
        // The driver is given a plain char pointer, so the bytes are kept in a variable that
        // outlives it.
        const QByteArray className = dialog.toLatin1();
        DialogDriver driver(className.constData(), [&](QWidget *w) {
            placed = w->frameGeometry();
            static_cast<QDialog *>(w)->reject();
        });
        if (command == QLatin1String("error")) {
            // The desktop's own message box, not the scripted one.
            Shell::setInstance(nullptr);
            showApplicationError(QStringLiteral("出错了"));
            // The scripted shell goes back at once, with no check in between that could leave the
            // function early and skip this.
            Shell::setInstance(&m_program->shell);
        } else {
            QVERIFY(run(command));
        }
        QVERIFY2(driver.ran(), driver.why());
        QVERIFY2(placed.isValid(), qPrintable(dialog));
        // One pixel is allowed because QRect::center() rounds to whole pixels, so an odd and an
        // even width cannot share a centre exactly. An offset of (1, 0) passes, (1, 1) adds up to
        // 2 and fails.
        const QPoint offset = placed.center() - frmMain->frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 1, qPrintable(QStringLiteral("%1 off by %2, %3").arg(dialog).arg(offset.x()).arg(offset.y())));
    }

    void queryShowsTheMinimisedList()
    {
        // The results of a query are never left in a minimised window.
        frmMain->N15->trigger();
        // The window is followed by a QPointer so that the comparison further down proves that the
        // minimised list was brought back, not replaced by a new one.
        const QPointer<MdiChild> list(currentChild());
        QVERIFY(!list->close());
        QVERIFY(list->isMinimized());
        QVERIFY(run(QStringLiteral("ToolButton9"))); // 显示全部客户
        QCOMPARE(currentChild(), list.data());
        QVERIFY(list->isMaximized());
        QVERIFY(m_program->shell.messages.isEmpty());
    }

    void failedSwitchGoesBack_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("button");
        QTest::newRow("map to list") << "map" << "ToolButton9";
        QTest::newRow("list to map") << "list" << "ToolButton15";
    }

    void failedSwitchGoesBack()
    {
        QFETCH(QString, from);
        QFETCH(QString, button);
        if (from == QStringLiteral("list"))
            frmMain->N15->trigger();
        // This must come after the switch to the list above, which creates a child window itself
        // and would use up the failure. The answer is queued before the command because the
        // message appears while the command is running.
        TfrmMain::failNextChildForTesting(QStringLiteral("窗口创建失败"));
        m_program->shell.messageAnswers.enqueue(QMessageBox::Ok);

        QVERIFY(run(button));

        QCOMPARE(m_program->shell.messageTexts(), QStringList{QStringLiteral("窗口创建失败")});
        QCOMPARE(m_program->shell.messages.constFirst().icon, Shell::Icon::Stop);
        // After the failure everything has to agree with the view it started from: the global,
        // both check marks, the delete button and the one child in the area. The window itself is
        // not compared with the earlier one, so a rebuilt one is accepted too.
        QCOMPARE(viewShown(), from);
        const bool list = from == QStringLiteral("list");
        QCOMPARE(frmMain->N14->isChecked(), !list);
        QCOMPARE(frmMain->N15->isChecked(), list);
        QCOMPARE(frmMain->ToolButton12->isEnabled(), list);
        MdiChild *now = currentChild();
        QVERIFY(now);
        QCOMPARE(frmMain->mdiArea->subWindowList(), QList<QMdiSubWindow *>{now});
        QVERIFY(now->isVisible());
        QVERIFY(now->isMaximized());
        // The next switch works.
        QVERIFY(run(list ? QStringLiteral("ToolButton15") : QStringLiteral("ToolButton9")));
        QCOMPARE(viewShown(), list ? QStringLiteral("map") : QStringLiteral("list"));
        QCOMPARE(m_program->shell.messages.size(), 1);
    }

    void supportPage_data() { closeBoxOnlyMinimises_data(); }

    void supportPage()
    {
        QFETCH(QString, view);
        if (view == QStringLiteral("list"))
            frmMain->N15->trigger();
        MdiChild *child = currentChild();

        frmMain->N22->trigger();

        // The scripted shell keeps the links it is asked to open, so the test can compare them.
        // The page must be asked for once and leave the current view as it was.
        QCOMPARE(m_program->shell.links, QStringList{Support::webPage()});
        QCOMPARE(m_program->shell.links.constFirst(), QStringLiteral("https://www.orvane.example/support"));
        QCOMPARE(currentChild(), child);
        QCOMPARE(viewShown(), view);
        QCOMPARE(frmMain->N15->isChecked(), view == QStringLiteral("list"));
        QCOMPARE(frmMain->ToolButton12->isEnabled(), view == QStringLiteral("list"));
    }

    void settingsDialogIsFreshEachTime()
    {
        QList<QPointer<QDialog>> seen;
        for (int i = 0; i < 2; ++i) {
            DialogDriver setup("Tfrm_Setup", [&](QWidget *w) {
                // The entries stay in the list when their dialogs are destroyed and merely turn
                // null. So the size must be 2 and both pointers null at the end.
                seen << QPointer<QDialog>(qobject_cast<QDialog *>(w));
                QCOMPARE(w->parentWidget(), static_cast<QWidget *>(frmMain));
                static_cast<QDialog *>(w)->reject();
            });
            frmMain->N24->trigger();
            QVERIFY2(setup.ran(), setup.why());
        }
        QCOMPARE(seen.size(), 2);
        for (const auto &d : seen)
            QVERIFY2(!d, "the settings dialog is destroyed when it closes");
        QVERIFY(frmMain->findChildren<Tfrm_Setup *>().isEmpty());
    }

    void exitClosesTheMainWindow()
    {
        frmMain->N15->trigger();
        frmMain->N5->trigger();
        // Closing only hides the main window here; frmMain can still be read, and cleanup() checks
        // that it is gone once the program ends.
        QVERIFY(!frmMain->isVisible());
        QVERIFY(m_program->shell.messages.isEmpty());
    }

    // The open print preview does not keep the program running once the main window closes.
    void closingTheMainWindowEndsTheProgramWhilePreviewIsOpen()
    {
        frmMain->N27->trigger();
        QVERIFY(frmReport->isVisible());
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        // 退出 from inside the message loop; should the loop go on regardless, a few turns
        // later it is ended with another code.
        QTimer::singleShot(0, [] { frmMain->N5->trigger(); });
        QTimer::singleShot(0, [] {
            QTimer::singleShot(0, [] { QTimer::singleShot(0, [] { QCoreApplication::exit(1); }); });
        });
        // The first timer chooses 退出 in an early turn of the loop, and the nested ones reach
        // exit(1) two turns after their own first. A result of 0 therefore means that closing the
        // main window ended the loop by itself although the preview had been open.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!frmMain->isVisible());
        QCOMPARE(lastClosed.count(), 1);
    }

private:
    // Made anew by init() and released by cleanup(), so it is null between tests.
    std::unique_ptr<TestProgram> m_program;
};

// The class with Q_OBJECT is defined in this source file, so the code moc generates for it is
// included below, where the class is already complete.
ORVANE_APP_TEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
