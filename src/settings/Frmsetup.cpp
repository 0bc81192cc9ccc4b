/*
 * Builds a fixed-size dialog with two identical list editors and holds their contents in the
 * widgets while the user edits. The constructor lays everything out, connects the buttons and
 * finally calls FormCreate, which fills both lists from the settings file. The click slots hand a
 * list to the free helpers, which work on its one selected row and know nothing of the file.
 * Button10Click reads the rows back through itemsOf and saves them with OptionLists.
 */
#include "settings/Frmsetup.h"

#include "platform/ini/IniFile.h"
#include "platform/shell/AppPaths.h"
#include "platform/shell/Fonts.h"
#include "platform/shell/WindowPlacement.h"
#include "settings/OptionLists.h"
#include "settings/SettingsFile.h"

#include <QFont>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

namespace {

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    // QDialog would otherwise make the first of these the default button, and Enter in an
    // edit box would press it.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QStringList itemsOf(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

// Goes by the selection, not by currentRow(), because clearSelection() leaves the current row in
// place. The callers take -1 as nothing selected.
int selectedRow(const QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.constFirst());
}

// ClearAndSelect moves the highlight along with the current row, so another press of 上移 or 下移
// moves the same item further.
void select(QListWidget *list, int row)
{
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

// The text is appended as typed, without trimming or a test for empty or duplicate entries.
void addItem(QListWidget *list, QLineEdit *edit)
{
    list->addItem(edit->text());
    edit->clear();
}

// Only the texts trade places; the selection stays on its row, so the callers move it afterwards.
// Both rows must exist, since item() returns null outside the list.
void exchange(QListWidget *list, int a, int b)
{
    const QString text = list->item(a)->text();
    list->item(a)->setText(list->item(b)->text());
    list->item(b)->setText(text);
}

void moveUp(QListWidget *list)
{
    const int p = selectedRow(list);
    // Covers both no selection (-1) and the top row (0), which has no row above it.
    if (p <= 0)
        return;
    exchange(list, p - 1, p);
    select(list, p - 1);
}

void moveDown(QListWidget *list)
{
    const int p = selectedRow(list);
    // With three rows, row 2 stops here because 2 >= 3 - 1: there is no row below to trade with.
    if (p < 0 || p >= list->count() - 1)
        return;
    exchange(list, p, p + 1);
    select(list, p + 1);
}

void removeSelected(QListWidget *list)
{
    const int p = selectedRow(list);
    if (p < 0)
        return;
    // takeItem() hands ownership to the caller, so the item has to be deleted here.
    delete list->takeItem(p);
    // Qt can select a neighbouring row when the selected one goes. Clearing that makes a second
    // press of 删除 do nothing until the user picks a row.
    list->clearSelection();
    list->setCurrentRow(-1);
}

} // namespace

Tfrm_Setup::Tfrm_Setup(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frm_Setup"));
    setWindowTitle(QStringLiteral("系统设置"));
    // CustomizeWindowHint turns off the default title bar buttons, so only those listed here
    // appear.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(425, 391);
    QFont font(Fonts::song());
    // Pixels rather than points, to keep the text in proportion to the geometry, which is in
    // pixels too.
    font.setPixelSize(14);
    setFont(font);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 8, 409, 337);
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("通常"));

    // The order is the one makeGroup reads: box, list, edit, then the add, up, down and remove
    // buttons.
    static const char *const names1[7] = {"GroupBox1", "listZW", "Edit1", "Button1", "Button6", "Button7", "Button12"};
    static const char *const names2[7] = {"GroupBox2", "listDWZZ", "Edit2", "Button2", "Button8", "Button9", "Button13"};
    const Group g1 = makeGroup(TabSheet1, 4, names1, QStringLiteral("职务"));
    const Group g2 = makeGroup(TabSheet1, 203, names2, QStringLiteral("单位性质"));
    GroupBox1 = g1.box;
    listZW = g1.list;
    Edit1 = g1.edit;
    Button1 = g1.add;
    Button6 = g1.up;
    Button7 = g1.down;
    Button12 = g1.remove;
    GroupBox2 = g2.box;
    listDWZZ = g2.list;
    Edit2 = g2.edit;
    Button2 = g2.add;
    Button8 = g2.up;
    Button9 = g2.down;
    Button13 = g2.remove;

    Button10 = makeButton(this, "Button10", QStringLiteral("确认"), QRect(254, 354, 75, 25));
    Button11 = makeButton(this, "Button11", QStringLiteral("取消"), QRect(342, 354, 75, 25));

    const QList<QWidget *> tabOrder{PageControl1, listZW, Edit1, Button1, Button6, Button7, Button12,
                                    listDWZZ, Edit2, Button2, Button8, Button9, Button13, Button10, Button11};
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    connect(Button1, &QPushButton::clicked, this, &Tfrm_Setup::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_Setup::Button2Click);
    connect(Button6, &QPushButton::clicked, this, &Tfrm_Setup::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &Tfrm_Setup::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &Tfrm_Setup::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &Tfrm_Setup::Button9Click);
    connect(Button12, &QPushButton::clicked, this, &Tfrm_Setup::Button12Click);
    connect(Button13, &QPushButton::clicked, this, &Tfrm_Setup::Button13Click);
    connect(Button10, &QPushButton::clicked, this, &Tfrm_Setup::Button10Click);
    connect(Button11, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
}

