/*
 * Builds the frame around the program's commands and keeps one view open inside it. Menu items
 * fire slots that mostly hand the work to command functions or run a modal dialog, and most tool
 * buttons fire the matching menu item. The first show opens the map; after that every change of
 * view goes through switchTo, which replaces the child window and keeps the current view, the
 * child pointer and the check marks in step. Query commands and the quick find dialog get a
 * callback that switches to the list.
 */
#include "app/Frm_main.h"

#include "app/Application.h"
#include "app/Frm_about.h"
#include "app/Support.h"
#include "edit/EntryCommand.h"
#include "files/FileCommands.h"
#include "files/SpreadsheetCommands.h"
#include "files/Frm_autobackup.h"
#include "find/Frm_queryarea.h"
#include "find/Frm_quickfind.h"
#include "find/Frm_unitlist.h"
#include "find/QueryCommands.h"
#include "find/UnitListCommands.h"
#include "platform/db/DataError.h"
#include "platform/shell/FileDialog.h"
#include "platform/shell/Shell.h"
#include "reports/PrintCommands.h"
#include "settings/Frmsetup.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <utility>

// Set by the constructor and cleared by the destructor, so it is null while no main window exists.
TfrmMain *frmMain = nullptr;

namespace {

QAction *item(QMenu *menu, const char *name, const QString &text)
{
    QAction *a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

QAction *separator(QMenu *menu, const char *name)
{
    QAction *a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// The parent only owns the new menu; it does not show it. The caller still has to put it in place
// with addMenu.
QMenu *submenu(QWidget *parent, const char *name, const QString &title)
{
    auto *m = new QMenu(title, parent);
    m->setObjectName(QString::fromLatin1(name));
    return m;
}

} // namespace

QString TfrmMain::caption()
{
    return QStringLiteral("Orvane客户管理系统");
}

TfrmMain::TfrmMain(QWidget *parent)
    : QMainWindow(parent),
      mdiArea(new QMdiArea(this)),
      SaveDlg(new FileDialog(FileDialog::Mode::Save, this)),
      OpenDlg(new FileDialog(FileDialog::Mode::Open, this))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(caption());
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    frmMain = this;

    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(mdiArea);
    SaveDlg->setObjectName(QStringLiteral("SaveDlg"));
    OpenDlg->setObjectName(QStringLiteral("OpenDlg"));

    // The order matters: the tool bar connects its buttons to actions that buildMenus creates, and
    // showViewState touches both menu items and a tool button. The member pointers have no value
    // before their builder has run.
    buildMenus();
    buildToolBar();
    buildStatusBar();
    showViewState();
}

TfrmMain::~TfrmMain()
{
    // A window created later may have taken the global over; destroying this one must not clear it
    // then.
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    N1 = submenu(bar, "N1", QStringLiteral("文件(&F)"));
    N18 = item(N1, "N18", QStringLiteral("数据导出"));
    N19 = item(N1, "N19", QStringLiteral("数据导入"));
    N20 = separator(N1, "N20");
    N2 = item(N1, "N2", QStringLiteral("数据备份"));
    N3 = item(N1, "N3", QStringLiteral("数据恢复"));
    N4 = separator(N1, "N4");
    N26 = submenu(N1, "N26", QStringLiteral("打印"));
    // Items appear in the order they are added, so this call stands where the submenu belongs,
    // between the two separators.
    N1->addMenu(N26);
    N27 = item(N26, "N27", QStringLiteral("单位一览表"));
    N28 = item(N26, "N28", QStringLiteral("销售记录"));
    N29 = item(N26, "N29", QStringLiteral("拜访记录"));
    N21 = separator(N1, "N21");
    N5 = item(N1, "N5", QStringLiteral("退出(&X)"));

    N6 = submenu(bar, "N6", QStringLiteral("输入(&E)"));
    N7 = item(N6, "N7", QStringLiteral("单位信息输入"));
    N25 = separator(N6, "N25");
    N24 = item(N6, "N24", QStringLiteral("设置"));

    N8 = submenu(bar, "N8", QStringLiteral("查询(&Q)"));
    N16 = item(N8, "N16", QStringLiteral("显示全部"));
    N17 = separator(N8, "N17");
    N9 = item(N8, "N9", QStringLiteral("根据单位查询"));
    N10 = item(N8, "N10", QStringLiteral("根据联系人查询"));
    N11 = item(N8, "N11", QStringLiteral("根据销售产品查询"));

    V1 = submenu(bar, "V1", QStringLiteral("视图(&V)"));
    N14 = item(V1, "N14", QStringLiteral("地图"));
    N15 = item(V1, "N15", QStringLiteral("单位列表"));
    N14->setCheckable(true);
    N15->setCheckable(true);

    T1 = submenu(bar, "T1", QStringLiteral("工具(&T)"));
    T2 = item(T1, "T2", QStringLiteral("导出到Excel(&X)…"));
    T3 = item(T1, "T3", QStringLiteral("导出到CSV(&C)…"));
    T4 = item(T1, "T4", QStringLiteral("从CSV导入单位(&I)…"));
    buildMapColouringItem();
    T7 = separator(T1, "T7");
    T8 = item(T1, "T8", QStringLiteral("自动备份…(&B)"));
    T9 = separator(T1, "T9");
    T10 = item(T1, "T10", QStringLiteral("快速查找(&F)…"));
    T10->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // The window's own shortcut, whichever child window or dialog of it has the focus.
    T10->setShortcutContext(Qt::WindowShortcut);
    // The same action in a second place, not a copy: the menu item and the shortcut fire one
    // signal and end in T10Click.
    addAction(T10);

    N12 = submenu(bar, "N12", QStringLiteral("帮助(&H)"));
    N22 = item(N12, "N22", QStringLiteral("技术支持"));
    N23 = separator(N12, "N23");
    N13 = item(N12, "N13", QStringLiteral("关于(&A)...."));

    // This list sets the order on the menu bar; the order in which the menus were created above
    // has no effect on it.
    for (QMenu *m : {N1, N6, N8, V1, T1, N12})
        bar->addMenu(m);

    connect(N18, &QAction::triggered, this, &TfrmMain::N18Click);
    connect(N19, &QAction::triggered, this, &TfrmMain::N19Click);
    connect(N2, &QAction::triggered, this, &TfrmMain::N2Click);
    connect(N3, &QAction::triggered, this, &TfrmMain::N3Click);
    connect(N27, &QAction::triggered, this, &TfrmMain::N27Click);
    connect(N28, &QAction::triggered, this, &TfrmMain::N28Click);
    connect(N29, &QAction::triggered, this, &TfrmMain::N29Click);
    connect(N5, &QAction::triggered, this, &TfrmMain::N5Click);
    connect(N7, &QAction::triggered, this, &TfrmMain::N7Click);
    connect(N24, &QAction::triggered, this, &TfrmMain::N24Click);
    connect(N16, &QAction::triggered, this, &TfrmMain::N16Click);
    connect(N9, &QAction::triggered, this, &TfrmMain::N9Click);
    connect(N10, &QAction::triggered, this, &TfrmMain::N10Click);
    connect(N11, &QAction::triggered, this, &TfrmMain::N11Click);
    // Connected to triggered, not toggled: setChecked in showViewState emits no triggered, so
    // correcting the marks never starts another view switch.
    connect(N14, &QAction::triggered, this, &TfrmMain::N14Click);
    connect(N15, &QAction::triggered, this, &TfrmMain::N15Click);
    connect(N22, &QAction::triggered, this, &TfrmMain::N22Click);
    connect(N13, &QAction::triggered, this, &TfrmMain::N13Click);
    connect(T2, &QAction::triggered, this, &TfrmMain::T2Click);
    connect(T3, &QAction::triggered, this, &TfrmMain::T3Click);
    connect(T4, &QAction::triggered, this, &TfrmMain::T4Click);
    connect(T8, &QAction::triggered, this, &TfrmMain::T8Click);
    connect(T10, &QAction::triggered, this, &TfrmMain::T10Click);
}

// 工具 > 地图按单位数着色: the map's count mode, on or off for every map shown from now on.
void TfrmMain::buildMapColouringItem()
{
    T5 = separator(T1, "T5");
    T6 = item(T1, "T6", QStringLiteral("地图按单位数着色(&M)"));
    T6->setCheckable(true);
    // The mode is kept by the map's class, not by this item, so the mark starts from whatever is
    // set there.
    T6->setChecked(TfrmQueryArea::countColouring());
    connect(T6, &QAction::triggered, this, &TfrmMain::T6Click);
}

void TfrmMain::T6Click()
{
    // Qt has already flipped the mark when triggered arrives, so isChecked() is the state the user
    // just chose.
    TfrmQueryArea::setCountColouring(T6->isChecked());
}

// Appends a button to ToolBar1, which must exist already; the order of calls is the order on the
// bar. The picture is a bare name: "floppy" becomes ":/icons/floppy.png". The button takes no
// focus, so clicking it leaves the keyboard in the child window.
QToolButton *TfrmMain::addToolButton(const char *name, const QString &hint, const char *picture)
{
    auto *b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setIcon(QIcon(QStringLiteral(":/icons/") + QString::fromLatin1(picture) + QStringLiteral(".png")));
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedWidth(24);
    ToolBar1->addWidget(b);
    return b;
}

void TfrmMain::buildToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    // The bar is part of the window, not something to hide from a context menu.
    ToolBar1->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    ToolButton17 = addToolButton("ToolButton17", QStringLiteral("恢复数据"), "restore");
    ToolButton1 = addToolButton("ToolButton1", QStringLiteral("备份数据"), "floppy");
    ToolBar1->addSeparator();
    ToolButton2 = addToolButton("ToolButton2", QStringLiteral("导入客户数据"), "import");
    ToolButton16 = addToolButton("ToolButton16", QStringLiteral("导出客户数据"), "export");
    ToolBar1->addSeparator();
    ToolButton4 = addToolButton("ToolButton4", QStringLiteral("输入单位信息"), "entry");
    ToolButton12 = addToolButton("ToolButton12", QStringLiteral("删除当前单位"), "trash");
    ToolBar1->addSeparator();
    ToolButton6 = addToolButton("ToolButton6", QStringLiteral("根据单位查询"), "query-name");
    ToolButton7 = addToolButton("ToolButton7", QStringLiteral("根据联系人查询"), "query-contact");
    ToolButton8 = addToolButton("ToolButton8", QStringLiteral("根据销售产品查询"), "query-product");
    ToolBar1->addSeparator();
    ToolButton15 = addToolButton("ToolButton15", QStringLiteral("显示地图"), "map");
    ToolButton9 = addToolButton("ToolButton9", QStringLiteral("显示全部客户"), "table");
    ToolBar1->addSeparator();
    ToolButton11 = addToolButton("ToolButton11", QStringLiteral("关于....."), "about");
    ToolBar1->addSeparator();

