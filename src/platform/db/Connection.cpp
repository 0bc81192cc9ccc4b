#include "platform/db/Connection.h"

#include "platform/db/DataError.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/EngineError.h"
#include "platform/db/Filter.h"
#include "platform/db/PgConnection.h"
#include "platform/db/Statement.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

QString pieceOf(const QString &connectionString, const QString &key)
{
    // Pieces are "name=value" separated by semicolons; names compare without case.
    const auto pieces = connectionString.split(QLatin1Char(';'));
    for (const QString &piece : pieces) {
        const int eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (piece.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return piece.mid(eq + 1).trimmed();
    }
    return QString();
}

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
// layer reaches the connection it happened on. Everything runs on the one UI thread.
QHash<sqlite3 *, Connection *> g_open;

} // namespace

Connection::Connection(QObject *parent)
    : QObject(parent),
      m_qtName(QStringLiteral("orvane-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

Connection::~Connection()
{
    try {
        Close();
    } catch (...) {
    }
}

void Connection::SetConnectionString(const QString &text)
{
    if (Connected())
        throw DataError(QStringLiteral("连接已打开，不能更改连接字符串。"));
    m_connectionString = text;
}

void Connection::SetServer(const QString &conninfo)
{
    if (Connected())
        throw DataError(QStringLiteral("连接已打开，不能更改服务器。"));
    m_server = conninfo.trimmed();
}

void Connection::SetLockWait(int milliseconds)
{
    m_lockWaitMs = milliseconds;
    if (m_pg && !m_lost)
        configureServer();
}

void Connection::SetNameSpellings(const QStringList &names)
{
    m_spellings.clear();
    for (const QString &n : names)
        m_spellings.insert(n.toLower(), n);
}

QString Connection::DataSourcePath() const
{
    return pieceOf(m_connectionString, QStringLiteral("Data Source"));
}

void Connection::SetConnected(bool on)
{
    if (on)
        Open();
    else
        Close();
}

sqlite3 *Connection::requireHandle(const QString &what) const
{
    requireConnected(what);
    if (!m_db)
        throw DataError(QStringLiteral("数据库服务器上不能%1。").arg(what));
    return m_db;
}

qint64 Connection::lastInsertKey() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

void Connection::requireConnected(const QString &what) const
{
    if (!Connected())
        throw DataError(QStringLiteral("数据库连接未打开，无法%1。").arg(what));
}

QString Connection::lastErrorText() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

void Connection::exec(const char *sql)
{
    if (m_pg) {
        // A lost connection is made again by the next action, whatever it begins with.
        if (m_lost && !m_inTransaction)
            reconnectServer();
        serverSimple(sql, EngineError::actionOf(QByteArray(sql)));
        return;
    }
    sqlite3 *db = requireHandle(QStringLiteral("执行语句"));
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EngineError::last(db, EngineError::actionOf(QByteArray(sql)));
}

Connection *Connection::owning(sqlite3 *db)
{
    return db ? g_open.value(db) : nullptr;
}

void Connection::noticeFailure(DataError &error)
{
    if (!Connected() || !m_inTransaction)
        return;
    if (m_endedBy) {
        error.setTransactionEnded();
        return;
    }
    // Any failed step may have been answered by rolling the whole transaction back; the
    // engine says so by being back in autocommit mode (a server: by no longer being in a
    // transaction that can go on).
    if (m_pg ? serverInTransaction() : !sqlite3_get_autocommit(m_db))
        return;
    error.setTransactionEnded();
    m_endedBy = error;
    emit transactionEnded();
}

void Connection::checkWriteAllowed() const
{
    if (!m_endedBy)
        return;
    // What would be written now would land in the file at once, outside the transaction
    // whose earlier part the engine has already undone.
    DataError refused(m_endedBy->kind(), QStringLiteral("保存"),
                      QStringLiteral("事务已由数据库引擎结束：") + m_endedBy->engineText(), m_endedBy->engineCode());
    refused.setTransactionEnded();
    throw refused;
}

int Connection::busyHandler(void *self, int count)
{
    return static_cast<Connection *>(self)->waitForLock(count);
}

// One user action waits at most m_lockWaitMs in all, however many statements meet the lock:
// the action is over when the event loop it ran in (or one below it) next waits for input.
int Connection::waitForLock(int count)
{
    if (count == 0) {
        if (m_waitLevel < 0) {
            m_waitLevel = QThread::currentThread()->loopLevel();
            m_waitedMs = m_thisWaitMs = 0;
            if (auto *dispatcher = QAbstractEventDispatcher::instance())
                connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Connection::lockWaitActionOver,
                        Qt::UniqueConnection);
        }
        // The wait before this one ended when the lock came (or the engine gave up).
        m_waitedMs += m_thisWaitMs;
        m_thisWaitMs = 0;
        m_waitClock.start();
        if (m_waitedMs < m_lockWaitMs) {
            m_waitShown = true;
            emit lockWaitStarted();
        }
    }
    m_thisWaitMs = m_waitClock.elapsed();
    const qint64 waited = m_waitedMs + m_thisWaitMs;
    if (waited >= m_lockWaitMs)
        return 0;
    sqlite3_sleep(int(qMin<qint64>(20, m_lockWaitMs - waited)));
    return 1;
}

void Connection::lockWaitActionOver()
{
    if (m_waitShown) {
        m_waitShown = false;
        emit lockWaitEnded();
    }
    // A message box about the failure runs a loop of its own above the action's: the action
    // goes on after it, still without a new wait.
    const int level = QThread::currentThread()->loopLevel();
    if (m_waitLevel > 0 && level > m_waitLevel)
        return;
    m_waitLevel = -1;
    m_waitedMs = m_thisWaitMs = 0;
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        disconnect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Connection::lockWaitActionOver);
}

