// The server engine: a libpq session on the team's PostgreSQL database.
#include "platform/db/PgEngine.h"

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

// "20", "0.5": seconds as a message says them.
QString seconds(int ms)
{
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', ms % 100 == 0 ? 1 : 3);
}

// A statement on the server: its parameters, then the whole result, walked row by row.
class PgStatement final : public EngineStatement
{
public:
    PgStatement(Connection &cn, const QByteArray &sql) : m_cn(cn), m_sql(PgEngine::serverSql(sql)) {}

    void bindText(int index, const QByteArray &bytes) override { put(index, bytes); }
    void bindInt64(int index, qint64 value) override { put(index, QByteArray::number(value)); }
    void bindNull(int index) override { put(index, std::nullopt); }

    bool step() override
    {
        if (!m_stepped) {
            m_stepped = true;
            m_result = engine().run(m_sql, m_params);
            const char *tuples = PQcmdTuples(m_result.get());
            m_changes = (tuples && *tuples) ? atoi(tuples) : 0;
            m_row = -1;
            // Counted as on a file, so that what was read apart from this connection is known stale.
            const QByteArray status(PQcmdStatus(m_result.get()));
            if (status.startsWith("INSERT") || status.startsWith("UPDATE") || status.startsWith("DELETE"))
                m_cn.countWrite();
        }
        if (m_row + 1 >= PQntuples(m_result.get()))
            return false;
        ++m_row;
        return true;
    }

    void reset() override
    {
        m_stepped = false;
        m_result.reset();
        m_row = -1;
        m_params.clear();
    }

    int changes() const override { return m_changes; }

    std::optional<qint64> insertedKey() override
    {
        // The server hands the key back as the row of the INSERT's RETURNING.
        std::optional<qint64> key;
        if (step())
            key = columnInt64(0);
        while (step()) {
        }
        return key;
    }

    int columnCount() override
    {
        // Columns are known once the statement has run (the server runs it at its first step).
        if (!m_stepped) {
            step();
            m_row = -1;
        }
        return PQnfields(m_result.get());
    }

    QString columnName(int column) override
    {
        columnCount();
        return m_cn.spelled(QString::fromUtf8(PQfname(m_result.get(), column)));
    }

    const char *columnText(int column, int *len) const override
    {
        if (PQgetisnull(m_result.get(), m_row, column)) {
            *len = -1;
            return nullptr;
        }
        *len = PQgetlength(m_result.get(), m_row, column);
        return PQgetvalue(m_result.get(), m_row, column);
    }

    qint64 columnInt64(int column) const override
    {
        return QByteArray::fromRawData(PQgetvalue(m_result.get(), m_row, column),
                                       PQgetlength(m_result.get(), m_row, column)).toLongLong();
    }

    bool columnIsNull(int column) const override { return PQgetisnull(m_result.get(), m_row, column); }

private:
    void put(int index, std::optional<QByteArray> value)
    {
        if (index < 1)
            return;
        if (m_params.size() < size_t(index))
            m_params.resize(size_t(index));
        m_params[size_t(index - 1)] = std::move(value);
    }

    // The connection's engine when the statement runs: it may have been closed meanwhile.
    PgEngine &engine() const
    {
        m_cn.requireConnected(EngineError::actionOf(m_sql));
        auto *pg = dynamic_cast<PgEngine *>(m_cn.engine());
        if (!pg)
            throw DataError(QStringLiteral("连接已不在数据库服务器上。"));
        return *pg;
    }

    Connection &m_cn;
    QByteArray m_sql;
    bool m_stepped = false;
    std::vector<std::optional<QByteArray>> m_params;
    std::shared_ptr<pg_result> m_result;
    int m_row = -1;
    int m_changes = 0;
};

} // namespace

PgEngine::PgEngine(Connection &cn) : m_cn(cn) {}

PgEngine::~PgEngine() = default;

void PgEngine::open()
{
    auto pg = std::make_unique<PgConnection>();
    // A server that does not answer (a cut network) must not hang the program: give up on
    // connecting after a while, and notice a dead connection within about half a minute.
    // The user's own settings (a string or a URI) come after these and win.
    pg->open(m_cn.Server(), {{"connect_timeout", "10"},
                        {"keepalives", "1"},
                        {"keepalives_idle", "10"},
                        {"keepalives_interval", "5"},
                        {"keepalives_count", "3"},
                        {"tcp_user_timeout", "30000"}}); // names host, port and database, never a password
    m_pg = std::move(pg);
    m_lost = false;
    m_prepared.clear();
    try {
        configure();
    } catch (...) {
        m_pg.reset();
        throw;
    }
}

