#pragma once

#include <QMainWindow>
#include <QPointer>

class FileDialog;
class MdiChild;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class QToolButton;

// The main window: an MDI frame holding one child window at a time, the map or the unit
// list, with the menu, the tool bar and the status bar that start every command.
class TfrmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    static QString caption();

    // Tests: the next child window a view switch creates fails with this error.
    static void failNextChildForTesting(const QString &error);

    QMdiArea *mdiArea;

    // Menus, items and separators. The items that start a command are named as their
    // handlers; the rest take the remaining numbers:
    //   N1 文件(&F), N6 输入(&E), N8 查询(&Q), V1 视图(&V), N12 帮助(&H), N26 打印 (submenu);
    //   separators: N20, N4, N21 in 文件 (after 数据导入, 数据恢复, 打印), N25 in 输入,
    //   N17 in 查询, N23 in 帮助.
    QMenu *N1;
    QAction *N18, *N19, *N20, *N2, *N3, *N4;
    QMenu *N26;
    QAction *N27, *N28, *N29, *N21, *N5;
    QMenu *N6;
    QAction *N7, *N25, *N24;
    QMenu *N8;
    QAction *N16, *N17, *N9, *N10, *N11;
    QMenu *V1;
    QAction *N14, *N15;
    // 工具: commands of our own beyond the classic menus, between 视图 and 帮助.
    QMenu *T1;
    QAction *T2, *T3, *T4;
    QAction *T5, *T6; // separator, 地图按单位数着色
    QAction *T7, *T8;
    QAction *T9, *T10; // separator, 快速查找 (Ctrl+F)
    QMenu *N12;
    QAction *N22, *N23, *N13;

    QToolBar *ToolBar1;
    QToolButton *ToolButton17, *ToolButton1, *ToolButton2, *ToolButton16, *ToolButton4,
        *ToolButton12, *ToolButton6, *ToolButton7, *ToolButton8, *ToolButton15, *ToolButton9,
        *ToolButton11;

    QLabel *StatusPanel1, *StatusPanel2, *StatusPanel3;

    FileDialog *SaveDlg;
    FileDialog *OpenDlg;

public slots:
    void FormShow();

    void N18Click(); // 数据导出
    void N19Click(); // 数据导入
    void N2Click();  // 数据备份
    void N3Click();  // 数据恢复
    void N27Click(); // 打印 > 单位一览表
    void N28Click(); // 打印 > 销售记录
    void N29Click(); // 打印 > 拜访记录
    void N5Click();  // 退出
    void N7Click();  // 单位信息输入
    void N24Click(); // 设置
    void N16Click(); // 显示全部
    void N9Click();  // 根据单位查询
    void N10Click(); // 根据联系人查询
    void N11Click(); // 根据销售产品查询
    void N14Click(); // 地图
    void N15Click(); // 单位列表
    void N22Click(); // 技术支持
    void N13Click(); // 关于(&A)....
    void T2Click();  // 导出到Excel(&X)…
    void T3Click();  // 导出到CSV(&C)…
    void T4Click();  // 从CSV导入单位(&I)…
    void T8Click();  // 自动备份…(&B)
    void T10Click(); // 快速查找(&F)…
    void ToolButton12Click(); // 删除当前单位
    void ToolButton15Click(); // 显示地图
    void T6Click();           // 地图按单位数着色

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class View { None, Map, List };

    void buildMenus();
    void buildMapColouringItem();
    void buildToolBar();
    void buildStatusBar();
    QToolButton *addToolButton(const char *name, const QString &hint, const char *picture);
    // Switches to the view unless it is shown: destroys the old child window, then creates,
    // shows and maximises the new one and stores it in its global. The view already shown is
    // brought back if its window was minimised. If the new window cannot be made, the previous
    // view comes back and the error goes on to the application-wide display.
    template<typename Child>
    void switchTo(View view, Child *&global);
    void switchToView(View view);
    // Shows and maximises a new child window; the application owns it.
    void showChild(MdiChild *child);
    // Destroys the current child window, if there is one.
    void destroyChild();
    void showViewState();

    View m_view = View::None;
    QPointer<MdiChild> m_child;
    bool m_shown = false;
};

extern TfrmMain *frmMain;
