#include "find/Frm_queryinput.h"

#include "platform/shell/Fonts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmQuery_Input::TfrmQuery_Input(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmQuery_Input"));
    setWindowTitle(QStringLiteral("查询"));
    QFont f(Fonts::song());
    f.setPixelSize(14);
    setFont(f);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 14, 268, 18);

    txtData = new QLineEdit(this);
    txtData->setObjectName(QStringLiteral("txtData"));
    txtData->setGeometry(16, 38, 268, 24);

    Label2 = new QLabel(QStringLiteral("可以使用\"%\"作为通配符"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont hint = f;
    hint.setPixelSize(12);
    Label2->setFont(hint);
    Label2->setGeometry(16, 68, 268, 16);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Button1 = new QPushButton(QStringLiteral("确认"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 100, 75, 26);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(209, 100, 75, 26);
    // Neither is a default button: Enter must not close the dialog.
    for (QPushButton *b : {Button1, Button2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(Button1, &QPushButton::clicked, this, &TfrmQuery_Input::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmQuery_Input::Button2Click);

    setTabOrder(txtData, Button1);
    setTabOrder(Button1, Button2);
    setFixedSize(300, 140);
}

void TfrmQuery_Input::Button1Click()
{
    done(ResultOk);
}

void TfrmQuery_Input::Button2Click()
{
    done(ResultCancel);
}

// The close box ends up here; Esc never does (see keyPressEvent).
void TfrmQuery_Input::reject()
{
    done(ResultCancel);
}

void TfrmQuery_Input::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TfrmQuery_Input::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    txtData->setFocus(Qt::OtherFocusReason);
}
