#include "platform/db/Statement.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/EngineError.h"

#include <QHash>

#include <sqlite3.h>

Statement::Statement(sqlite3 *db, const QString &sql) : Statement(db, sql.toUtf8()) {}

namespace {

// Prepared statements kept for reuse, per connection and SQL text. Datasets run the same few
// statements over and over (a row's INSERT and re-read, a detail's rows for each master row);
// compiling each anew cost more than running it. Everything runs on the one UI thread.
constexpr int kCachedPerConnection = 64;
QHash<sqlite3 *, QMultiHash<QByteArray, sqlite3_stmt *>> g_cache;

} // namespace

Statement::Statement(sqlite3 *db, const QByteArray &utf8Sql) : m_db(db), m_sql(utf8Sql)
{
    const auto perDb = g_cache.find(db);
    if (perDb != g_cache.end()) {
        const auto hit = perDb->find(utf8Sql);
        if (hit != perDb->end()) {
            m_st = hit.value();
            perDb->erase(hit);
            return;
        }
    }
    const char *tail = nullptr;
    if (sqlite3_prepare_v3(db, utf8Sql.constData(), int(utf8Sql.size()), SQLITE_PREPARE_PERSISTENT, &m_st, &tail) != SQLITE_OK)
        fail();
    if (!m_st)
        throw DataError(QStringLiteral("语句为空。"));
    // Only one statement at a time: text after the first statement is refused rather than
    // silently ignored.
    while (tail && *tail && (*tail == ' ' || *tail == '\n' || *tail == '\r' || *tail == '\t' || *tail == ';'))
        ++tail;
    if (tail && *tail) {
        sqlite3_finalize(m_st);
        m_st = nullptr;
        throw DataError(QStringLiteral("一次只能执行一条语句。"));
    }
}

Statement::~Statement()
{
    if (!m_st)
        return;
    // Reset releases whatever the statement held (its read of the file, its bindings).
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
    auto &perDb = g_cache[m_db];
    if (perDb.size() < kCachedPerConnection)
        perDb.insert(m_sql, m_st);
    else
        sqlite3_finalize(m_st);
}

void Statement::releaseCached(sqlite3 *db)
{
    const auto perDb = g_cache.find(db);
    if (perDb == g_cache.end())
        return;
    for (sqlite3_stmt *st : std::as_const(*perDb))
        sqlite3_finalize(st);
    g_cache.erase(perDb);
}

void Statement::fail() const
{
    throw EngineError::last(m_db, EngineError::actionOf(m_sql));
}

void Statement::bindText(int index, const QString &text)
{
    bindText(index, text.toUtf8());
}

void Statement::bindText(int index, const QByteArray &bytes)
{
    if (sqlite3_bind_text(m_st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail();
}

void Statement::bindInt64(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_st, index, value) != SQLITE_OK)
        fail();
}

void Statement::bindNull(int index)
{
    if (sqlite3_bind_null(m_st, index) != SQLITE_OK)
        fail();
}

bool Statement::step()
{
    if (!m_stepped) {
        m_stepped = true;
        if (!sqlite3_stmt_readonly(m_st)) {
            if (Connection *cn = Connection::owning(m_db))
                cn->checkWriteAllowed();
        }
    }
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail();
}

void Statement::run()
{
    while (step()) {
    }
}

int Statement::changes() const
{
    return sqlite3_changes(m_db);
}
