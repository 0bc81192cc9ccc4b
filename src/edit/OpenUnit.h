#pragma once

#include <QString>

// The opening protocol of the unit detail dialog: Tab2 to Tab4 opened, Tab2 moved to the
// first unit of that name (or the last unit), the dialog shown inside one transaction that
// its 确认 commits and anything else rolls back, the datasets closed again.
// False when it ended in an error that has been shown (the dialog never came, or the engine
// ended its transaction): nothing was changed, and the caller's list need not be read again.
bool openUnitDetail(const QString &unitName);

class Dataset;
// Moves to the first unit of that name in table order, else to the last unit. Bound controls
// and the detail datasets hear of the move once, at the end, not at every row passed.
void moveToUnit(Dataset *units, const QString &name);
