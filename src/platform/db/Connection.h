#pragma once

#include "platform/db/DataError.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QHash>

#include <memory>
#include <optional>
#include <vector>

class Engine;
class EngineReader;
class KeyListRead;
class ServerWaitView;
class SqliteEngine;
struct sqlite3;

// One database connection, addressed by an ADO-style connection string whose
// "Data Source" piece names the file, which its engine (SqliteEngine) opens with SQLite's own
// API. Opening never creates a file: a missing file is an error. Every connection offers the
// SQL functions filter_like(value, pattern) and filter_equal(value, text), the dataset
// filter's like and = (Filter::likeMatch, Filter::equalFold).
//
// In team mode (SetServer) the same connection is a session on a PostgreSQL server through
// libpq (PgEngine), whose database has the same tables and the same two functions. The
// connection keeps the transaction's bookkeeping; what differs between the two lives in the
// engines.
class Connection : public QObject
{
    Q_OBJECT
public:
    explicit Connection(QObject *parent = nullptr);
    ~Connection() override;

    // Taken only while the connection is closed.
    void SetConnectionString(const QString &text);
    QString ConnectionString() const { return m_connectionString; }
    // The file named by the "Data Source" piece of the connection string.
    QString DataSourcePath() const;

    // Team mode: a libpq connection string (host=… port=… dbname=… user=… sslmode=…). When
    // set, the connection opens that PostgreSQL database instead of the file; empty: the file.
    // Taken only while the connection is closed.
    void SetServer(const QString &conninfo);
    // A server folds the Latin letters of names to lower case; results name these columns
    // as given here instead ("ID", not "id"), as a file's results do.
    void SetNameSpellings(const QStringList &names);
    QString spelled(const QString &serverName) const { return m_spellings.value(serverName, serverName); }
    QString Server() const { return m_server; }
    bool OnServer() const { return !m_server.isEmpty(); }
    // For messages: the server's host, port and database, and the one in use when the line
    // names several; empty on a file.
    QString serverWhere() const;

    void SetKeepConnection(bool on) { m_keepConnection = on; }
    bool KeepConnection() const { return m_keepConnection; }
    void SetLoginPrompt(bool on) { m_loginPrompt = on; }
    bool LoginPrompt() const { return m_loginPrompt; }

    // A read-only connection is for files from elsewhere (the import): opened with mode=ro,
    // trusted_schema off and SQLite's defensive setting, and it leaves nothing beside the file.
    void SetReadOnly(bool on) { m_readOnly = on; }
    bool ReadOnly() const { return m_readOnly; }

    void Open();
    void Close(); // closing a closed connection does nothing
    void SetConnected(bool on);
    bool Connected() const { return m_engine != nullptr; }

