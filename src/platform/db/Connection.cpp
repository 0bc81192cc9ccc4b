#include "platform/db/Connection.h"

#include "platform/db/DataError.h"
#include "platform/db/Engine.h"
#include "platform/db/KeyListRead.h"
#include "platform/db/SqliteEngine.h"

#include <algorithm>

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

// The server's own bound gives the better message: the program waits this much longer.
constexpr int kAnswerMarginMs = 2000;

} // namespace

Connection::Connection(QObject *parent) : QObject(parent) {}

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
    if (m_engine)
        m_engine->lockWaitChanged();
}

int Connection::AnswerWait() const
{
    // Long enough for the server to end a statement by its own bound (a lock's included) and
    // say so, which tells the user more than a server gone quiet.
    const int bound = m_engine ? m_engine->statementBound() : 0;
    const int serverBound = bound > 0 ? bound : m_lockWaitMs;
    return qMax(m_answerWaitMs, serverBound + kAnswerMarginMs);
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

SqliteEngine *Connection::fileEngine() const
{
    return dynamic_cast<SqliteEngine *>(m_engine.get());
}

sqlite3 *Connection::handle() const
{
    const SqliteEngine *file = fileEngine();
    return file ? file->handle() : nullptr;
}

sqlite3 *Connection::requireHandle(const QString &what) const
{
    requireConnected(what);
    sqlite3 *db = handle();
    if (!db)
        throw DataError(QStringLiteral("数据库服务器上不能%1。").arg(what));
    return db;
}

void Connection::requireConnected(const QString &what) const
{
    if (!Connected())
        throw DataError(QStringLiteral("数据库连接未打开，无法%1。").arg(what));
}

void Connection::waitBeforeWrites(const std::shared_ptr<KeyListRead> &read)
{
    m_readsApart.erase(std::remove_if(m_readsApart.begin(), m_readsApart.end(),
                                      [](const std::weak_ptr<KeyListRead> &r) { return r.expired(); }),
                       m_readsApart.end());
    m_readsApart.push_back(read);
}

void Connection::finishReadsApart()
{
    const std::vector<std::weak_ptr<KeyListRead>> reads = std::move(m_readsApart);
    m_readsApart.clear();
    for (const std::weak_ptr<KeyListRead> &r : reads) {
        if (const std::shared_ptr<KeyListRead> read = r.lock())
            read->finish();
    }
}

void Connection::exec(const char *sql)
{
    requireConnected(QStringLiteral("执行语句"));
    m_engine->exec(sql);
}

// While closed nothing runs the statement being written, whose own run then says why.
QString Connection::quotedName(const QString &name) const
{
    return m_engine ? m_engine->quotedName(name) : Engine::quoted(name);
}

QString Connection::integerKeySql() const
{
    return m_engine ? m_engine->integerKeySql() : QString();
}

QString Connection::newKeyClause(const QString &keyColumn) const
{
    return m_engine ? m_engine->newKeyClause(keyColumn) : QString();
}

QString Connection::serverWhere() const
{
    return m_engine ? m_engine->where() : QString();
}

bool Connection::sharedWithOthers() const
{
    return m_engine && m_engine->sharedWithOthers();
}

std::optional<qint64> Connection::dataVersion()
{
    requireConnected(QStringLiteral("读取数据"));
    return m_engine->dataVersion();
}

bool Connection::countsCheaply() const
{
    return m_engine && m_engine->countsCheaply();
}

bool Connection::readsApart() const
{
    return m_engine && m_engine->readsApart();
}

std::unique_ptr<EngineReader> Connection::openReader() const
{
    return m_engine ? m_engine->openReader() : nullptr;
}

void Connection::noticeFailure(DataError &error)
{
    if (!Connected() || !m_inTransaction)
        return;
    if (m_endedBy) {
        error.setTransactionEnded();
        return;
    }
    // Any failed step may have been answered by rolling the whole transaction back.
    if (m_engine->transactionGoesOn())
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
    refused.setSqlState(m_endedBy->sqlState());
    refused.setTransactionEnded();
    throw refused;
}

void Connection::Open()
{
    if (Connected())
        return;
    std::unique_ptr<Engine> engine = Engine::make(*this);
    engine->open();
    m_engine = std::move(engine);
    m_inTransaction = false;
    m_endedBy.reset();
    emit opened();
}

void Connection::Close()
{
    if (!Connected())
        return;
    emit aboutToClose();
    m_engine->close(m_inTransaction);
    forgetTransaction();
    m_engine.reset();
}

void Connection::BeginTrans()
{
    requireConnected(QStringLiteral("开始事务"));
    if (m_inTransaction)
        throw DataError(QStringLiteral("已有一个事务在进行中，事务不能嵌套。"));
    if (m_engine->wantsReopen()) {
        m_engine->close(false);
        try {
            m_engine->open();
        } catch (...) {
            m_engine.reset();
            throw;
        }
        emit opened(); // what lived on the old handle (temporary tables and triggers) is made again
    }
    m_engine->begin();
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
    try {
        m_engine->commit();
    } catch (const DataError &e) {
        // A failed COMMIT may or may not have ended the transaction: the engine said which.
        if (!m_endedBy && e.transactionEnded()) {
            m_endedBy = e;
            emit transactionEnded();
        }
        if (m_endedBy)
            forgetTransaction();
        throw;
    } catch (...) {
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
    m_engine->rollback(ended);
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
