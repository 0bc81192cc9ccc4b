#pragma once

#include "files/CsvImport.h"
#include "platform/widgets/FormDialog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// What an import from CSV will do, before anything is written: how the file was read, which
// header fills which column, the first rows as they will be stored, and the counts.
class TfrmCsvImport : public FormDialog
{
    Q_OBJECT
public:
    TfrmCsvImport(const QString &fileName, const CsvImport::Plan &plan, QWidget *parent = nullptr);

    static constexpr int PreviewRows = CsvImport::Plan::PreviewRows;

    QLabel *lblFile;
    QLabel *lblFormat;
    QLabel *lblMapping;
    QLabel *lblIgnored;
    QTableWidget *grdPreview;
    QLabel *lblCounts;
    QPlainTextEdit *memRejected;
    QPushButton *btnImport;
    QPushButton *btnCancel;

    // The fate of a row as the preview shows it.
    static QString fateText(const CsvImport::PlannedRow &row);
};
