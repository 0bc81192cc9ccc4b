// The server side of Connection: a libpq session on the team's PostgreSQL database.
#include "platform/db/Connection.h"

#include "platform/db/DataError.h"
#include "platform/db/EngineError.h"
#include "platform/db/PgConnection.h"
#include "platform/db/ServerWait.h"
#include "platform/db/SessionEnd.h"

#include <libpq-fe.h>

namespace {

bool isRead(const QByteArray &sql)
{
    const QByteArray verb = sql.trimmed().left(6).toUpper();
    return verb.startsWith("SELECT") || verb.startsWith("WITH");
}

bool succeeded(const PGresult *r)
{
    const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// How long a statement may run on the server when nothing else says: the server ends it then.
constexpr int kStatementTimeoutMs = 20000;
// The server's own bound gives the better message: the program waits this much longer.
constexpr int kAnswerMarginMs = 2000;

// "20", "0.5": seconds as a message says them.
QString seconds(int ms)
{
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', ms % 100 == 0 ? 1 : 3);
}

} // namespace

void Connection::openServer()
{
    auto pg = std::make_unique<PgConnection>();
    // A server that does not answer (a cut network) must not hang the program: give up on
    // connecting after a while, and notice a dead connection within about half a minute.
    // The user's own settings (a string or a URI) come after these and win.
    pg->open(m_server, {{"connect_timeout", "10"},
                        {"keepalives", "1"},
                        {"keepalives_idle", "10"},
                        {"keepalives_interval", "5"},
                        {"keepalives_count", "3"},
                        {"tcp_user_timeout", "30000"}}); // names host, port and database, never a password
    m_pg = std::move(pg);
    m_lost = false;
    m_prepared.clear();
    m_inTransaction = false;
    m_endedBy.reset();
    try {
        configureServer();
    } catch (...) {
        m_pg.reset();
        throw;
    }
}

void Connection::configureServer()
{
    // A colleague's open dialog holds its rows until 确认: wait for them as long as for a
    // file's lock, then say so.
    const QByteArray wait = "SET lock_timeout = " + QByteArray::number(qMax(1, m_lockWaitMs));
    serverSimple(wait.constData(), QStringLiteral("连接数据库服务器"));
    serverSimple("SET application_name = 'orvane'", QStringLiteral("连接数据库服务器"));
    // Every statement has a bound on the server, unless the connection string (options='-c
    // statement_timeout=…'), the role or the database chose one of their own (0 included).
    PGresult *r = serverSend("SELECT setting, source FROM pg_settings WHERE name = 'statement_timeout'");
    const bool read = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    const bool chosen = read && qstrcmp(PQgetvalue(r, 0, 1), "default") != 0;
    m_statementTimeoutMs = read ? QByteArray(PQgetvalue(r, 0, 0)).toInt() : 0;
    PQclear(r);
    if (!chosen) {
        const QByteArray bound = "SET statement_timeout = " + QByteArray::number(kStatementTimeoutMs);
        serverSimple(bound.constData(), QStringLiteral("连接数据库服务器"));
        m_statementTimeoutMs = kStatementTimeoutMs;
    }
}

int Connection::AnswerWait() const
{
    // Long enough for the server to end a statement by its own bound (a lock's included) and
    // say so, which tells the user more than a server gone quiet.
    const int serverBound = m_statementTimeoutMs > 0 ? m_statementTimeoutMs : m_lockWaitMs;
    return qMax(m_answerWaitMs, serverBound + kAnswerMarginMs);
}

pg_result *Connection::serverSend(const char *sql)
{
    startServerCall();
    if (!PQsendQuery(m_pg->handle(), sql))
        return nullptr;
    // A COMMIT cannot be called back once it is sent; anything else may be stopped.
    const bool commit = qstrcmp(sql, "COMMIT") == 0;
    return serverCollect(!commit, commit);
}

void Connection::startServerCall()
{
    // Events run while a statement waits (the progress dialog's 取消): a repaint that needs
    // rows must not send a second statement into the middle of the first.
    if (m_waiting)
        throw DataError::told(DataError::Kind::Locked, QStringLiteral("数据库服务器仍在处理上一项操作，请稍候再试。"),
                              QString(), 0);
    m_cancelled = m_stalled = m_stallDecisive = false;
    // A session the server ended while we were idle is found before anything is sent, so
    // that a COMMIT never sent is not told as one whose outcome is unknown.
    SessionEnd::noticed(m_pg->handle());
}

pg_result *Connection::serverCollect(bool cancellable, bool decisive)
{
    PGconn *conn = m_pg->handle();
    m_waiting = true;
    bool slow = false;
    PGresult *last = nullptr;
    {
        ServerWait wait(conn, {AnswerWait(), cancellable, m_waitView, m_pg->where(), [this, &slow] {
                                   slow = true;
                                   emit lockWaitStarted();
                               }});
        while (wait.ready()) {
            PGresult *r = PQgetResult(conn);
            if (!r)
                break;
            if (last && !succeeded(last)) {
                PQclear(r); // the first failure is the one to tell
                continue;
            }
            PQclear(last);
            last = r;
        }
        m_cancelled = wait.cancelRequested();
        m_stalled = wait.stalled();
        m_stallDecisive = decisive;
    }
    m_waiting = false;
    if (m_stalled) {
        m_lost = true; // cut: the next action connects again
        PQclear(last);
        last = nullptr;
    }
    if (slow)
        emit lockWaitEnded();
    return last;
}

DataError Connection::stallError(const QString &action) const
{
    const QString quiet = m_cancelled ? QStringLiteral("数据库服务器（%1）没有回应取消的要求").arg(m_pg->where())
                                      : QStringLiteral("数据库服务器（%1）%2 秒内没有回应").arg(m_pg->where(), seconds(AnswerWait()));
    const QString cut = QStringLiteral("，已断开与它的连接，下一次操作时将重新连接。");
    // A write outside a transaction, or a COMMIT, may still be carried out once the server
    // goes on: the program cannot know.
    const QString text = m_stallDecisive
                             ? QStringLiteral("%1：%2%3这项更改是否已保存无法确定，请在重新连接后查看。").arg(action, quiet, cut)
                             : QStringLiteral("%1失败：%2%3").arg(action, quiet, cut);
    DataError e = DataError::told(DataError::Kind::Disconnected, text, quiet, 0);
    if (m_stallDecisive)
        e.setOutcomeUnknown();
    return e;
}

void Connection::closeServer()
{
    if (m_inTransaction && !m_lost && PQtransactionStatus(m_pg->handle()) != PQTRANS_IDLE) {
        // An open transaction is never left behind (the server would end it anyway).
        PQclear(serverSend("ROLLBACK"));
    }
    forgetTransaction();
    if (m_waitShown) {
        m_waitShown = false;
        emit lockWaitEnded();
    }
    m_prepared.clear();
    m_pg.reset();
    m_lost = false;
}

void Connection::reconnectServer()
{
    PGconn *conn = m_pg->handle();
    if (!m_pg->reconnect())
        throw DataError::told(DataError::Kind::Disconnected,
                              QStringLiteral("无法重新连接数据库服务器（%1）。\n%2")
                                  .arg(m_pg->where(), DataError::bracketed(QString::fromUtf8(PQerrorMessage(conn)).trimmed())),
                              QString::fromUtf8(PQerrorMessage(conn)).trimmed(), 0);
    PQsetClientEncoding(conn, "UTF8");
    m_lost = false;
    m_prepared.clear(); // a new session knows none of them
    configureServer();
}

QString Connection::serverWhere() const
{
    return m_pg ? m_pg->where() : QString();
}

bool Connection::serverInTransaction() const
{
    const PGTransactionStatusType s = PQtransactionStatus(m_pg->handle());
    return s == PQTRANS_INTRANS || s == PQTRANS_ACTIVE;
}

DataError Connection::serverError(pg_result *result, const QString &action)
{
    if (m_stalled)
        return stallError(action);
    PGconn *conn = m_pg->handle();
    // The server's own sentence, without its "ERROR:" and context lines.
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString words = QString::fromUtf8(primary ? primary
                                            : result && *PQresultErrorMessage(result) ? PQresultErrorMessage(result)
                                                                                      : PQerrorMessage(conn))
                              .trimmed();
    if (PQstatus(conn) != CONNECTION_OK) {
        m_lost = true;
        if (m_stallDecisive) // sent, and the answer went with the connection
            return SessionEnd::duringCommit(action, m_pg->where(), words);
        return DataError::told(DataError::Kind::Disconnected,
                               QStringLiteral("%1失败：与数据库服务器（%2）的连接已断开。下一次操作时将重新连接。\n%3")
                                   .arg(action, m_pg->where(), DataError::bracketed(words)),
                               words, 0);
    }
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    using Kind = DataError::Kind;
    // query_canceled: by the user's 取消, or by the statement's time running out.
    if (state == "57014" && m_cancelled)
        return DataError::told(Kind::Cancelled, QStringLiteral("%1已取消：数据库服务器已停止这项操作，它没有改变任何数据。").arg(action),
                               words, 0);
    if (state == "57014")
        return DataError::told(Kind::TimedOut,
                               QStringLiteral("%1失败：数据库服务器（%2）在 %3 秒内没有完成这项操作，已将它停止。\n%4")
                                   .arg(action, m_pg->where(), seconds(m_statementTimeoutMs), DataError::bracketed(words)),
                               words, 0);
    // lock_not_available (the lock wait ran out), deadlock_detected, serialization_failure.
    if (state == "55P03" || state == "40P01" || state == "40001")
        return DataError::told(Kind::RowLocked, QStringLiteral("该单位正由其他用户修改，请稍后再试。"), words, 0);
    Kind kind = Kind::Engine;
    // A rule of the database refused it: a constraint, or a trigger's own exception.
    if (state.startsWith("23") || state == "P0001")
        kind = Kind::Constraint;
    else if (state == "53100")
        kind = Kind::Full;
    else if (state == "25006")
        kind = Kind::ReadOnly;
    else if (state == "42501")
        kind = Kind::Denied;
    return DataError(kind, action, words, 0);
}

void Connection::serverSimple(const char *sql, const QString &action)
{
    PGresult *r = serverSend(sql);
    if (succeeded(r)) {
        PQclear(r);
        return;
    }
    DataError e = serverError(r, action);
    PQclear(r);
    noticeFailure(e);
    throw e;
}

pg_result *Connection::serverExecute(const QByteArray &sql, const std::vector<std::optional<QByteArray>> &params,
                                     bool decisive)
{
    startServerCall();
    PGconn *conn = m_pg->handle();
    // Each text is prepared once per session; the server keeps its plan.
    auto it = m_prepared.constFind(sql);
    if (it == m_prepared.constEnd()) {
        if (m_prepared.size() >= 256) {
            PQclear(serverSend("DEALLOCATE ALL"));
            m_prepared.clear();
        }
        const QByteArray name = "orvane_" + QByteArray::number(m_prepared.size() + 1);
        if (!PQsendPrepare(conn, name.constData(), sql.constData(), 0, nullptr))
            return nullptr;
        // Planning waits for a colleague's table lock as running does.
        PGresult *p = serverCollect(true, false);
        if (!succeeded(p))
            return p;
        PQclear(p);
        it = m_prepared.insert(sql, name);
    }
    std::vector<const char *> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const auto &p : params) {
        values.push_back(p ? p->constData() : nullptr);
        lengths.push_back(p ? int(p->size()) : 0);
    }
    if (!PQsendQueryPrepared(conn, it->constData(), int(values.size()), values.data(), lengths.data(), nullptr, 0))
        return nullptr;
    return serverCollect(true, decisive);
}

