#pragma once

class IniFile;

// The program's side of the settings file: what the user is told when it cannot be written.
namespace SettingsFile {

// After one use of the file that the user asked for (the settings dialog's 确认): if a write
// of it failed, shows the path and the reason through the application-wide error display
// (once, however many writes failed). True when nothing failed.
bool reportWriteFailure(const IniFile &ini);

// The same after a write the program makes on its own (the unit list's column widths), but
// at most once per run of the program: a file that cannot be written stays so, and closing
// the list again need not say it again.
bool reportBackgroundWriteFailure(const IniFile &ini);

// Tests: a new run of the program, which has told nothing yet.
void forgetToldForTesting();

} // namespace SettingsFile
