#pragma once

class QWidget;

// 工具: the unit list to and from spreadsheets.
namespace SpreadsheetCommands {
void exportExcel(QWidget *parent); // 导出到Excel(&X)…
void exportCsv(QWidget *parent);   // 导出到CSV(&C)…
void importCsv(QWidget *parent);   // 从CSV导入单位(&I)…
} // namespace SpreadsheetCommands
