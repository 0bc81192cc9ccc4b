#pragma once

#include "platform/widgets/FormDialog.h"

class DBComboBox;
class DBEdit;
class DBMemo;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

// The visit record dialog: one row of 拜访记录 (Tab3 through Ds3) with room for its summary.
class TfrmVisitDetail : public FormDialog
{
    Q_OBJECT
public:
    explicit TfrmVisitDetail(QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label2;
    DBEdit *DBEdit1;
    DBComboBox *DBComboBox1;
    QGroupBox *GroupBox1;
    DBMemo *DBMemo1;
    QPushButton *Button1;
};

// Shows the visit record dialog modally on Tab3's current row; the result is not used.
void showVisitDetail(QWidget *parent);