void PgEngine::configure()
{
    // A colleague's open dialog holds its rows until 确认: wait for them as long as for a
    // file's lock, then say so.
    const QByteArray wait = "SET lock_timeout = " + QByteArray::number(qMax(1, m_cn.LockWait()));
    simple(wait.constData(), QStringLiteral("连接数据库服务器"));
    simple("SET application_name = 'orvane'", QStringLiteral("连接数据库服务器"));
    // Every statement has a bound on the server, unless the connection string (options='-c
    // statement_timeout=…'), the role or the database chose one of their own (0 included).
    PGresult *r = send("SELECT setting, source FROM pg_settings WHERE name = 'statement_timeout'");
    const bool read = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    const bool chosen = read && qstrcmp(PQgetvalue(r, 0, 1), "default") != 0;
    m_statementTimeoutMs = read ? QByteArray(PQgetvalue(r, 0, 0)).toInt() : 0;
    PQclear(r);
    if (!chosen) {
        const QByteArray bound = "SET statement_timeout = " + QByteArray::number(kStatementTimeoutMs);
        simple(bound.constData(), QStringLiteral("连接数据库服务器"));
        m_statementTimeoutMs = kStatementTimeoutMs;
    }
}

pg_result *PgEngine::send(const char *sql)
{
    startCall();
    if (!PQsendQuery(m_pg->handle(), sql))
        return nullptr;
    // A COMMIT cannot be called back once it is sent; anything else may be stopped.
    const bool commit = qstrcmp(sql, "COMMIT") == 0;
    return collect(!commit, commit);
}

void PgEngine::startCall()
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

