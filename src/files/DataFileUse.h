#pragma once

#include <QString>

class Connection;

// What a database of ours must hold, beyond its tables' shape, for the program to go on
// adding to it and showing all of it. Each returns an empty text when the file passes, else
// its first problem, in words for the user.
namespace DataFileUse {

// IDs a new row can still get: the engine's key counters (sqlite_sequence, one row per
// table) and the highest IDs all leave room for many more rows. Past the last ID every add
// fails, and the engine calls it a full disk.
QString keysProblem(Connection &file);

// Visits and sales whose 单位ID is not the ID of one of the file's units (a BLOB, a text, a
// unit gone): no unit shows them, the import has nowhere to put them.
QString strayDetails(Connection &file);

} // namespace DataFileUse
