#pragma once

#include <QString>

// Where the program finds its files: always from the executable's own location, never
// from the working folder. A program whose folder its user may not write (installed under
// /usr) keeps the user's files in the XDG folders instead.
namespace AppPaths {

// The executable's full path (tests may stand in another one).
QString executablePath();
// The executable's folder with its trailing separator.
QString executableDir();
// True when the executable's folder may not be written and has no database beside it
// (../data/kdx.dat): the database and the settings file then live in the user's XDG data and
// config folders.
bool installed();
// <folder of the executable>/../data/kdx.dat, or $XDG_DATA_HOME/orvane/data/kdx.dat installed.
QString databasePath();
// The executable's path with its extension replaced by ".INI" (added when it has none), or
// $XDG_CONFIG_HOME/orvane/orvane.INI installed.
QString settingsPath();
// The empty database an installed program starts from: <folder of the executable>/../share/orvane/kdx.dat.
QString emptyDatabasePath();

void setExecutablePathForTesting(const QString &path);

} // namespace AppPaths
