#include "find/UnitListCommands.h"

namespace UnitListCommands {
void deleteCurrentUnit(QWidget *) {}
} // namespace UnitListCommands