    // A button that shares a menu item's command runs it through the item.
    const std::pair<QToolButton *, QAction *> runs[] = {
        {ToolButton17, N3}, {ToolButton1, N2}, {ToolButton2, N19}, {ToolButton16, N18},
        {ToolButton4, N7},  {ToolButton6, N9}, {ToolButton7, N10}, {ToolButton8, N11},
        {ToolButton9, N16}, {ToolButton11, N13},
    };
    // For example, a click on ToolButton1 triggers N2, which runs N2Click. A change to what the
    // item does therefore reaches its button too.
    for (const auto &[button, action] : runs)
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
    // These two call slots directly: ToolButton12 has no menu item, and ToolButton15 would
    // otherwise flip the check mark of N14 before the switch.
    connect(ToolButton12, &QToolButton::clicked, this, &TfrmMain::ToolButton12Click);
    connect(ToolButton15, &QToolButton::clicked, this, &TfrmMain::ToolButton15Click);
}

void TfrmMain::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(true);
    StatusPanel1 = new QLabel(bar);
    StatusPanel2 = new QLabel(bar);
    StatusPanel3 = new QLabel(QStringLiteral("Orvane客户管理系统   V1.0"), bar);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    StatusPanel3->setObjectName(QStringLiteral("StatusPanel3"));
    for (QLabel *p : {StatusPanel1, StatusPanel2, StatusPanel3}) {
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Sunken);
    }
    StatusPanel1->setFixedWidth(200);
    StatusPanel2->setFixedWidth(200);
    // Permanent widgets: a temporary status message (a menu item hovered) never hides them.
    bar->addPermanentWidget(StatusPanel1);
    bar->addPermanentWidget(StatusPanel2);
    // Stretch 1 gives this panel the width left over by the two fixed 200-pixel ones.
    bar->addPermanentWidget(StatusPanel3, 1);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first time it appears, not when it comes back from the task bar.
    if (!event->spontaneous() && !m_shown) {
        // Set before the call, so a first view that fails to open is not tried again at each later
        // show.
        m_shown = true;
        FormShow();
    }
}

