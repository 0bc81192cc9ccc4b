#include "edit/Frm_inputdata.h"

#include "data/Datamodule.h"
#include "edit/Frm_usedetail.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/AppPaths.h"
#include "platform/widgets/DBComboBox.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBGrid.h"
#include "settings/OptionLists.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

TfrmInputData::TfrmInputData(QWidget *parent)
    : UnitFieldsForm(parent, QSize(601, 470), QRect(8, 6, 585, 420), "DBGrid1", DataMod->Ds2, DataMod->Ds4)
{
    setObjectName(QStringLiteral("frmInputData"));
    setWindowTitle(QStringLiteral("单位基本信息输入"));
    DBGrid1 = m_salesGrid;

    const Qt::Alignment centred = Qt::AlignCenter;
    DBGrid1->AddColumn(QStringLiteral("产品"), QStringLiteral("产品"), 115, centred);
    DBGrid1->AddColumn(QStringLiteral("价格"), QStringLiteral("价格(元)"), 97, centred, Qt::AlignRight | Qt::AlignVCenter)
        ->SetImeOff(true);
    DBGrid1->AddColumn(QStringLiteral("备注"), QStringLiteral("备注"), 223, centred);

    // 添加 删除 | 上一条 下一条 | 确认 取消
    const int y = 436;
    Button1 = addButton(this, "Button1", QStringLiteral("添加"), QRect(33, y, 75, 26));
    Button2 = addButton(this, "Button2", QStringLiteral("删除"), QRect(116, y, 75, 26));
    Button3 = addButton(this, "Button3", QStringLiteral("上一条"), QRect(221, y, 75, 26));
    Button4 = addButton(this, "Button4", QStringLiteral("下一条"), QRect(304, y, 75, 26));
    Button5 = addButton(this, "Button5", QStringLiteral("确认"), QRect(409, y, 75, 26));
    Button6 = addButton(this, "Button6", QStringLiteral("取消"), QRect(492, y, 75, 26));

    setFocusOrder({Button1,     Button5,     Button2,     Button3,     Button4,     Button6,     DBEdit1,
                   DBComboBox1, DBEdit2,     DBEdit3,     DBComboBox2, DBEdit5,     DBEdit10,    DBEdit4,
                   DBEdit6,     DBComboBox4, DBEdit13,    DBEdit17,    DBComboBox5, DBEdit18,    DBEdit19,
                   DBComboBox6, DBEdit11,    DBEdit12,    DBEdit14,    DBGrid1,     Button7,     Button8});

    connect(Button1, &QPushButton::clicked, this, &TfrmInputData::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmInputData::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmInputData::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TfrmInputData::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TfrmInputData::Button5Click);
    connect(Button6, &QPushButton::clicked, this, [this]() { done(FormDialog::mrCancel); });
    connect(Button7, &QPushButton::clicked, this, &TfrmInputData::Button7Click);
    connect(DBGrid1, &DBGrid::Enter, this, &TfrmInputData::DBGrid1Enter);
    connect(DBGrid1, &DBGrid::DblClick, this, &TfrmInputData::DBGrid1DblClick);

    // Key preview: the dialog sees every key before its controls do.
    qApp->installEventFilter(this);

    FormCreate();
}

void TfrmInputData::FormCreate()
{
    // The unit list's dataset, not Tab2 (still closed): an empty list gets a new row, which
    // the refresh after the dialog settles.
    if (DataMod->Tab1->RecordCount() == 0)
        DataMod->Tab1->Append();

    IniFile ini(AppPaths::settingsPath());
    const QStringList jobs = OptionLists::load(ini, OptionLists::jobTitles());
    for (DBComboBox *box : {DBComboBox4, DBComboBox5, DBComboBox6})
        box->addItems(jobs);
    DBComboBox1->addItems(OptionLists::load(ini, OptionLists::unitKinds()));
}

bool TfrmInputData::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if ((w == this || isAncestorOf(w)) && FormKeyPress(static_cast<QKeyEvent *>(event)))
            return true;
    }
    return UnitFieldsForm::eventFilter(watched, event);
}

bool TfrmInputData::FormKeyPress(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (auto *button = qobject_cast<QAbstractButton *>(currentControl())) {
        // A button takes Enter as a press, outside the guard below like any click.
        button->click();
        return true;
    }
    try {
        focusNextControl();
    } catch (...) {
        // Moving on with Enter never reports anything.
    }
    return true;
}

void TfrmInputData::Button1Click()
{
    DataMod->Tab2->Append();
    Button2->setEnabled(true);
}

void TfrmInputData::Button2Click()
{
    Dataset *tab2 = DataMod->Tab2;
    tab2->Delete();
    if (tab2->Bof() && tab2->Eof())
        Button2->setEnabled(false);
}

namespace {

void setMoveButtons(Dataset *ds, QPushButton *prior, QPushButton *next)
{
    QPushButton *pressed = prior->hasFocus() ? prior : next->hasFocus() ? next : nullptr;
    prior->setEnabled(true);
    next->setEnabled(true);
    // A focused button that goes grey would hand the focus on along the tab order, to 取消
    // after 下一条: the focus goes to the other paging button instead.
    if (ds->Bof() && pressed == prior)
        next->setFocus(Qt::OtherFocusReason);
    if (ds->Eof() && pressed == next)
        prior->setFocus(Qt::OtherFocusReason);
    if (ds->Bof())
        prior->setEnabled(false);
    if (ds->Eof())
        next->setEnabled(false);
}

} // namespace

void TfrmInputData::Button3Click()
{
    DataMod->Tab2->Prior();
    setMoveButtons(DataMod->Tab2, Button3, Button4);
}

void TfrmInputData::Button4Click()
{
    DataMod->Tab2->Next();
    setMoveButtons(DataMod->Tab2, Button3, Button4);
}

void TfrmInputData::Button5Click()
{
    // A change or a commit the database refuses keeps the dialog open with everything typed,
    // so the user can correct it and confirm again, or cancel.
    if (confirmSession({DataMod->Tab2, DataMod->Tab4}))
        done(FormDialog::mrOk);
}

void TfrmInputData::Button7Click()
{
    // The unit is written first: its ID is what links the new sales row to it. Without a
    // unit there is nothing to link a sale to.
    DataMod->Tab2->UpdateBatch();
    if (!DataMod->Tab4->CanAppend())
        return;
    DataMod->Tab4->Append();
    Button8->setEnabled(true);
}

void TfrmInputData::DBGrid1Enter()
{
    try {
        Button7Click();
    } catch (...) {
        // Entering the grid never reports anything; the unit stays as it was.
    }
}

void TfrmInputData::DBGrid1DblClick()
{
    showUseDetail(this);
}
