#pragma once

#include <QString>

struct sqlite3;

// Checks that a file from elsewhere is a database of this program before it is used.
// Each returns an empty text when the file passes, else the reason it does not.
namespace DataFileCheck {

// A first look at the header: an SQLite file in rollback-journal mode (a file in WAL mode
// would need its -wal file beside it, and any copy of it could be incomplete).
QString headerProblem(const QString &path);

// For a restore: the file opens read-only as a database in rollback-journal mode, has the
// three tables with our columns (names and order of schema.sql) and passes integrity_check.
QString forRestore(const QString &path);

// For an import, on the open read-only connection: quick_check passes, and the three tables
// are tables (not views) with the column counts the import copies by position and the
// columns it finds by name.
QString forImport(sqlite3 *db);

// A -journal or -wal file beside `dbPath`: a copy of the main file alone would then be
// incomplete. Returns the first one found, or an empty text.
QString pendingJournal(const QString &dbPath);

// Removes the -journal, -wal and -shm files of `dbPath`, which belong to a file that is no
// longer there once another one has been put in its place.
void removeSideFiles(const QString &dbPath);

} // namespace DataFileCheck
