#include "platform/db/SqliteEngine.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/EngineError.h"
#include "platform/db/Filter.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

#include <mutex>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Before the engine's first use: without its count of memory in use, which takes one lock of
// the whole process for every allocation, connections on several threads work side by side.
const int g_noMemoryCount = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// An argument's text, NULL as empty, without a copy.
QByteArray argText(sqlite3_value *v)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return QByteArray::fromRawData(p ? p : "", p ? sqlite3_value_bytes(v) : 0);
}

// filter_like(value, pattern): the dataset filter's own like, so that a statement matches
// exactly as the list's filter does (NULL counts as an empty text, as it does there). Unlike
// the engine's LIKE it has no limit on the pattern's length.
void filterLike(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_result_int(ctx, Filter::likeMatch(argText(argv[1]), argText(argv[0])) ? 1 : 0);
}

// filter_equal(value, text): the filter's `=`, Latin letters without case.
void filterEqual(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_result_int(ctx, Filter::equalFold(argText(argv[1]), argText(argv[0])) ? 1 : 0);
}

// The open connections by their engine handle, so that a failure found anywhere in the data
// layer reaches the connection it happened on.
QHash<sqlite3 *, Connection *> g_open;

// Prepared statements kept for reuse, per handle and SQL text. Datasets run the same few
// statements over and over (a row's INSERT and re-read, a detail's rows for each master row);
// compiling each anew cost more than running it.
constexpr int kCachedPerConnection = 64;
QHash<sqlite3 *, QMultiHash<QByteArray, sqlite3_stmt *>> g_cache;

// The two above are shared by every thread that has connections of its own (background work
// on files: each connection is used by one thread at a time).
std::mutex g_tables;

} // namespace

// ---- statements ----------------------------------------------------------------------------

