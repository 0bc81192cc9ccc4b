#pragma once

#include "platform/db/DataError.h"
#include "platform/db/Engine.h"

#include <QHash>

#include <memory>
#include <optional>
#include <vector>

class PgConnection;
struct pg_result;

// The server engine: a libpq session on the team's PostgreSQL database, whose tables and
// filter functions are those of a file. A write inside a transaction that fails (a colleague's
// lock held past the lock wait) is undone alone and the transaction goes on; a lost connection
// is told once and made again by the next action. Failures carry the server's SQLSTATE.
class PgEngine final : public Engine
{
public:
    explicit PgEngine(Connection &cn);
    ~PgEngine() override;

    void open() override;
    void close(bool inTransaction) override;
    void begin() override;
    void commit() override;
    void rollback(bool endedByEngine) override;
    bool transactionGoesOn() const override;
    void exec(const char *sql) override;
    std::unique_ptr<EngineStatement> prepare(const QByteArray &sql) override;
    void lockWaitChanged() override;
    int statementBound() const override { return m_statementTimeoutMs; }

    QString quotedName(const QString &name) const override;
    QString integerKeySql() const override;
    QString newKeyClause(const QString &keyColumn) const override;
    bool sharedWithOthers() const override { return true; }
    QString where() const override;

    // Runs one statement in the server's form ($N parameters), making the connection again
    // first if it was lost. Throws DataError.
    std::shared_ptr<pg_result> run(const QByteArray &sql, const std::vector<std::optional<QByteArray>> &params);
    Connection &connection() const { return m_cn; }

    // The server's form of a statement: `?N` as `$N`, a bare `?` as the next number.
    static QByteArray serverSql(const QByteArray &utf8Sql);

private:
    void reconnect();
    void configure();
    void simple(const char *sql, const QString &action);
    // `decisive`: a write that commits by itself (outside a transaction).
    pg_result *execute(const QByteArray &sql, const std::vector<std::optional<QByteArray>> &params, bool decisive);
    pg_result *send(const char *sql);
    void startCall();
    // The results of what was just sent: the first failure, or the last result.
    pg_result *collect(bool cancellable, bool decisive);
    DataError stallError(const QString &action) const;
    DataError error(pg_result *result, const QString &action);

    Connection &m_cn;
    std::unique_ptr<PgConnection> m_pg;
    bool m_lost = false;                      // the connection broke; made again on next use
    QHash<QByteArray, QByteArray> m_prepared; // statement text -> its name on the server
    int m_statementTimeoutMs = 0;  // the session's statement_timeout; 0: none
    bool m_waiting = false;        // a statement waits for the server's answer
    bool m_cancelled = false;      // the last wait: the user chose 取消
    bool m_stalled = false;        // the last wait: no answer in time, the connection was cut
    bool m_stallDecisive = false;  // the last statement sent commits by itself (a COMMIT, a write outside a transaction)
};
