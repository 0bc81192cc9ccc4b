#pragma once

#include "platform/report/Report.h"

class ReportDBText;
class ReportLabel;

// The unit list report: Tab1 as the unit list shows it, twenty units to a landscape page,
// numbered 1, 2, 3 ... through the whole report.
class TQRkhlist : public Report
{
    Q_OBJECT
public:
    explicit TQRkhlist(QObject *parent = nullptr);
    ~TQRkhlist() override;

    ReportLabel *xh;          // the serial number
    ReportDBText *QRDBText1;  // 单位名称

public slots:
    void QuickRepBeforePrint();
    void QRDBText1Print(QString &Value);
    void QuickRepPreview();

protected:
    void bindDataSets() override;

private:
    int m_serial = 1;
};

extern TQRkhlist *QRkhlist;
