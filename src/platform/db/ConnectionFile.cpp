// What the file engine needs beyond opening, closing and transactions: a rollback that is over
// when it returns.

#include "platform/db/Connection.h"

#include <sqlite3.h>

// A write that failed on a full or failing disk leaves the engine in its error state: it has
// given the transaction up, but puts the old pages back from the journal only when the file is
// next read. Read it now, so that when the rollback returns the file holds its old bytes and
// the journal is gone; whatever is told next is then true. A read that fails here leaves the
// journal for the next one, which the engine will not skip.
void Connection::settleAfterRollback()
{
    if (!m_db || !sqlite3_get_autocommit(m_db))
        return;
    sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
}
