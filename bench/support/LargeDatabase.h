#pragma once

#include <QString>

// Makes a database of `units` units with `visitsPer` visits and `salesPer` sales each (made
// from the schema, filled set-wise), for benchmarks. Names are "单位<n>" with n from 1;
// provinces cycle through a few names; contacts "联系人<n>"; products "产品<n % 1000>".
// Reuses an existing file of the same name and size if it is there.
namespace LargeDatabase {
QString make(const QString &path, int units, int visitsPer, int salesPer);
// Peak resident memory of this process so far, in MiB.
double peakRssMiB();
// Current resident memory, in MiB.
double rssMiB();
// Wall-clock seconds of one shell command (e.g. the sqlite3 CLI on the same file).
double timeCommand(const QString &command);
} // namespace LargeDatabase
