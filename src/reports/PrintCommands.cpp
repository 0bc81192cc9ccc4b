#include "reports/PrintCommands.h"

namespace PrintCommands {
void printUnitList() {}
void printSalesSheets() {}
void printVisitSheets() {}
} // namespace PrintCommands
