/*
 * Builds a small modal dialog over the current visit row, with room for its summary. The date,
 * grade and summary controls bind straight to Ds3, the source of the opener's visit grid, so edits
 * go to the shared row and nothing is handed back on closing.
 */
#include "edit/Frm_visitdetail.h"

#include "data/Datamodule.h"
#include "platform/widgets/DBComboBox.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBMemo.h"
#include "platform/Named.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

// GroupBox1 must stay declared before DBMemo1 in the header, since that order decides which exists
// first and the memo is created inside the box.
TfrmVisitDetail::TfrmVisitDetail(QWidget *parent)
    : FormDialog(parent),
      Label1(named<QLabel>(this, "Label1")),
      Label2(named<QLabel>(this, "Label2")),
      DBEdit1(named<DBEdit>(this, "DBEdit1")),
      DBComboBox1(named<DBComboBox>(this, "DBComboBox1")),
      GroupBox1(named<QGroupBox>(this, "GroupBox1")),
      DBMemo1(named<DBMemo>(GroupBox1, "DBMemo1")),
      Button1(named<QPushButton>(this, "Button1"))
{
    setObjectName(QStringLiteral("frmVisitDetail"));
    setWindowTitle(QStringLiteral("拜访记录"));
    SetFormFont(16);
    SetClientSize(419, 358);

    Label1->setText(QStringLiteral("日期"));
    Label1->setGeometry(16, 16, 36, 18);
    DBEdit1->setGeometry(56, 12, 150, 24);
    Label2->setText(QStringLiteral("评定"));
    Label2->setGeometry(226, 16, 36, 18);
    DBComboBox1->setGeometry(266, 12, 137, 24);
    // The same four grades as in the 评定 column of TfrmVisit's grid; a change to one list belongs
    // in both.
    DBComboBox1->addItems({QStringLiteral("很好"), QStringLiteral("好"), QStringLiteral("一般"), QStringLiteral("差")});
    GroupBox1->setTitle(QStringLiteral("小结"));
    GroupBox1->setGeometry(12, 48, 395, 258);
    DBMemo1->setGeometry(10, 24, 375, 224);
    Button1->setText(QStringLiteral("确认"));
    Button1->setGeometry(172, 318, 75, 27);
    SetModalResult(Button1, mrOk);

    DBMemo1->SetDataSource(DataMod->Ds3);
    DBMemo1->SetDataField(QStringLiteral("拜访小结"));
    DBEdit1->SetDataSource(DataMod->Ds3);
    DBEdit1->SetDataField(QStringLiteral("日期"));
    DBComboBox1->SetDataSource(DataMod->Ds3);
    DBComboBox1->SetDataField(QStringLiteral("评定"));

    // Tab runs from the summary to the button, then to date and grade.
    setTabOrder(DBMemo1, Button1);
    setTabOrder(Button1, DBEdit1);
    setTabOrder(DBEdit1, DBComboBox1);
    DBMemo1->setFocus(Qt::OtherFocusReason);
}

void showVisitDetail(QWidget *parent)
{
    TfrmVisitDetail dlg(parent);
    // The result is dropped, so closing the window by other means counts the same as 确认 here.
    dlg.exec();
}