std::shared_ptr<pg_result> Connection::serverRun(const QByteArray &sql, const std::vector<std::optional<QByteArray>> &params)
{
    const QString action = EngineError::actionOf(sql);
    requireConnected(action);
    const bool writes = !isRead(sql);
    if (writes)
        checkWriteAllowed();
    if (m_lost)
        reconnectServer();
    // A statement inside a transaction runs under a savepoint: when it fails (a colleague's
    // lock, a rule) only it is undone, and everything else typed in the dialog stays to be
    // retried. (Any failure would otherwise end the server's whole transaction.)
    const bool guarded = m_inTransaction;
    if (guarded)
        serverSimple("SAVEPOINT orvane_step", action);
    PGresult *r = serverExecute(sql, params, writes && !guarded);
    if (succeeded(r)) {
        if (guarded)
            serverSimple("RELEASE SAVEPOINT orvane_step", action);
        return std::shared_ptr<pg_result>(r, PQclear);
    }
    DataError e = serverError(r, action);
    PQclear(r);
    if (guarded && !m_lost) {
        PQclear(serverSend("ROLLBACK TO SAVEPOINT orvane_step"));
        PQclear(serverSend("RELEASE SAVEPOINT orvane_step"));
    }
    noticeFailure(e);
    throw e;
}

void Connection::serverCommit()
{
    PGresult *r = serverSend("COMMIT");
    // A transaction the server had already failed answers COMMIT with ROLLBACK.
    if (succeeded(r) && qstrcmp(PQcmdStatus(r), "COMMIT") == 0) {
        PQclear(r);
        m_inTransaction = false;
        return;
    }
    DataError e = succeeded(r) ? DataError(DataError::Kind::Engine, QStringLiteral("保存更改"),
                                           QStringLiteral("服务器已撤销本次事务"), 0)
                               : serverError(r, QStringLiteral("保存更改"));
    PQclear(r);
    // Whatever failed, the server's transaction is over.
    e.setTransactionEnded();
    m_endedBy = e;
    emit transactionEnded();
    forgetTransaction();
    throw e;
}
