#pragma once

#include <QString>

#include <optional>

// The opening protocol of the unit detail dialog: Tab2 to Tab4 opened, Tab2 moved to the
// first unit of that name (or the last unit), the dialog shown inside one transaction that
// its 确认 commits and anything else rolls back, the datasets closed again.
// A caller that knows which unit was chosen (its ID) passes it too: two units may share a
// name, and the one chosen is the one opened. When that unit is gone (a colleague deleted it
// after the caller's list was read), no dialog comes: the user is told, and the caller's list
// is to be read again.
// False when it ended in an error that has been shown (the dialog never came, or the engine
// ended its transaction): nothing was changed, and the caller's list need not be read again.
bool openUnitDetail(const QString &unitName, std::optional<qint64> unitKey = std::nullopt);

class Dataset;
// With a key: moves to the unit with that key, or returns false (and stays) when there is
// none. Without: moves to the first unit of that name in table order, else to the last unit.
// Bound controls and the detail datasets hear of the move once, at the end, not at every row
// passed.
bool moveToUnit(Dataset *units, const QString &name, std::optional<qint64> key = std::nullopt);
