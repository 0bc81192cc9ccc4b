#pragma once

#include <QString>

// Large database files for the file-command benchmarks, written straight through SQLite.
namespace FilesBenchData {

// A new file of our schema at `path` holding units "单位<n>" for n in [from, to), each with
// `visits` visits and `sales` sales (the same ones for the same n in every file).
void makeUnits(const QString &path, int from, int to, int visits, int sales);

// Rows of a table, counted straight through SQLite.
long long count(const QString &path, const char *table);

} // namespace FilesBenchData
