#pragma once

class QWidget;

namespace UnitListCommands {
// The delete command (ToolButton12Click): the current unit of Tab1, after confirmation.
void deleteCurrentUnit(QWidget *parent);
} // namespace UnitListCommands
