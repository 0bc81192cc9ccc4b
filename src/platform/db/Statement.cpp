#include "platform/db/Statement.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/EngineError.h"
#include "platform/db/StoredText.h"

#include <QHash>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// Prepared statements kept for reuse, per connection and SQL text. Datasets run the same few
// statements over and over (a row's INSERT and re-read, a detail's rows for each master row);
// compiling each anew cost more than running it. Everything runs on the one UI thread.
constexpr int kCachedPerConnection = 64;
QHash<sqlite3 *, QMultiHash<QByteArray, sqlite3_stmt *>> g_cache;

} // namespace

Statement::Statement(Connection &cn, const QString &sql) : m_sql(sql.toUtf8())
{
    if (cn.OnServer()) {
        cn.requireConnected(EngineError::actionOf(m_sql));
        m_server = &cn;
        return;
    }
    m_db = cn.requireHandle(EngineError::actionOf(m_sql));
    prepareSqlite();
}

Statement::Statement(sqlite3 *db, const QString &sql) : Statement(db, sql.toUtf8()) {}

Statement::Statement(sqlite3 *db, const QByteArray &utf8Sql) : m_db(db), m_sql(utf8Sql)
{
    prepareSqlite();
}

void Statement::prepareSqlite()
{
    const auto perDb = g_cache.find(m_db);
    if (perDb != g_cache.end()) {
        const auto hit = perDb->find(m_sql);
        if (hit != perDb->end()) {
            m_st = hit.value();
            perDb->erase(hit);
            return;
        }
    }
    const char *tail = nullptr;
    if (sqlite3_prepare_v3(m_db, m_sql.constData(), int(m_sql.size()), SQLITE_PREPARE_PERSISTENT, &m_st, &tail) != SQLITE_OK)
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

QByteArray Statement::serverSql(const QByteArray &sql)
{
    QByteArray out;
    out.reserve(sql.size() + 8);
    int highest = 0;
    char quote = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const char c = sql.at(i);
        if (quote) {
            out.append(c);
            if (c == quote)
                quote = 0; // a doubled quote closes and reopens: the same text
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out.append(c);
            continue;
        }
        if (c != '?') {
            out.append(c);
            continue;
        }
        int n = 0;
        qsizetype j = i + 1;
        while (j < sql.size() && sql.at(j) >= '0' && sql.at(j) <= '9')
            n = n * 10 + (sql.at(j++) - '0');
        if (j == i + 1)
            n = highest + 1;
        highest = std::max(highest, n);
        out.append('$').append(QByteArray::number(n));
        i = j - 1;
    }
    return out;
}

void Statement::fail() const
{
    throw EngineError::last(m_db, EngineError::actionOf(m_sql));
}

void Statement::bindText(int index, const QString &text)
{
    bindText(index, text.toUtf8());
}

namespace {

void putParam(std::vector<std::optional<QByteArray>> &params, int index, std::optional<QByteArray> value)
{
    if (index < 1)
        return;
    if (params.size() < size_t(index))
        params.resize(size_t(index));
    params[size_t(index - 1)] = std::move(value);
}

} // namespace

void Statement::bindText(int index, const QByteArray &bytes)
{
    if (m_server) {
        putParam(m_params, index, bytes);
        return;
    }
    if (sqlite3_bind_text(m_st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail();
}

void Statement::bindInt64(int index, qint64 value)
{
    if (m_server) {
        putParam(m_params, index, QByteArray::number(value));
        return;
    }
    if (sqlite3_bind_int64(m_st, index, value) != SQLITE_OK)
        fail();
}

void Statement::bindNull(int index)
{
    if (m_server) {
        putParam(m_params, index, std::nullopt);
        return;
    }
    if (sqlite3_bind_null(m_st, index) != SQLITE_OK)
        fail();
}

bool Statement::step()
{
    if (m_server)
        return stepServer();
    if (!m_stepped) {
        m_stepped = true;
        if (!sqlite3_stmt_readonly(m_st)) {
            if (Connection *cn = Connection::owning(m_db)) {
                cn->checkWriteAllowed();
                cn->countWrite();
            }
        }
    }
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail();
}

bool Statement::stepServer()
{
    if (!m_stepped) {
        m_stepped = true;
        m_result = m_server->serverRun(serverSql(m_sql), m_params);
        const char *tuples = PQcmdTuples(m_result.get());
        m_changes = (tuples && *tuples) ? atoi(tuples) : 0;
        m_row = -1;
        // Counted as on a file, so that what was read apart from this connection is known stale.
        const QByteArray status(PQcmdStatus(m_result.get()));
        if (status.startsWith("INSERT") || status.startsWith("UPDATE") || status.startsWith("DELETE"))
            m_server->countWrite();
    }
    if (m_row + 1 >= PQntuples(m_result.get()))
        return false;
    ++m_row;
    return true;
}

void Statement::reset()
{
    if (m_st) {
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }
    m_stepped = false;
    m_result.reset();
    m_row = -1;
    m_params.clear();
}

void Statement::run()
{
    while (step()) {
    }
}

int Statement::changes() const
{
    return m_server ? m_changes : sqlite3_changes(m_db);
}

int Statement::columnCount() const
{
    if (m_server) {
        // Columns are known once the statement has run (a server runs it at its first step).
        if (!m_stepped) {
            auto *self = const_cast<Statement *>(this);
            self->step();
            self->m_row = -1;
        }
        return PQnfields(m_result.get());
    }
    return sqlite3_column_count(m_st);
}

QString Statement::columnName(int column) const
{
    if (m_server) {
        columnCount();
        return m_server->spelled(QString::fromUtf8(PQfname(m_result.get(), column)));
    }
    return QString::fromUtf8(sqlite3_column_name(m_st, column));
}

const char *Statement::columnText(int column, int *len) const
{
    if (m_server) {
        if (PQgetisnull(m_result.get(), m_row, column)) {
            *len = -1;
            return nullptr;
        }
        *len = PQgetlength(m_result.get(), m_row, column);
        return PQgetvalue(m_result.get(), m_row, column);
    }
    // A NULL value has no text (every other value converts to one).
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_st, column));
    *len = text ? sqlite3_column_bytes(m_st, column) : -1;
    return text;
}

QString Statement::columnString(int column) const
{
    int len = 0;
    const char *text = columnText(column, &len);
    return text ? storedText(QByteArrayView(text, len)) : QString();
}

qint64 Statement::columnInt64(int column) const
{
    if (m_server)
        return QByteArray::fromRawData(PQgetvalue(m_result.get(), m_row, column),
                                       PQgetlength(m_result.get(), m_row, column)).toLongLong();
    return sqlite3_column_int64(m_st, column);
}

bool Statement::columnIsNull(int column) const
{
    if (m_server)
        return PQgetisnull(m_result.get(), m_row, column);
    return sqlite3_column_type(m_st, column) == SQLITE_NULL;
}
