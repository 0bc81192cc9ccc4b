#include "files/FileCommands.h"

#include "platform/shell/FileDialog.h"

namespace FileCommands {
void backup(FileDialog &) {}
void restore(FileDialog &) {}
void exportData(FileDialog &) {}
void importData(FileDialog &) {}
} // namespace FileCommands