pg_result *PgEngine::collect(bool cancellable, bool decisive)
{
    PGconn *conn = m_pg->handle();
    m_waiting = true;
    bool slow = false;
    PGresult *last = nullptr;
    {
        ServerWait wait(conn, {m_cn.AnswerWait(), cancellable, m_cn.WaitView(), m_pg->where(), [this, &slow] {
                                   slow = true;
                                   emit m_cn.lockWaitStarted();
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
        emit m_cn.lockWaitEnded();
    return last;
}

DataError PgEngine::stallError(const QString &action) const
{
    const QString quiet = m_cancelled ? QStringLiteral("数据库服务器（%1）没有回应取消的要求").arg(m_pg->where())
                                      : QStringLiteral("数据库服务器（%1）%2 秒内没有回应").arg(m_pg->where(), seconds(m_cn.AnswerWait()));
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

void PgEngine::close(bool inTransaction)
{
    if (inTransaction && !m_lost && PQtransactionStatus(m_pg->handle()) != PQTRANS_IDLE) {
        // An open transaction is never left behind (the server would end it anyway).
        PQclear(send("ROLLBACK"));
    }
    m_prepared.clear();
    m_pg.reset();
    m_lost = false;
}

void PgEngine::reconnect()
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
    configure();
}

QString PgEngine::where() const
{
    return m_pg ? m_pg->where() : QString();
}

bool PgEngine::transactionGoesOn() const
{
    const PGTransactionStatusType s = PQtransactionStatus(m_pg->handle());
    return s == PQTRANS_INTRANS || s == PQTRANS_ACTIVE;
}

DataError PgEngine::error(pg_result *result, const QString &action)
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
    // The server's own code for it, kept for support.
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    const auto coded = [&state](DataError e) {
        e.setSqlState(state);
        return e;
    };
    if (PQstatus(conn) != CONNECTION_OK) {
        m_lost = true;
        if (m_stallDecisive) // sent, and the answer went with the connection
            return coded(SessionEnd::duringCommit(action, m_pg->where(), words));
        return coded(DataError::told(DataError::Kind::Disconnected,
                                     QStringLiteral("%1失败：与数据库服务器（%2）的连接已断开。下一次操作时将重新连接。\n%3")
                                         .arg(action, m_pg->where(), DataError::bracketed(words)),
                                     words, 0));
    }
    using Kind = DataError::Kind;
    // query_canceled: by the user's 取消, or by the statement's time running out.
    if (state == "57014" && m_cancelled)
        return coded(DataError::told(Kind::Cancelled,
                                     QStringLiteral("%1已取消：数据库服务器已停止这项操作，它没有改变任何数据。").arg(action), words, 0));
    if (state == "57014")
        return coded(DataError::told(Kind::TimedOut,
                                     QStringLiteral("%1失败：数据库服务器（%2）在 %3 秒内没有完成这项操作，已将它停止。\n%4")
                                         .arg(action, m_pg->where(), seconds(m_statementTimeoutMs), DataError::bracketed(words)),
                                     words, 0));
    // lock_not_available (the lock wait ran out), deadlock_detected, serialization_failure.
    if (state == "55P03" || state == "40P01" || state == "40001")
        return coded(DataError::told(Kind::RowLocked, QStringLiteral("该单位正由其他用户修改，请稍后再试。"), words, 0));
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
    return coded(DataError(kind, action, words, 0));
}

void PgEngine::simple(const char *sql, const QString &action)
{
    PGresult *r = send(sql);
    if (succeeded(r)) {
        PQclear(r);
        return;
    }
    DataError e = error(r, action);
    PQclear(r);
    m_cn.noticeFailure(e);
    throw e;
}

pg_result *PgEngine::execute(const QByteArray &sql, const std::vector<std::optional<QByteArray>> &params, bool decisive)
{
    startCall();
    PGconn *conn = m_pg->handle();
    // Each text is prepared once per session; the server keeps its plan.
    auto it = m_prepared.constFind(sql);
    if (it == m_prepared.constEnd()) {
        if (m_prepared.size() >= 256) {
            PQclear(send("DEALLOCATE ALL"));
            m_prepared.clear();
        }
        const QByteArray name = "orvane_" + QByteArray::number(m_prepared.size() + 1);
        if (!PQsendPrepare(conn, name.constData(), sql.constData(), 0, nullptr))
            return nullptr;
        // Planning waits for a colleague's table lock as running does.
        PGresult *p = collect(true, false);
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
    return collect(true, decisive);
}

std::shared_ptr<pg_result> PgEngine::run(const QByteArray &sql, const std::vector<std::optional<QByteArray>> &params)
{
    const QString action = EngineError::actionOf(sql);
    const bool writes = !isRead(sql);
    if (writes)
        m_cn.checkWriteAllowed();
    if (m_lost)
        reconnect();
    // A statement inside a transaction runs under a savepoint: when it fails (a colleague's
    // lock, a rule) only it is undone, and everything else typed in the dialog stays to be
    // retried. (Any failure would otherwise end the server's whole transaction.)
    const bool guarded = m_cn.InTransaction();
    if (guarded)
        simple("SAVEPOINT orvane_step", action);
    PGresult *r = execute(sql, params, writes && !guarded);
    if (succeeded(r)) {
        if (guarded)
            simple("RELEASE SAVEPOINT orvane_step", action);
        return std::shared_ptr<pg_result>(r, PQclear);
    }
    DataError e = error(r, action);
    PQclear(r);
    if (guarded && !m_lost) {
        PQclear(send("ROLLBACK TO SAVEPOINT orvane_step"));
        PQclear(send("RELEASE SAVEPOINT orvane_step"));
    }
    m_cn.noticeFailure(e);
    throw e;
}

void PgEngine::commit()
{
    PGresult *r = send("COMMIT");
    // A transaction the server had already failed answers COMMIT with ROLLBACK.
    if (succeeded(r) && qstrcmp(PQcmdStatus(r), "COMMIT") == 0) {
        PQclear(r);
        return;
    }
    DataError e = succeeded(r) ? DataError(DataError::Kind::Engine, QStringLiteral("保存更改"),
                                           QStringLiteral("服务器已撤销本次事务"), 0)
                               : error(r, QStringLiteral("保存更改"));
    PQclear(r);
    // Whatever failed, the server's transaction is over.
    e.setTransactionEnded();
    throw e;
}

void PgEngine::begin()
{
    // A server's transaction takes its locks row by row as it writes.
    exec("BEGIN");
}

void PgEngine::rollback(bool)
{
    // A transaction the server has ended already leaves nothing to undo.
    if (!m_lost && PQtransactionStatus(m_pg->handle()) != PQTRANS_IDLE)
        exec("ROLLBACK");
}

void PgEngine::exec(const char *sql)
{
    // A lost connection is made again by the next action, whatever it begins with.
    if (m_lost && !m_cn.InTransaction())
        reconnect();
    simple(sql, EngineError::actionOf(QByteArray(sql)));
}

std::unique_ptr<EngineStatement> PgEngine::prepare(const QByteArray &sql)
{
    return std::make_unique<PgStatement>(m_cn, sql);
}

void PgEngine::lockWaitChanged()
{
    if (!m_lost)
        configure();
}

QString PgEngine::quotedName(const QString &name) const
{
    // The server folded the names its schema gave unquoted to lower case; a quoted name must
    // be folded the same way to reach them.
    return quoted(name.toLower());
}

QString PgEngine::integerKeySql() const
{
    return QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
                          "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = to_regclass(quote_ident(?1)) "
                          "AND i.indisprimary AND a.atttypid IN (20, 23)");
}

QString PgEngine::newKeyClause(const QString &keyColumn) const
{
    return QStringLiteral(" RETURNING ") + keyColumn;
}

QByteArray PgEngine::serverSql(const QByteArray &sql)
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
