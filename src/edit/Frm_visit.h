#pragma once

#include "edit/UnitFieldsForm.h"

class QToolButton;

// 单位详细信息: one unit with its sales on the unit page and its visits on a page that
// slides in over it. Works on Tab2 to Tab4 inside the transaction of the opening protocol.
class TfrmVisit : public UnitFieldsForm
{
    Q_OBJECT
public:
    explicit TfrmVisit(QWidget *parent = nullptr);

    QPushButton *Button5; // 确认
    QPushButton *Button6; // 取消
    QGroupBox *GroupBox2; // the visit page
    QPushButton *Button1; // visit 添加
    QPushButton *Button2; // visit 删除
    DBGrid *DBGrid1;      // visits
    DBGrid *DBGrid2;      // sales
    QToolButton *SpeedButton1; // slides the visit page in
    QToolButton *SpeedButton2; // slides it out

    // Where the visit page comes to rest when in, and where it hides when out.
    static constexpr int pageInLeft = 16;
    static constexpr int pageOutLeft = 604;

public slots:
    void FormCreate();
    void Button5Click();
    void Button6Click();
    void Button1Click();
    void Button2Click();
    void Button7Click();
    void DBGrid1DblClick();
    void DBGrid2DblClick();
    void SpeedButton1Click();
    void SpeedButton2Click();

private:
    void movePage(int left);
};
