#pragma once

#include "platform/widgets/FormDialog.h"

class DBEdit;
class DBMemo;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

// The sale record dialog: one row of 销售记录 (Tab4 through Ds4) with room for its remark.
// It edits the row that is current in the opener's grid; the opener's transaction decides
// whether the change is kept.
class TfrmUseDetail : public FormDialog
{
    Q_OBJECT
public:
    explicit TfrmUseDetail(QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label2;
    DBEdit *DBEdit1;
    DBEdit *DBEdit2;
    QGroupBox *GroupBox1;
    DBMemo *DBMemo1;
    QPushButton *Button1;
};

// Shows the sale record dialog modally on Tab4's current row; the result is not used.
void showUseDetail(QWidget *parent);