SqliteStatement::SqliteStatement(sqlite3 *db, const QByteArray &sql) : m_db(db), m_sql(sql)
{
    {
        const std::lock_guard<std::mutex> lock(g_tables);
        const auto perDb = g_cache.find(m_db);
        if (perDb != g_cache.end()) {
            const auto hit = perDb->find(m_sql);
            if (hit != perDb->end()) {
                m_st = hit.value();
                perDb->erase(hit);
                return;
            }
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

SqliteStatement::SqliteStatement(sqlite3 *db, const QByteArray &sql, Detached) : m_db(db), m_sql(sql), m_detached(true)
{
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_st, nullptr) != SQLITE_OK || !m_st)
        fail();
}

SqliteStatement::~SqliteStatement()
{
    if (!m_st)
        return;
    if (m_detached) {
        sqlite3_finalize(m_st);
        return;
    }
    // Reset releases whatever the statement held (its read of the file, its bindings).
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
    {
        const std::lock_guard<std::mutex> lock(g_tables);
        // Kept only while its connection is open: one closed before it would otherwise stay
        // open behind it, file and all.
        if (g_open.contains(m_db)) {
            auto &perDb = g_cache[m_db];
            if (perDb.size() < kCachedPerConnection) {
                perDb.insert(m_sql, m_st);
                return;
            }
        }
    }
    sqlite3_finalize(m_st);
}

void SqliteStatement::releaseCached(sqlite3 *db)
{
    QMultiHash<QByteArray, sqlite3_stmt *> kept;
    {
        const std::lock_guard<std::mutex> lock(g_tables);
        kept = g_cache.take(db);
    }
    for (sqlite3_stmt *st : std::as_const(kept))
        sqlite3_finalize(st);
}

void SqliteStatement::fail() const
{
    // A worker's handle belongs to no connection, and its failure is only a reason to read
    // the usual way.
    if (m_detached) {
        const int code = sqlite3_extended_errcode(m_db);
        throw DataError(EngineError::kindOf(code), EngineError::actionOf(m_sql), QString::fromUtf8(sqlite3_errmsg(m_db)), code);
    }
    throw EngineError::last(m_db, EngineError::actionOf(m_sql));
}

void SqliteStatement::bindText(int index, const QByteArray &bytes)
{
    if (sqlite3_bind_text(m_st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail();
}

void SqliteStatement::bindInt64(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_st, index, value) != SQLITE_OK)
        fail();
}

void SqliteStatement::bindNull(int index)
{
    if (sqlite3_bind_null(m_st, index) != SQLITE_OK)
        fail();
}

bool SqliteStatement::step()
{
    if (!m_stepped) {
        m_stepped = true;
        if (!m_detached && !sqlite3_stmt_readonly(m_st)) {
            if (Connection *cn = SqliteEngine::owning(m_db)) {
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

void SqliteStatement::reset()
{
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
    m_stepped = false;
}

int SqliteStatement::changes() const
{
    return sqlite3_changes(m_db);
}

std::optional<qint64> SqliteStatement::insertedKey()
{
    while (step()) {
    }
    // The engine keeps the new row's key on the connection.
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteStatement::columnCount()
{
    return sqlite3_column_count(m_st);
}

QString SqliteStatement::columnName(int column)
{
    return QString::fromUtf8(sqlite3_column_name(m_st, column));
}

const char *SqliteStatement::columnText(int column, int *len) const
{
    // A NULL value has no text (every other value converts to one).
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_st, column));
    *len = text ? sqlite3_column_bytes(m_st, column) : -1;
    return text;
}

qint64 SqliteStatement::columnInt64(int column) const
{
    return sqlite3_column_int64(m_st, column);
}

bool SqliteStatement::columnIsNull(int column) const
{
    return sqlite3_column_type(m_st, column) == SQLITE_NULL;
}

// ---- a worker's reads ----------------------------------------------------------------------

class SqliteReader final : public EngineReader
{
public:
    explicit SqliteReader(sqlite3 *db) : m_db(db) {}
    ~SqliteReader() override { sqlite3_close_v2(m_db); }
    std::unique_ptr<EngineStatement> prepare(const QByteArray &sql) override
    {
        return std::unique_ptr<EngineStatement>(new SqliteStatement(m_db, sql, SqliteStatement::Detached{}));
    }
    void interrupt() override { sqlite3_interrupt(m_db); }

private:
    sqlite3 *m_db;
};

// ---- the engine ----------------------------------------------------------------------------

SqliteEngine::SqliteEngine(Connection &cn) : m_cn(cn) {}

SqliteEngine::~SqliteEngine()
{
    if (m_db)
        close(false);
}

Connection *SqliteEngine::owning(sqlite3 *db)
{
    const std::lock_guard<std::mutex> lock(g_tables);
    return db ? g_open.value(db) : nullptr;
}

void SqliteEngine::open()
{
    const QString path = m_cn.DataSourcePath();
    if (path.isEmpty())
        throw DataError(QStringLiteral("连接字符串没有指定数据文件 (Data Source)。"));
    const QString shown = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo(path).isFile())
        throw DataError(QStringLiteral("找不到数据库文件“%1”。").arg(shown));

    const bool readOnly = m_cn.ReadOnly();
    // A file from elsewhere is only read, and its folder stays as it was: the engine would
    // make its shared-memory file beside a write-ahead file, and read from its -wal.
    QString query = readOnly ? QStringLiteral("mode=ro") : QStringLiteral("mode=rw");
    if (readOnly) {
        if (const QString side = DatabaseFile::sideFile(path); side.endsWith(QLatin1String("-wal")))
            throw DataError(QStringLiteral("文件“%1”旁有未处理完的日志文件“%2”，它的内容可能不完整。").arg(shown, side));
        // Without a -wal every change is in the main file, which is then read as it is.
        if (DatabaseFile::writeAheadMode(path))
            query += QStringLiteral("&immutable=1");
    }
    // The URI form lets us say mode=rw (or ro): SQLite then never creates a missing file.
    QUrl url = QUrl::fromLocalFile(shown);
    url.setQuery(query);
    const QByteArray name = url.toString(QUrl::FullyEncoded).toUtf8();
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
        | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const QString action = QStringLiteral("打开数据库文件“%1”").arg(shown);
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString words = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DataError(EngineError::kindOf(rc), action, words, rc);
    }
    // Statements answer with the engine's extended codes.
    sqlite3_extended_result_codes(db, 1);
    // Our own wait for another program's lock.
    sqlite3_busy_handler(db, &SqliteEngine::busyHandler, this);

    sqlite3_create_function_v2(db, "filter_like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, filterLike, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "filter_equal", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, filterEqual, nullptr, nullptr, nullptr);
    if (readOnly) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    } else {
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    }
    // Reading the schema is what tells a database from any other file.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db);
        const QString words = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        throw DataError(EngineError::kindOf(code), action, words, code);
    }
    m_db = db;
    const std::lock_guard<std::mutex> lock(g_tables);
    g_open.insert(db, &m_cn);
}

void SqliteEngine::close(bool inTransaction)
{
    if (!m_db)
        return;
    // An open transaction is never left behind a closed connection.
    if (inTransaction && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    {
        const std::lock_guard<std::mutex> lock(g_tables);
        g_open.remove(m_db);
    }
    sqlite3_busy_handler(m_db, nullptr, nullptr);
    if (m_waitShown) {
        m_waitShown = false;
        emit m_cn.lockWaitEnded();
    }
    SqliteStatement::releaseCached(m_db);
    // A statement still alive closes the handle when it goes.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void SqliteEngine::begin()
{
    // A read-only connection's transaction is one consistent read of the file.
    exec(m_cn.ReadOnly() ? "BEGIN" : "BEGIN IMMEDIATE");
}

void SqliteEngine::commit()
{
    exec("COMMIT");
}

void SqliteEngine::rollback(bool endedByEngine)
{
    // The engine rolled back already: nothing is left to undo.
    if (!(endedByEngine && sqlite3_get_autocommit(m_db)))
        exec("ROLLBACK");
    settleAfterRollback();
}

bool SqliteEngine::transactionGoesOn() const
{
    // A failed step may have been answered by rolling the whole transaction back; the engine
    // says so by being back in autocommit mode.
    return !sqlite3_get_autocommit(m_db);
}

void SqliteEngine::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EngineError::last(m_db, EngineError::actionOf(QByteArray(sql)));
}

std::unique_ptr<EngineStatement> SqliteEngine::prepare(const QByteArray &sql)
{
    return std::make_unique<SqliteStatement>(m_db, sql);
}

QString SqliteEngine::quotedName(const QString &name) const
{
    return quoted(name);
}

std::optional<qint64> SqliteEngine::dataVersion()
{
    SqliteStatement st(m_db, QByteArrayLiteral("PRAGMA data_version"));
    if (!st.step())
        return std::nullopt;
    return st.columnInt64(0);
}

QString SqliteEngine::integerKeySql() const
{
    // The rowid under its own name.
    return QStringLiteral("SELECT name FROM pragma_table_info(?1) WHERE pk = 1 AND upper(type) = 'INTEGER'");
}

QString SqliteEngine::newKeyClause(const QString &) const
{
    return QString(); // the engine keeps the key on the connection
}

std::unique_ptr<EngineReader> SqliteEngine::openReader() const
{
    const QByteArray path = QFileInfo(m_cn.DataSourcePath()).absoluteFilePath().toUtf8();
    sqlite3 *db = nullptr;
    // Used by one thread at a time (the worker's read, or this thread while none runs).
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return std::make_unique<SqliteReader>(db);
}

void SqliteEngine::setLockWaitOn(bool on)
{
    if (on)
        sqlite3_busy_handler(m_db, &SqliteEngine::busyHandler, this);
    else
        sqlite3_busy_handler(m_db, nullptr, nullptr);
}

int SqliteEngine::busyHandler(void *self, int count)
{
    return static_cast<SqliteEngine *>(self)->waitForLock(count);
}

// One user action waits at most the connection's lock wait in all, however many statements
// meet the lock: the action is over when the event loop it ran in (or one below it) next
// waits for input.
int SqliteEngine::waitForLock(int count)
{
    const int lockWaitMs = m_cn.LockWait();
    // Another program's commit may be waiting for a read of our own, which then goes first.
    m_cn.finishReadsApart();
    const QCoreApplication *app = QCoreApplication::instance();
    if (count == 0 && (!app || QThread::currentThread() != app->thread())) {
        // A worker's own connection: no event loop of its thread ends an action, so each
        // statement's wait stands alone (else a long build's waits would add up until every
        // statement gave up at once).
        m_waitedMs = m_thisWaitMs = 0;
        m_waitClock.start();
    } else if (count == 0) {
        if (m_waitLevel < 0) {
            m_waitLevel = QThread::currentThread()->loopLevel();
            m_waitedMs = m_thisWaitMs = 0;
            if (auto *dispatcher = QAbstractEventDispatcher::instance())
                connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &SqliteEngine::lockWaitActionOver,
                        Qt::UniqueConnection);
        }
        // The wait before this one ended when the lock came (or the engine gave up).
        m_waitedMs += m_thisWaitMs;
        m_thisWaitMs = 0;
        m_waitClock.start();
        if (m_waitedMs < lockWaitMs) {
            m_waitShown = true;
            emit m_cn.lockWaitStarted();
        }
    }
    m_thisWaitMs = m_waitClock.elapsed();
    const qint64 waited = m_waitedMs + m_thisWaitMs;
    if (waited >= lockWaitMs)
        return 0;
    sqlite3_sleep(int(qMin<qint64>(20, lockWaitMs - waited)));
    return 1;
}

void SqliteEngine::lockWaitActionOver()
{
    if (m_waitShown) {
        m_waitShown = false;
        emit m_cn.lockWaitEnded();
    }
    // A message box about the failure runs a loop of its own above the action's: the action
    // goes on after it, still without a new wait.
    const int level = QThread::currentThread()->loopLevel();
    if (m_waitLevel > 0 && level > m_waitLevel)
        return;
    m_waitLevel = -1;
    m_waitedMs = m_thisWaitMs = 0;
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        disconnect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &SqliteEngine::lockWaitActionOver);
}

// A write that failed on a full or failing disk leaves the engine in its error state: it has
// given the transaction up, but puts the old pages back from the journal only when the file is
// next read. Read it now, so that when the rollback returns the file holds its old bytes and
// the journal is gone; whatever is told next is then true. A read that fails here leaves the
// journal for the next one, which the engine will not skip.
void SqliteEngine::settleAfterRollback()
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
bool SqliteEngine::wantsReopen()
{
    if (!m_db || m_cn.ReadOnly() || sqlite3_db_readonly(m_db, "main") != 1)
        return false;
    const QString path = m_cn.DataSourcePath();
    // As the engine's open would be judged: by the effective user.
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0
        || ::faccessat(AT_FDCWD, QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK, AT_EACCESS) != 0)
        return false; // still read-only: the write's own error says so
    SqliteStatement::releaseCached(m_db);
    // A read still going on this handle keeps it.
    return !sqlite3_next_stmt(m_db, nullptr);
}
