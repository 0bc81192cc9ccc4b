#pragma once

// The print commands: each lays out one report and shows it in the preview window.
namespace PrintCommands {
void printUnitList();    // N27Click, 单位一览表
void printSalesSheets(); // N28Click, 销售记录
void printVisitSheets(); // N29Click, 拜访记录
} // namespace PrintCommands
