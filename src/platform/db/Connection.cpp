#include "platform/db/Connection.h"

#include "platform/db/DataError.h"
#include "platform/db/Filter.h"
#include "platform/db/Statement.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QUuid>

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
    if (!m_db)
        throw DataError(QStringLiteral("数据库连接未打开，无法%1。").arg(what));
    return m_db;
}

QString Connection::lastErrorText() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

void Connection::exec(const char *sql)
{
    sqlite3 *db = requireHandle(QStringLiteral("执行语句"));
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const QString text = err ? QString::fromUtf8(err) : lastErrorText();
        sqlite3_free(err);
        throw DataError(text);
    }
}

void Connection::Open()
{
    if (Connected())
        return;
    const QString path = DataSourcePath();
    if (path.isEmpty())
        throw DataError(QStringLiteral("连接字符串没有指定数据文件 (Data Source)。"));
    const QString shown = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo(path).isFile())
        throw DataError(QStringLiteral("找不到数据库文件“%1”。").arg(shown));

    QSqlDatabase qdb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_qtName);
    // The URI form lets us say mode=rw (or ro): SQLite then never creates a missing file.
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setQuery(m_readOnly ? QStringLiteral("mode=ro") : QStringLiteral("mode=rw"));
    qdb.setDatabaseName(url.toString(QUrl::FullyEncoded));
    qdb.setConnectOptions(m_readOnly
                              ? QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                              : QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    auto fail = [&](const QString &engineText) {
        qdb.close();
        qdb = QSqlDatabase(); // the last handle must be gone before the name is removed
        QSqlDatabase::removeDatabase(m_qtName);
        m_db = nullptr;
        throw DataError(QStringLiteral("无法打开数据库文件“%1”：%2").arg(shown, engineText));
    };
    if (!qdb.open())
        fail(qdb.lastError().driverText() + QLatin1Char(' ') + qdb.lastError().databaseText());

    const QVariant h = qdb.driver()->handle();
    sqlite3 *db = (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
                      ? *static_cast<sqlite3 *const *>(h.constData())
                      : nullptr;
    if (!db)
        fail(QStringLiteral("QSQLITE 驱动没有提供 SQLite 句柄。"));
    m_db = db;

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
    char *err = nullptr;
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err) != SQLITE_OK) {
        const QString text = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_free(err);
        fail(text);
    }
    m_inTransaction = false;
}

void Connection::Close()
{
    if (!Connected())
        return;
    emit aboutToClose();
    if (m_inTransaction) {
        // An open transaction is never left behind a closed connection.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_inTransaction = false;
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
    requireHandle(QStringLiteral("开始事务"));
    if (m_inTransaction)
        throw DataError(QStringLiteral("已有一个事务在进行中，事务不能嵌套。"));
    exec("BEGIN IMMEDIATE");
    m_inTransaction = true;
}

void Connection::CommitTrans()
{
    requireHandle(QStringLiteral("提交事务"));
    if (!m_inTransaction)
        throw DataError(QStringLiteral("没有正在进行的事务可以提交。"));
    try {
        exec("COMMIT");
    } catch (...) {
        // A failed COMMIT may or may not have ended the transaction; ask the engine.
        m_inTransaction = !sqlite3_get_autocommit(m_db);
        throw;
    }
    m_inTransaction = false;
}

void Connection::RollbackTrans()
{
    requireHandle(QStringLiteral("回滚事务"));
    if (!m_inTransaction)
        throw DataError(QStringLiteral("没有正在进行的事务可以回滚。"));
    m_inTransaction = false;
    exec("ROLLBACK");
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
