/*
 * Runs SQLite's quick_check over a database file on a read-only connection of its own and folds
 * the returned rows into one result: a single "ok" leaves the problem empty, anything else becomes
 * its text.
 */
#include "platform/db/PageCheck.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

namespace {

int stopRequested(void *flag)
{
    return static_cast<const std::atomic<bool> *>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

struct Handle
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    ~Handle()
    {
        // The statement goes first: sqlite3_close refuses a connection that still has one open.
        // Both calls accept null, so a failed open or prepare needs no case of its own.
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
};

} // namespace

namespace PageCheck {

Result run(const QString &path, const std::atomic<bool> &stop)
{
    Result out;
    Handle h;
    const QByteArray name = QFile::encodeName(path);
    int rc = sqlite3_open_v2(name.constData(), &h.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_progress_handler(h.db, 10000, stopRequested, const_cast<std::atomic<bool> *>(&stop));
        rc = sqlite3_prepare_v2(h.db, "PRAGMA quick_check", -1, &h.st, nullptr);
    }
    QStringList found;
    // A successful prepare enters with SQLITE_OK; after a failed open or prepare the loop is
    // skipped and rc is told below.
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(h.st);
        if (rc == SQLITE_ROW)
            found.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(h.st, 0))));
    }
    // A stopped check drops the rows found so far, since they cover only part of the file.
    if (rc == SQLITE_INTERRUPT || stop.load())
        return out;
    out.finished = true;
    if (rc != SQLITE_DONE)
        out.problem = h.db ? QString::fromUtf8(sqlite3_errmsg(h.db)) : QString::fromUtf8(sqlite3_errstr(rc));
    else if (found.isEmpty())
        out.problem = QStringLiteral("检查没有结果");
    else if (found != QStringList{QStringLiteral("ok")})
        out.problem = found.join(QStringLiteral("; ")).left(500);
    return out;
}

} // namespace PageCheck
