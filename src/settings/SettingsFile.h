#pragma once

class IniFile;

// The program's side of the settings file: what the user is told when it cannot be written.
namespace SettingsFile {

// After one use of the file: if a write of it failed, shows the path and the reason through
// the application-wide error display (once, however many writes failed). True when nothing
// failed.
bool reportWriteFailure(const IniFile &ini);

} // namespace SettingsFile
