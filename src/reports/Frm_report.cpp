#include "reports/Frm_report.h"

TfrmReport *frmReport = nullptr;

TfrmReport::TfrmReport(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmReport"));
    setWindowTitle(QStringLiteral("打印预览"));
    frmReport = this;
}

TfrmReport::~TfrmReport()
{
    if (frmReport == this)
        frmReport = nullptr;
}
