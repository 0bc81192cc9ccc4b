#pragma once

#include <QString>

// Where the program finds its files: always from the executable's own location, never
// from the working folder.
namespace AppPaths {

// The executable's full path (tests may stand in another one).
QString executablePath();
// The executable's folder with its trailing separator.
QString executableDir();
// <folder of the executable>/../data/kdx.dat
QString databasePath();
// The executable's path with its extension replaced by ".INI" (added when it has none).
QString settingsPath();

void setExecutablePathForTesting(const QString &path);

} // namespace AppPaths
