#pragma once

#include "platform/db/Engine.h"

#include <QElapsedTimer>
#include <QObject>

struct sqlite3;
struct sqlite3_stmt;

// A statement on a SQLite handle. Prepared statements are kept for reuse per handle and SQL
// text (datasets run the same few over and over); they must go before the handle closes.
class SqliteStatement final : public EngineStatement
{
public:
    SqliteStatement(sqlite3 *db, const QByteArray &sql);
    ~SqliteStatement() override;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    void bindText(int index, const QByteArray &bytes) override;
    void bindText(int index, const QString &text) { bindText(index, text.toUtf8()); }
    void bindInt64(int index, qint64 value) override;
    void bindNull(int index) override;
    // A statement that writes is refused while its connection's transaction has been ended by
    // the engine.
    bool step() override;
    void reset() override;
    int changes() const override;
    std::optional<qint64> insertedKey() override;

    int columnCount() override;
    QString columnName(int column) override;
    const char *columnText(int column, int *len) const override;
    qint64 columnInt64(int column) const override;
    bool columnIsNull(int column) const override;

    sqlite3_stmt *get() const { return m_st; }
    [[noreturn]] void fail() const;

    static void releaseCached(sqlite3 *db);

private:
    friend class SqliteReader;
    struct Detached {};
    // For a worker's own handle: neither cached nor seen by a connection.
    SqliteStatement(sqlite3 *db, const QByteArray &sql, Detached);

    sqlite3 *m_db = nullptr;
    QByteArray m_sql;
    sqlite3_stmt *m_st = nullptr;
    bool m_stepped = false;
    bool m_detached = false;
};

// The file engine: a SQLite database opened with SQLite's own API. Opening never creates a
// file. Every handle offers the SQL functions filter_like(value, pattern) and
// filter_equal(value, text), the dataset filter's like and = (Filter::likeMatch,
// Filter::equalFold). A read-only connection is for files from elsewhere: opened with mode=ro,
// trusted_schema off and SQLite's defensive setting, and it leaves nothing beside the file.
class SqliteEngine final : public QObject, public Engine
{
public:
    explicit SqliteEngine(Connection &cn);
    ~SqliteEngine() override;

    void open() override;
    void close(bool inTransaction) override;
    bool wantsReopen() override;
    void begin() override;
    void commit() override;
    void rollback(bool endedByEngine) override;
    bool transactionGoesOn() const override;
    void exec(const char *sql) override;
    std::unique_ptr<EngineStatement> prepare(const QByteArray &sql) override;

    QString quotedName(const QString &name) const override;
    QString integerKeySql() const override;
    QString newKeyClause(const QString &keyColumn) const override;
    bool sharedWithOthers() const override { return false; }
    std::optional<qint64> dataVersion() override;
    bool countsCheaply() const override { return true; }
    bool readsApart() const override { return m_db != nullptr; }
    std::unique_ptr<EngineReader> openReader() const override;

    sqlite3 *handle() const { return m_db; }
    // A step that must not wait for another program's lock (an online copy's) turns the wait
    // off around itself.
    void setLockWaitOn(bool on);

    // The open connection whose engine handle this is, if any.
    static Connection *owning(sqlite3 *db);

private:
    static int busyHandler(void *self, int count);
    int waitForLock(int count);
    void lockWaitActionOver();
    void settleAfterRollback();

    Connection &m_cn;
    sqlite3 *m_db = nullptr;
    qint64 m_waitedMs = 0;      // in the current action, before the current wait
    qint64 m_thisWaitMs = 0;    // the current (or last) wait
    int m_waitLevel = -1;       // event-loop level of the action's first wait; -1 while none
    bool m_waitShown = false;   // lockWaitStarted in this action, lockWaitEnded not yet
    QElapsedTimer m_waitClock;  // the current wait
};
