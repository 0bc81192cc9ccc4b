#pragma once

#include <QString>

#include <optional>

// The opening protocol of the unit detail dialog: Tab2 to Tab4 opened, Tab2 moved to the
// first unit of that name (or the last unit), the dialog shown inside one transaction that
// 确认 commits and anything else rolls back, the datasets closed again.
// A caller that knows which unit was chosen (its ID) passes it too: two units may share a
// name, and the one chosen is the one opened; the name finds the unit only when that unit
// is gone.
void openUnitDetail(const QString &unitName, std::optional<qint64> unitKey = std::nullopt);