// The geometry of the contents is relative to the box, so x alone places a whole group. With a
// width of 194, the group at 4 ends at 198 and leaves 5 pixels before the one at 203. Qt's parent
// ownership frees the widgets; Group only carries the pointers to the constructor.
Tfrm_Setup::Group Tfrm_Setup::makeGroup(QWidget *page, int x, const char *const names[7], const QString &title)
{
    Group g{};
    g.box = new QGroupBox(title, page);
    g.box->setObjectName(QString::fromLatin1(names[0]));
    g.box->setGeometry(x, 4, 194, 297);

    g.list = new QListWidget(g.box);
    g.list->setObjectName(QString::fromLatin1(names[1]));
    g.list->setGeometry(10, 20, 120, 217);
    g.list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Row order is what gets saved, as keys 0, 1, 2 and so on, so sorting would undo 上移 and 下移.
    g.list->setSortingEnabled(false);

    g.edit = new QLineEdit(g.box);
    g.edit->setObjectName(QString::fromLatin1(names[2]));
    g.edit->setGeometry(10, 245, 120, 22);

    g.add = makeButton(g.box, names[3], QStringLiteral("添加"), QRect(136, 244, 50, 25));
    g.up = makeButton(g.box, names[4], QStringLiteral("上移"), QRect(136, 20, 50, 25));
    g.down = makeButton(g.box, names[5], QStringLiteral("下移"), QRect(136, 52, 50, 25));
    g.remove = makeButton(g.box, names[6], QStringLiteral("删除"), QRect(136, 84, 50, 25));
    return g;
}

void Tfrm_Setup::FormCreate()
{
    const IniFile ini(AppPaths::settingsPath());
    // addItems() appends and nothing empties the lists first, so a second call would double them.
    listZW->addItems(OptionLists::load(ini, OptionLists::jobTitles()));
    listDWZZ->addItems(OptionLists::load(ini, OptionLists::unitKinds()));
    listZW->clearSelection();
    listDWZZ->clearSelection();
    Edit1->clear();
    Edit2->clear();
}

void Tfrm_Setup::setVisible(bool visible)
{
    // Tested before the base call, after which isVisible() would already be true. A dialog already
    // on screen stays where it is.
    if (visible && !isVisible())
        centreOverOwner(this);
    QDialog::setVisible(visible);
}

void Tfrm_Setup::Button1Click() { addItem(listZW, Edit1); }
void Tfrm_Setup::Button2Click() { addItem(listDWZZ, Edit2); }
void Tfrm_Setup::Button6Click() { moveUp(listZW); }
void Tfrm_Setup::Button8Click() { moveUp(listDWZZ); }
void Tfrm_Setup::Button7Click() { moveDown(listZW); }
void Tfrm_Setup::Button9Click() { moveDown(listDWZZ); }
void Tfrm_Setup::Button12Click() { removeSelected(listZW); }
void Tfrm_Setup::Button13Click() { removeSelected(listDWZZ); }

void Tfrm_Setup::Button10Click()
{
    IniFile ini(AppPaths::settingsPath());
    // The && skips 单位性质 once 职务 has failed. Both saves use the same ini, which is then asked for
    // the reason.
    const bool saved = OptionLists::save(ini, OptionLists::jobTitles(), itemsOf(listZW))
                       && OptionLists::save(ini, OptionLists::unitKinds(), itemsOf(listDWZZ));
    // Not saved: the dialog says why and stays open with the user's lists.
    if (saved)
        accept();
    else
        SettingsFile::reportWriteFailure(ini);
}
