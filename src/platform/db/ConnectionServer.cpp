// The server side of Connection: a libpq session on the team's PostgreSQL database.
#include "platform/db/Connection.h"

#include "platform/db/DataError.h"
#include "platform/db/EngineError.h"
#include "platform/db/PgConnection.h"

#include <QElapsedTimer>

#include <libpq-fe.h>
#include <poll.h>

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

// Waiting this long for the server's answer is a wait for a colleague's lock, as far as the
// user can tell: the wait cursor shows.
constexpr int kQuietWaitMs = 300;

} // namespace

void Connection::openServer()
{
    auto pg = std::make_unique<PgConnection>();
    // A server that does not answer (a cut network) must not hang the program: give up on
    // connecting after a while, and notice a dead connection within about half a minute.
    // The user's own settings come later in the string and win.
    const bool uri = m_server.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive);
    pg->open(uri ? m_server
                 : QStringLiteral("connect_timeout=10 keepalives=1 keepalives_idle=10 keepalives_interval=5 "
                                  "keepalives_count=3 tcp_user_timeout=30000 ")
                       + m_server); // names host, port and database, never a password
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
}

void Connection::closeServer()
{
    if (m_inTransaction && !m_lost && PQtransactionStatus(m_pg->handle()) != PQTRANS_IDLE) {
        // An open transaction is never left behind (the server would end it anyway).
        PQclear(PQexec(m_pg->handle(), "ROLLBACK"));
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
    PQreset(conn);
    if (PQstatus(conn) != CONNECTION_OK)
        throw DataError::told(DataError::Kind::Disconnected,
                              QStringLiteral("无法重新连接数据库服务器（%1）。\n%2")
                                  .arg(m_pg->where(), DataError::bracketed(QString::fromUtf8(PQerrorMessage(conn)).trimmed())),
                              QString::fromUtf8(PQerrorMessage(conn)).trimmed(), 0);
    PQsetClientEncoding(conn, "UTF8");
    m_lost = false;
    m_prepared.clear(); // a new session knows none of them
    configureServer();
}

bool Connection::serverInTransaction() const
{
    const PGTransactionStatusType s = PQtransactionStatus(m_pg->handle());
    return s == PQTRANS_INTRANS || s == PQTRANS_ACTIVE;
}

DataError Connection::serverError(pg_result *result, const QString &action)
{
    PGconn *conn = m_pg->handle();
    // The server's own sentence, without its "ERROR:" and context lines.
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString words = QString::fromUtf8(primary ? primary
                                            : result && *PQresultErrorMessage(result) ? PQresultErrorMessage(result)
                                                                                      : PQerrorMessage(conn))
                              .trimmed();
    if (PQstatus(conn) != CONNECTION_OK) {
        m_lost = true;
        return DataError::told(DataError::Kind::Disconnected,
                               QStringLiteral("%1失败：与数据库服务器（%2）的连接已断开。下一次操作时将重新连接。\n%3")
                                   .arg(action, m_pg->where(), DataError::bracketed(words)),
                               words, 0);
    }
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    using Kind = DataError::Kind;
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
    PGresult *r = PQexec(m_pg->handle(), sql);
    if (succeeded(r)) {
        PQclear(r);
        return;
    }
    DataError e = serverError(r, action);
    PQclear(r);
    noticeFailure(e);
    throw e;
}

pg_result *Connection::serverExecute(const QByteArray &sql, const std::vector<std::optional<QByteArray>> &params)
{
    PGconn *conn = m_pg->handle();
    // Each text is prepared once per session; the server keeps its plan.
    auto it = m_prepared.constFind(sql);
    if (it == m_prepared.constEnd()) {
        if (m_prepared.size() >= 256) {
            PQclear(PQexec(conn, "DEALLOCATE ALL"));
            m_prepared.clear();
        }
        const QByteArray name = "orvane_" + QByteArray::number(m_prepared.size() + 1);
        PGresult *p = PQprepare(conn, name.constData(), sql.constData(), 0, nullptr);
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
    QElapsedTimer clock;
    clock.start();
    bool shown = false;
    while (PQisBusy(conn)) {
        pollfd fd{PQsocket(conn), POLLIN, 0};
        const int ready = poll(&fd, 1, shown ? 100 : kQuietWaitMs);
        if (ready == 0 && !shown) {
            shown = true;
            emit lockWaitStarted();
        }
        if (ready < 0 && errno != EINTR)
            break;
        if (!PQconsumeInput(conn))
            break;
    }
    PGresult *last = nullptr;
    while (PGresult *r = PQgetResult(conn)) {
        if (last && !succeeded(last)) {
            PQclear(r); // the first failure is the one to tell
            continue;
        }
        PQclear(last);
        last = r;
    }
    if (shown)
        emit lockWaitEnded();
    return last;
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
    // A write inside a transaction runs under a savepoint: when it fails (a colleague's lock,
    // a rule) only it is undone, and everything else typed in the dialog stays to be retried.
    const bool guarded = writes && m_inTransaction;
    if (guarded)
        serverSimple("SAVEPOINT orvane_step", action);
    PGresult *r = serverExecute(sql, params);
    if (succeeded(r)) {
        if (guarded)
            serverSimple("RELEASE SAVEPOINT orvane_step", action);
        return std::shared_ptr<pg_result>(r, PQclear);
    }
    DataError e = serverError(r, action);
    PQclear(r);
    if (guarded && !m_lost) {
        PQclear(PQexec(m_pg->handle(), "ROLLBACK TO SAVEPOINT orvane_step"));
        PQclear(PQexec(m_pg->handle(), "RELEASE SAVEPOINT orvane_step"));
    }
    noticeFailure(e);
    throw e;
}

void Connection::serverCommit()
{
    PGresult *r = PQexec(m_pg->handle(), "COMMIT");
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
