// What the file engine needs beyond opening, closing and transactions: a rollback that is over
// when it returns, and a file that became writable again written without a restart.

#include "platform/db/Connection.h"

#include "platform/db/Statement.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <fcntl.h>
#include <unistd.h>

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

// A file that was read-only when it was opened stays so for the engine, whose descriptor was
// opened for reading only, however its rights change. Before a write transaction, if the file
// has become writable meanwhile (and its folder takes the journal), the file is opened again,
// so the user's next 确认 is written without a restart. Datasets keep their rows: they hold
// no statement between calls.
void Connection::reopenIfWritableAgain()
{
    if (!m_db || m_pg || m_readOnly || m_inTransaction || sqlite3_db_readonly(m_db, "main") != 1)
        return;
    const QString path = DataSourcePath();
    // As the engine's open would be judged: by the effective user.
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0
        || ::faccessat(AT_FDCWD, QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK, AT_EACCESS) != 0)
        return; // still read-only: the write's own error says so
    Statement::releaseCached(m_db);
    if (sqlite3_next_stmt(m_db, nullptr))
        return; // a read is still going on this handle
    releaseFile();
    Open();
}