void Connection::Open()
{
    if (Connected())
        return;
    if (OnServer()) {
        openServer();
        emit opened();
        return;
    }
    const QString path = DataSourcePath();
    if (path.isEmpty())
        throw DataError(QStringLiteral("连接字符串没有指定数据文件 (Data Source)。"));
    const QString shown = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo(path).isFile())
        throw DataError(QStringLiteral("找不到数据库文件“%1”。").arg(shown));

    // A file from elsewhere is only read, and its folder stays as it was: the engine would
    // make its shared-memory file beside a write-ahead file, and read from its -wal.
    QString query = m_readOnly ? QStringLiteral("mode=ro") : QStringLiteral("mode=rw");
    if (m_readOnly) {
        if (const QString side = DatabaseFile::sideFile(path); side.endsWith(QLatin1String("-wal")))
            throw DataError(QStringLiteral("文件“%1”旁有未处理完的日志文件“%2”，它的内容可能不完整。").arg(shown, side));
        // Without a -wal every change is in the main file, which is then read as it is.
        if (DatabaseFile::writeAheadMode(path))
            query += QStringLiteral("&immutable=1");
    }
    QSqlDatabase qdb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_qtName);
    // The URI form lets us say mode=rw (or ro): SQLite then never creates a missing file.
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setQuery(query);
    qdb.setDatabaseName(url.toString(QUrl::FullyEncoded));
    qdb.setConnectOptions(m_readOnly
                              ? QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY")
                              : QStringLiteral("QSQLITE_OPEN_URI"));
    const QString action = QStringLiteral("打开数据库文件“%1”").arg(shown);
    auto fail = [&](DataError::Kind kind, const QString &engineText, int code) {
        qdb.close();
        qdb = QSqlDatabase(); // the last handle must be gone before the name is removed
        QSqlDatabase::removeDatabase(m_qtName);
        m_db = nullptr;
        throw DataError(kind, action, engineText, code);
    };
    if (!qdb.open()) {
        const int code = qdb.lastError().nativeErrorCode().toInt();
        fail(EngineError::kindOf(code), qdb.lastError().databaseText(), code);
    }

    const QVariant h = qdb.driver()->handle();
    sqlite3 *db = (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
                      ? *static_cast<sqlite3 *const *>(h.constData())
                      : nullptr;
    if (!db)
        fail(DataError::Kind::Engine, QStringLiteral("QSQLITE 驱动没有提供 SQLite 句柄"), 0);
    m_db = db;
    // Our own wait for another program's lock replaces the driver's fixed busy timeout.
    sqlite3_busy_handler(db, &Connection::busyHandler, this);

    sqlite3_create_function_v2(db, "filter_like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, filterLike, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "filter_equal", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, filterEqual, nullptr, nullptr, nullptr);
    if (m_readOnly) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    } else {
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    }
    // Reading the schema is what tells a database from any other file.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db);
        fail(EngineError::kindOf(code), QString::fromUtf8(sqlite3_errmsg(db)), code);
    }
    m_inTransaction = false;
    m_endedBy.reset();
    g_open.insert(db, this);
    emit opened();
}

