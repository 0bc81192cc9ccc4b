#pragma once

#include "platform/db/DataError.h"

#include <QString>

#include <functional>

// A team's database on a PostgreSQL server, and database files moved to and from it.
namespace ServerDatabase {

// Told what is being done and how far, for work that takes a while.
using Progress = std::function<void(const QString &table, qint64 done, qint64 total)>;

// Creates the three tables; refuses when any of them is there already. Throws DataError.
void init(const QString &conninfo);
// Adds to a team's database what this program needs beyond what init made before (quick find's
// index) and grants it to the team's group where that group is already there; safe to run
// again. Throws DataError.
void upgrade(const QString &conninfo);
// The index part of upgrade alone, for init. Throws DataError.
void addQuickFindIndex(const QString &conninfo);

// Copies a database file's units, visits and sales into the server's empty tables in one
// transaction, keeping their IDs; the server then hands out IDs past the highest ones.
void load(const QString &conninfo, const QString &file, const Progress &progress = {});

// One consistent snapshot of the server's tables written as a database file that the
// single-user program opens; the file appears whole or not at all. Throws DataError.
void dump(const QString &conninfo, const QString &file, const Progress &progress = {});

// The chosen file cannot be used as it is (not ours, damaged, a text the server cannot hold);
// nothing has been written.
class FileRefused : public DataError
{
public:
    using DataError::DataError;
};

// What a merge added.
struct Added
{
    qint64 units = 0;
    qint64 visits = 0;
    qint64 sales = 0;
    // Visits and sales of the file that belong to none of its units, and so were not merged
    // (DataFileUse::strayDetails); empty when there are none.
    QString leftOut;
};

// Merges a database file into the server's tables by the import's rule (CustomerImport.h),
// in one transaction. Throws FileRefused before anything is written, DataError otherwise; whatever `progress`
// throws ends the merge with nothing written. A colleague's lock is waited for `lockWaitMs` at
// most.
Added merge(const QString &conninfo, const QString &file, const Progress &progress = {}, int lockWaitMs = 10000);

// Replaces every unit, visit and sale on the server with those of a database file, in one
// transaction. What is replaced is first written, from the same snapshot, as a database file
// at `snapshot` (which must not exist yet); it is removed again when nothing was replaced.
// The server then hands out IDs past the file's and past any it handed out before. A file
// that needs an ID counter moved forward is refused, before anything is written, for a role
// that may not move it (a user's; the administrator's may). While a colleague has changes not
// yet confirmed it waits `lockWaitMs` at most, then refuses.
void replace(const QString &conninfo, const QString &file, const QString &snapshot, const Progress &progress = {},
             int lockWaitMs = 10000);

} // namespace ServerDatabase
