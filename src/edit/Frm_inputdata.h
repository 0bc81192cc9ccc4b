#pragma once

#include "edit/UnitFieldsForm.h"

class QKeyEvent;

// 单位基本信息输入: pages through the unit table, adds and deletes units and enters their
// sales. Works on Tab2 and Tab4 inside the transaction of the entry command.
class TfrmInputData : public UnitFieldsForm
{
    Q_OBJECT
public:
    explicit TfrmInputData(QWidget *parent = nullptr);

    QPushButton *Button1; // 添加
    QPushButton *Button2; // 删除
    QPushButton *Button3; // 上一条
    QPushButton *Button4; // 下一条
    QPushButton *Button5; // 确认
    QPushButton *Button6; // 取消
    DBGrid *DBGrid1;      // sales

public slots:
    void FormCreate();
    // Enter moves on to the next control (on a button it presses it); true when it took the key.
    bool FormKeyPress(QKeyEvent *event);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button7Click();
    void DBGrid1Enter();
    void DBGrid1DblClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
