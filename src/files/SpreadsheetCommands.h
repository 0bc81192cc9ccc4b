#pragma once

#include "files/CsvFormat.h"

#include <QString>

class QWidget;

// 工具: the unit list to and from spreadsheets.
namespace SpreadsheetCommands {
void exportExcel(QWidget *parent); // 导出到Excel(&X)…
void exportCsv(QWidget *parent);   // 导出到CSV(&C)…
void importCsv(QWidget *parent);   // 从CSV导入单位(&I)…

// Removes the import's safety copies beside the database file that were cut off before they
// were complete (not those a running program is writing); returns how many.
int removeCutOffSafetyCopies(const QString &livePath);

// The CSV export's file types for the save dialog, and the encoding of each (1-based).
const QString &csvFilter();
CsvFormat::Encoding csvEncodingOfType(int filterIndex);
} // namespace SpreadsheetCommands