    // One transaction at a time; it covers every dataset and command on this connection. On a
    // read-only connection it is one consistent read: nothing written elsewhere meanwhile shows.
    void BeginTrans();
    // A commit that fails with the transaction still open (another program's lock, a rule
    // checked at commit) leaves it open, to be retried or rolled back; one that the engine
    // answered by ending the transaction leaves none, and throws an error that says so.
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return m_inTransaction; }
    // The engine ended the transaction on its own (a full disk, an I/O error): everything
    // written since BeginTrans is gone from the file, every write is refused, and only
    // RollbackTrans is left to do. The error that ended it, if so.
    bool TransactionEnded() const { return m_endedBy.has_value(); }
    std::optional<DataError> TransactionEndedBy() const { return m_endedBy; }

    // How long one user action may wait in all for another program's lock on the file,
    // before the engine's "busy" failure is let through.
    // On a server it is the session's lock_timeout: the wait for a colleague's row.
    void SetLockWait(int milliseconds);
    int LockWait() const { return m_lockWaitMs; }
    // On a server: how long the program waits for an answer before it counts the server as
    // stalled, cuts the connection and says so (the next action connects again). Never less
    // than the session's own statement bound and a margin, so that a statement the server
    // ends is told as such.
    void SetAnswerWait(int milliseconds) { m_answerWaitMs = milliseconds; }
    int AnswerWait() const;
    // What the user sees while a statement waits for the server, and where 取消 comes from.
    void SetWaitView(ServerWaitView *view) { m_waitView = view; }
    ServerWaitView *WaitView() const { return m_waitView; }

    // For the data layer only.
    // The open engine; nullptr while closed.
    Engine *engine() const { return m_engine.get(); }
    // The file engine, when the connection is open on a file.
    SqliteEngine *fileEngine() const;
    sqlite3 *handle() const;
    // Statements that wrote (or may have) through this connection so far: what was read
    // apart from it is stale once this moved.
    quint64 writeCount() const { return m_writes; }
    void countWrite()
    {
        if (!m_readsApart.empty())
            finishReadsApart();
        ++m_writes;
    }
    // A read of the file apart from this connection that holds the file until it is done: the
    // connection's next write waits for it (the file would refuse the commit meanwhile).
    void waitBeforeWrites(const std::shared_ptr<KeyListRead> &read);
    // Waits for those reads to end: before a write, or when another program's commit waits
    // for them while this connection waits for that commit.
    void finishReadsApart();
    // Throws DataError if the connection is closed (either engine).
    void requireConnected(const QString &what) const;
    // The file's handle; throws DataError if the connection is closed or on a server. `what`
    // says who needed it.
    sqlite3 *requireHandle(const QString &what) const;
    // Runs a statement that returns no rows; throws DataError with the engine's text.
    void exec(const char *sql);

    // The engine's dialect (see Engine): a name as a statement writes it, the statement
    // naming a table's integer key, what an INSERT needs to hand its new key back.
    QString quotedName(const QString &name) const;
    QString integerKeySql() const;
    QString newKeyClause(const QString &keyColumn) const;
    // Colleagues write the same tables at the same time (a server).
    bool sharedWithOthers() const;
    // See Engine: what moves with other connections' commits (none on a server), and whether
    // a table's count and key span come cheaply. The first throws if the connection is closed.
    std::optional<qint64> dataVersion();
    bool countsCheaply() const;
    // Whether the engine can open a second read-only connection for a worker thread, and one;
    // nullptr where it has none or it does not open.
    bool readsApart() const;
    std::unique_ptr<EngineReader> openReader() const;

    // Every engine failure on this connection passes here before it is thrown: one that
    // ended the transaction marks the error and the connection (and is told once).
    void noticeFailure(DataError &error);
    // Throws if a write must not run now (the engine ended the transaction).
    void checkWriteAllowed() const;

signals:
    // The connection was opened (or made again): what lives only as long as it (temporary
    // tables, functions) is set up again here.
    void opened();
    // Datasets on this connection close themselves before the file is released.
    void aboutToClose();
    // The engine ended the transaction on its own; emitted once, before the error is thrown.
    void transactionEnded();
    // A wait for another program's lock begins (once per wait; one that finds the action's
    // time used up fails at once, without waiting and without this signal); and, once per
    // action that waited, the action is over (the program waits for input again).
    void lockWaitStarted();
    void lockWaitEnded();

private:
    void forgetTransaction();

    QString m_connectionString;
    QString m_server;
    QHash<QString, QString> m_spellings; // folded -> as the program spells it
    bool m_keepConnection = false;
    bool m_loginPrompt = false;
    bool m_readOnly = false;
    bool m_inTransaction = false;
    std::optional<DataError> m_endedBy;
    std::unique_ptr<Engine> m_engine;
    quint64 m_writes = 0;
    std::vector<std::weak_ptr<KeyListRead>> m_readsApart;
    ServerWaitView *m_waitView = nullptr;
    int m_answerWaitMs = 25000; // a stalled server is told within half a minute
    int m_lockWaitMs = 2000;    // past about two seconds long work would owe the user a progress dialog
};

// Rolls back on scope exit unless the transaction was committed, so no failure
// leaves a transaction open.
class TransactionGuard
{
public:
    explicit TransactionGuard(Connection &cn) : m_cn(cn) { m_cn.BeginTrans(); }
    ~TransactionGuard();
    void commit();
    TransactionGuard(const TransactionGuard &) = delete;
    TransactionGuard &operator=(const TransactionGuard &) = delete;

private:
    Connection &m_cn;
    bool m_done = false;
};