// Opens the map as the starting view. It does nothing once a view has been chosen, so calling it
// again cannot replace the list.
void TfrmMain::FormShow()
{
    if (m_view == View::None)
        switchTo(View::Map, frmQueryArea);
}

// Derives the marks and the delete button from m_view alone, so it must run after each change of
// m_view. With View::None both items are unchecked and the button is disabled, since deleting acts
// on the list.
void TfrmMain::showViewState()
{
    N14->setChecked(m_view == View::Map);
    N15->setChecked(m_view == View::List);
    ToolButton12->setEnabled(m_view == View::List);
}

void TfrmMain::showChild(MdiChild *child)
{
    // Registered before it is shown, so the application destroys it at the end of the run if no
    // view switch did so earlier.
    if (Application *app = Application::orvane())
        app->own(child);
    m_child = child;
    mdiArea->addSubWindow(child);
    child->showMaximized();
}

void TfrmMain::destroyChild()
{
    // The member is cleared first, so nothing that runs during the destruction finds a
    // half-destroyed child through it. The application's list needs no update: its QPointer turns
    // null and is dropped at the next own().
    if (MdiChild *old = m_child) {
        m_child = nullptr;
        old->allowClose();
        delete old;
    }
}

namespace {
// Error text for one forced failure in switchTo; empty means that windows are created normally.
QString g_failNextChild;
} // namespace

