#pragma once

#include <QWidget>

// The print preview window: top-level, created hidden at start, kept until the end.
class TfrmReport : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmReport(QWidget *parent = nullptr);
    ~TfrmReport() override;
};

extern TfrmReport *frmReport;
