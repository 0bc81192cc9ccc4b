#pragma once

#include "edit/EditDialog.h"

#include <QList>
#include <QStringList>

class DBComboBox;
class DBEdit;
class DBGrid;
class DataSource;
class Dataset;
class QGroupBox;
class QPushButton;

// The unit fields as the entry dialog and the detail dialog both lay them out: a frame with
// name and kind; address and postcode; province, telephone and fax; three contact rows; bank
// and account; tax number; and below them the 销售记录 group with its grid and two buttons.
// Every field is bound to Ds2, the grid to Ds4. The dialogs add their own items, grid
// columns and tab order.
class UnitFieldsForm : public EditDialog
{
    Q_OBJECT
public:
    // The 34 provinces offered for 省市, in the order the user knows them.
    static QStringList provinces();

    QGroupBox *GroupBox1;
    DBEdit *DBEdit1;  // 单位名称
    DBComboBox *DBComboBox1; // 单位性质
    DBEdit *DBEdit2;  // 地址
    DBEdit *DBEdit3;  // 邮编
    DBComboBox *DBComboBox2; // 省市
    DBEdit *DBEdit5;  // 电话
    DBEdit *DBEdit10; // 传真
    DBEdit *DBEdit4;  // 联系人
    DBEdit *DBEdit6;  // 手机
    DBComboBox *DBComboBox4; // 职务
    DBEdit *DBEdit13; // 联系人1
    DBEdit *DBEdit17; // 手机1
    DBComboBox *DBComboBox5; // 职务1
    DBEdit *DBEdit18; // 联系人2
    DBEdit *DBEdit19; // 手机2
    DBComboBox *DBComboBox6; // 职务2
    DBEdit *DBEdit11; // 开户行
    DBEdit *DBEdit12; // 账号
    DBEdit *DBEdit14; // 税务登记号
    QGroupBox *GroupBox3; // 销售记录
    QPushButton *Button7; // sales 添加
    QPushButton *Button8; // sales 删除

public slots:
    // Sales 删除: the current sales row goes at once; the button goes grey with the last row.
    void Button8Click();

protected:
    // Deletes the current row without asking; disables `button` when no row is left.
    static void deleteCurrentRow(Dataset *ds, QPushButton *button);
    // 确认: the pending rows written and the session committed, the dialog still open. False
    // when that failed: the reason has been shown, or the session is closing the dialog.
    static bool confirmSession(const QList<Dataset *> &pending);

    UnitFieldsForm(QWidget *parent, const QSize &clientSize, const QRect &frameGeometry, const char *salesGridName,
                   DataSource *units, DataSource *sales);

    // Tab and Enter walk these controls in this order; the first one gets the focus.
    void setFocusOrder(const QList<QWidget *> &order);
    // The control of the focus order that holds the focus (or contains the focus widget).
    QWidget *currentControl() const;
    // Moves the focus to the next enabled, visible control of the focus order.
    void focusNextControl();

    DBGrid *m_salesGrid;

private:
    QList<QWidget *> m_focusOrder;
};