void TfrmMain::failNextChildForTesting(const QString &error)
{
    g_failNextChild = error;
}

// The global passed in also picks the window class, so view and global must match: Map with
// frmQueryArea, List with frmUnitList. If going from List to Map fails, the list window is already
// gone, so a new one is built, the marks return to List, and the error goes on.
template<typename Child>
void TfrmMain::switchTo(View view, Child *&global)
{
    // A view item toggles itself when chosen; the view decides what it shows.
    if (m_view == view) {
        showViewState();
        // Its own close box minimised it: the command shows what it acts on.
        if (m_child && m_child->isMinimized())
            m_child->showMaximized();
        return;
    }
    // Kept for the way back. On the first show it is None, and going back then means no child and
    // no mark.
    const View previous = m_view;
    m_view = view;
    showViewState();
    // The old window goes before the new one is made, so there is never more than one; what it
    // held is not carried over if it has to be rebuilt.
    destroyChild();
    Child *child = nullptr;
    try {
        // The exchange empties the text as it throws, so the switch back in the catch block does
        // not fail on the same request.
        if (!g_failNextChild.isEmpty())
            throw DataError(std::exchange(g_failNextChild, QString()));
        child = new Child;
        global = child;
        showChild(child);
    } catch (...) {
        // If the constructor itself threw, child is still null and there is nothing to delete. If
        // showing threw, m_child may already point here; as a QPointer it turns null with the
        // delete.
        if (child) {
            child->allowClose();
            delete child; // clears its global
        }
        // No view left checked without its window: back to the one before.
        m_view = View::None;
        // The nested switch starts from None, so its own way back is None too. Should it fail as
        // well, it stops there; with m_view left at the failed view, the two could keep calling
        // each other.
        try {
            switchToView(previous);
        } catch (...) {
            m_view = View::None; // the first failure is the one to tell
        }
        showViewState();
        // The inner catch has ended, so this rethrows the first error, not one from the way back.
        throw;
    }
}