void Connection::Close()
{
    if (!Connected())
        return;
    emit aboutToClose();
    if (m_pg) {
        closeServer();
        return;
    }
    if (m_inTransaction) {
        // An open transaction is never left behind a closed connection.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        forgetTransaction();
    }
    releaseFile();
}

void Connection::releaseFile()
{
    g_open.remove(m_db);
    sqlite3_busy_handler(m_db, nullptr, nullptr);
    if (m_waitShown) {
        m_waitShown = false;
        emit lockWaitEnded();
    }
    Statement::releaseCached(m_db);
    m_db = nullptr;
    {
        QSqlDatabase d = QSqlDatabase::database(m_qtName, false);
        d.close();
    }
    QSqlDatabase::removeDatabase(m_qtName);
}

void Connection::BeginTrans()
{
    requireConnected(QStringLiteral("开始事务"));
    if (m_inTransaction)
        throw DataError(QStringLiteral("已有一个事务在进行中，事务不能嵌套。"));
    reopenIfWritableAgain();
    // A read-only connection's transaction is one consistent read of the file. A server's
    // transaction takes its locks row by row as it writes.
    exec(m_pg ? "BEGIN" : m_readOnly ? "BEGIN" : "BEGIN IMMEDIATE");
    m_inTransaction = true;
}

void Connection::forgetTransaction()
{
    m_inTransaction = false;
    m_endedBy.reset();
}

void Connection::CommitTrans()
{
    requireConnected(QStringLiteral("提交事务"));
    if (!m_inTransaction)
        throw DataError(QStringLiteral("没有正在进行的事务可以提交。"));
    if (m_endedBy) {
        // Committing now would keep only what was written after the engine's rollback.
        DataError e = *m_endedBy;
        forgetTransaction();
        throw e;
    }
    if (m_pg) {
        serverCommit();
        return;
    }
    try {
        exec("COMMIT");
    } catch (...) {
        // A failed COMMIT may or may not have ended the transaction: the engine said which.
        if (m_endedBy)
            forgetTransaction();
        throw;
    }
    m_inTransaction = false;
}

void Connection::RollbackTrans()
{
    requireConnected(QStringLiteral("回滚事务"));
    if (!m_inTransaction)
        throw DataError(QStringLiteral("没有正在进行的事务可以回滚。"));
    const bool ended = m_endedBy.has_value();
    forgetTransaction();
    // The engine rolled back already: nothing is left to undo.
    if (m_pg) {
        if (!m_lost && PQtransactionStatus(m_pg->handle()) != PQTRANS_IDLE)
            exec("ROLLBACK");
        return;
    }
    if (!(ended && sqlite3_get_autocommit(m_db)))
        exec("ROLLBACK");
    settleAfterRollback();
}

TransactionGuard::~TransactionGuard()
{
    if (m_done)
        return;
    try {
        if (m_cn.Connected() && m_cn.InTransaction())
            m_cn.RollbackTrans();
    } catch (...) {
    }
}

void TransactionGuard::commit()
{
    m_cn.CommitTrans();
    m_done = true;
}
