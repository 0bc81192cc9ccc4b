/*
 * Lays out a 300 by 140 dialog at fixed coordinates: a label, an edit box, a wildcard hint and two
 * buttons that carry the modal results. Label1 gets no text here, and the entered text stays in
 * txtData.
 */
#include "find/Frm_queryinput.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmQuery_Input::TfrmQuery_Input(QWidget *parent) : FormDialog(parent)
{
    setObjectName(QStringLiteral("frmQuery_Input"));
    setWindowTitle(QStringLiteral("查询"));
    SetFormFont(14);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 14, 268, 18);

    txtData = new QLineEdit(this);
    txtData->setObjectName(QStringLiteral("txtData"));
    txtData->setGeometry(16, 38, 268, 24);

    Label2 = new QLabel(QStringLiteral("可以使用\"%\"作为通配符"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    // A copy of the dialog's font, so the smaller size applies to the hint alone.
    QFont hint = font();
    hint.setPixelSize(12);
    Label2->setFont(hint);
    Label2->setGeometry(16, 68, 268, 16);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Button1 = new QPushButton(QStringLiteral("确认"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 100, 75, 26);
    SetModalResult(Button1, mrOk);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // 209 + 75 = 284, the right edge of the edit box (16 + 268), which leaves the same 16 margin
    // on both sides.
    Button2->setGeometry(209, 100, 75, 26);
    SetModalResult(Button2, mrCancel);

    setTabOrder(txtData, Button1);
    setTabOrder(Button1, Button2);
    SetClientSize(300, 140);
}

void TfrmQuery_Input::showEvent(QShowEvent *event)
{
    FormDialog::showEvent(event);
    // Runs at every showing, so a dialog shown again starts in the edit box even if a button had
    // the focus last.
    txtData->setFocus(Qt::OtherFocusReason);
}