// Turns a view known only at run time into the matching template call. None matches neither branch
// and leaves everything as it is.
void TfrmMain::switchToView(View view)
{
    if (view == View::Map)
        switchTo(View::Map, frmQueryArea);
    else if (view == View::List)
        switchTo(View::List, frmUnitList);
}

void TfrmMain::N14Click()
{
    switchTo(View::Map, frmQueryArea);
}

// Also serves as the callback of the queries and the quick find. With the list already open it
// only restores a minimised window, so the list and its contents are not rebuilt.
void TfrmMain::N15Click()
{
    switchTo(View::List, frmUnitList);
}

void TfrmMain::ToolButton15Click()
{
    N14Click();
}

// Export and backup share SaveDlg, import and restore share OpenDlg; both dialogs live as long as
// the window.
void TfrmMain::N18Click() { FileCommands::exportData(*SaveDlg); }
void TfrmMain::N19Click() { FileCommands::importData(*OpenDlg); }
void TfrmMain::T2Click() { SpreadsheetCommands::exportExcel(this); }
void TfrmMain::T3Click() { SpreadsheetCommands::exportCsv(this); }
void TfrmMain::T4Click() { SpreadsheetCommands::importCsv(this); }
void TfrmMain::T8Click()
{
    TfrmAutoBackup dlg(this);
    dlg.exec();
}

void TfrmMain::T10Click()
{
    // The callback captures this window, which is fine because the dialog is a local that ends
    // with this call.
    TfrmQuickFind dlg(this, [this] { N15Click(); });
    dlg.exec();
}

void TfrmMain::N2Click() { FileCommands::backup(*SaveDlg); }
void TfrmMain::N3Click() { FileCommands::restore(*OpenDlg); }
void TfrmMain::N27Click() { PrintCommands::printUnitList(); }
void TfrmMain::N28Click() { PrintCommands::printSalesSheets(); }
void TfrmMain::N29Click() { PrintCommands::printVisitSheets(); }
// Closes the window as its close box would, rather than ending the event loop directly.
void TfrmMain::N5Click() { close(); }
void TfrmMain::N7Click() { runUnitEntry(); }
// The command gets a way to show the list and decides itself whether and when to use it; the same
// holds for the three queries below.
void TfrmMain::N16Click() { QueryCommands::showAll([this] { N15Click(); }); }
void TfrmMain::N9Click() { QueryCommands::queryByName([this] { N15Click(); }); }
void TfrmMain::N10Click() { QueryCommands::queryByContact([this] { N15Click(); }); }
void TfrmMain::N11Click() { QueryCommands::queryByProduct([this] { N15Click(); }); }
// Reached only from a button that showViewState enables while the list is the current view.
void TfrmMain::ToolButton12Click() { UnitListCommands::deleteCurrentUnit(this); }

void TfrmMain::N24Click()
{
    // A fresh dialog each time, so it reads the settings file anew.
    Tfrm_Setup dlg(this);
    dlg.exec();
}

void TfrmMain::N13Click()
{
    TfrmAbout dlg(this);
    dlg.exec();
}

void TfrmMain::N22Click()
{
    // What the desktop makes of it is its own affair.
    Shell::instance().openLink(Support::webPage());
}
