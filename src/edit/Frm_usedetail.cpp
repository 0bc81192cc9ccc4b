/*
 * Builds a small modal dialog over the current sales row. Its three controls bind straight to Ds4,
 * so no values are copied in or out and the opener's grid looks at the same row. Whether a change
 * lasts is settled by the opener, not here.
 */
#include "edit/Frm_usedetail.h"

#include "data/Datamodule.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBMemo.h"
#include "platform/Named.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

// Members are initialised in the order the header declares them: GroupBox1 must stay ahead of
// DBMemo1, which takes it as parent.
TfrmUseDetail::TfrmUseDetail(QWidget *parent)
    : FormDialog(parent),
      Label1(named<QLabel>(this, "Label1")),
      Label2(named<QLabel>(this, "Label2")),
      DBEdit1(named<DBEdit>(this, "DBEdit1")),
      DBEdit2(named<DBEdit>(this, "DBEdit2")),
      GroupBox1(named<QGroupBox>(this, "GroupBox1")),
      DBMemo1(named<DBMemo>(GroupBox1, "DBMemo1")),
      Button1(named<QPushButton>(this, "Button1"))
{
    setObjectName(QStringLiteral("frmUseDetail"));
    setWindowTitle(QStringLiteral("销售记录"));
    SetFormFont(14);
    SetClientSize(424, 354);

    Label1->setText(QStringLiteral("产品"));
    Label1->setGeometry(16, 15, 32, 16);
    DBEdit1->setGeometry(52, 12, 170, 22);
    Label2->setText(QStringLiteral("价格"));
    Label2->setGeometry(240, 15, 32, 16);
    DBEdit2->setGeometry(276, 12, 132, 22);
    GroupBox1->setTitle(QStringLiteral("备注"));
    GroupBox1->setGeometry(12, 46, 400, 258);
    DBMemo1->setGeometry(10, 22, 380, 226);
    Button1->setText(QStringLiteral("确认"));
    Button1->setGeometry(174, 316, 75, 25);
    // The button only closes the dialog; there is no save step behind it.
    SetModalResult(Button1, mrOk);

    DBMemo1->SetDataSource(DataMod->Ds4);
    DBMemo1->SetDataField(QStringLiteral("备注"));
    DBEdit1->SetDataSource(DataMod->Ds4);
    DBEdit1->SetDataField(QStringLiteral("产品"));
    DBEdit2->SetDataSource(DataMod->Ds4);
    DBEdit2->SetDataField(QStringLiteral("价格"));

    // Each call continues from the control the last one ended on, giving remark, button, product,
    // price.
    setTabOrder(DBMemo1, Button1);
    setTabOrder(Button1, DBEdit1);
    setTabOrder(DBEdit1, DBEdit2);
    DBMemo1->setFocus(Qt::OtherFocusReason);
}

void showUseDetail(QWidget *parent)
{
    TfrmUseDetail dlg(parent);
    dlg.exec();
}
