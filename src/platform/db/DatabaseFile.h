#pragma once

#include <QString>
#include <QStringList>

// A database file as a file on disk, outside any connection of the program: whether a plain
// copy of it is complete, and the files the engine keeps beside it while it is in use.
namespace DatabaseFile {

// Why a copy of the file alone would not be a whole database: it is no database of our
// engine, or one kept in write-ahead mode (whose changes can lie in a file beside it).
// Empty when it is fine.
QString kindProblem(const QString &path);

// Whether the file's header says it is kept in write-ahead mode.
bool writeAheadMode(const QString &path);

// The write-ahead file or journal beside `path`, if there is one.
QString sideFile(const QString &path);

// For a closed file of our own: opens it once, so that the engine finishes whatever a program
// that ended abruptly left behind (a journal it would roll back is rolled back, one it would
// ignore is removed), and puts a file in write-ahead mode back into rollback mode. Returns what still keeps a copy of the main file from being complete
// (another program is writing to it), or an empty text. Throws DataError when it cannot be
// opened as a database.
QString settle(const QString &path);

// For a file we only read and must not change: the file beside it that the engine would need
// to read it (a write-ahead file, or a journal it would roll back), or an empty text.
QString unfinishedSideFile(const QString &path);

// Makes a new database file at `path` (which must not exist) and runs `script` in it: the
// statements that give it its tables. Throws DataError; a failed file is removed.
void createFromScript(const QString &path, const QString &script);

// Removes the side files of `path`, which belong to a file that is no longer there once
// another one has been put in its place.
void removeSideFiles(const QString &path);

} // namespace DatabaseFile
