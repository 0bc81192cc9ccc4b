#pragma once

#include <QWidget>

class QFrame;
class QToolButton;
class ReportPreview;

// The print preview window: top-level, created hidden at start, kept until the end. It shows
// the pages of the report attached last; closing only hides it.
class TfrmReport : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmReport(QWidget *parent = nullptr);
    ~TfrmReport() override;

    QFrame *CoolBar1;
    QToolButton *SpeedButton1; // 放大
    QToolButton *SpeedButton2; // 缩小
    QToolButton *SpeedButton4; // 上一页
    QToolButton *SpeedButton3; // 下一页
    QToolButton *SpeedButton7; // 打印设置
    QToolButton *SpeedButton6; // 打印
    QToolButton *SpeedButton5; // 关闭
    ReportPreview *QRPreview1;

public slots:
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void SpeedButton7Click();
};

extern TfrmReport *frmReport;
