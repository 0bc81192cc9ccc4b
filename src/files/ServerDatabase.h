#pragma once

#include <QString>

#include <functional>

// A team's database on a PostgreSQL server, and database files moved to and from it.
namespace ServerDatabase {

// Told what is being done and how far, for work that takes a while.
using Progress = std::function<void(const QString &table, qint64 done, qint64 total)>;

// Creates the three tables; refuses when any of them is there already. Throws DataError.
void init(const QString &conninfo);

// Copies a database file's units, visits and sales into the server's empty tables in one
// transaction, keeping their IDs; the server then hands out IDs past the highest ones.
void load(const QString &conninfo, const QString &file, const Progress &progress = {});

// One consistent snapshot of the server's tables written as a database file that the
// single-user program opens; the file appears whole or not at all. Throws DataError.
void dump(const QString &conninfo, const QString &file, const Progress &progress = {});

} // namespace ServerDatabase
