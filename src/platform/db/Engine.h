#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class Connection;

// One prepared statement of an engine. The SQL it was made from is the engine's own text.
// Column text is UTF-8 (nullptr for NULL, `*len` then -1) and stays valid until the next step.
// Failures throw DataError with the kind and the engine's own code.
class EngineStatement
{
public:
    virtual ~EngineStatement() = default;

    virtual void bindText(int index, const QByteArray &bytes) = 0;
    virtual void bindInt64(int index, qint64 value) = 0;
    virtual void bindNull(int index) = 0;
    // One step: true while a row is there.
    virtual bool step() = 0;
    // Ready to run again with new parameters.
    virtual void reset() = 0;
    virtual int changes() const = 0;
    // Runs an INSERT to its end; the key the engine gave the new row, if it gave one.
    virtual std::optional<qint64> insertedKey() = 0;

    virtual int columnCount() = 0;
    virtual QString columnName(int column) = 0;
    virtual const char *columnText(int column, int *len) const = 0;
    virtual qint64 columnInt64(int column) const = 0;
    virtual bool columnIsNull(int column) const = 0;
};

// A second connection to the same database that only reads, for a worker thread: used by
// one thread at a time, and apart from the connection's transaction.
class EngineReader
{
public:
    virtual ~EngineReader() = default;
    virtual std::unique_ptr<EngineStatement> prepare(const QByteArray &sql) = 0;
    // From another thread: the statement running on it stops with an error.
    virtual void interrupt() {}
};

// What a Connection needs of its database engine: a SQLite file (SqliteEngine) or a session
// on the team's PostgreSQL server (PgEngine). The transaction's bookkeeping (one at a time,
// ended by the engine or not) stays with the Connection; the engine does what it is told and
// says what it sees.
class Engine
{
public:
    virtual ~Engine() = default;

    // The engine the connection's settings name, not open yet.
    static std::unique_ptr<Engine> make(Connection &cn);

    virtual void open() = 0;
    // Lets the database go; a transaction still open is rolled back first.
    virtual void close(bool inTransaction) = 0;
    // True when the engine should be opened again before a write transaction (a file that
    // became writable since it was opened).
    virtual bool wantsReopen() { return false; }

    virtual void begin() = 0;
    virtual void commit() = 0;
    // `endedByEngine`: the engine ended the transaction on its own before.
    virtual void rollback(bool endedByEngine) = 0;
    // After a failure inside a transaction: whether the engine still has it going.
    virtual bool transactionGoesOn() const = 0;

    // A statement without rows or parameters, in the engine's own text.
    virtual void exec(const char *sql) = 0;
    // `sql` is written once for both engines (`?` or `?N` for parameters).
    virtual std::unique_ptr<EngineStatement> prepare(const QByteArray &sql) = 0;
    // The connection's lock wait changed.
    virtual void lockWaitChanged() {}
    // The engine's own bound on a statement (0: none), which the program's wait must exceed.
    virtual int statementBound() const { return 0; }

    // The dialect: a table's or column's name as a statement's text must write it.
    virtual QString quotedName(const QString &name) const = 0;
    // A name in SQL's double quotes, as written.
    static QString quoted(const QString &name);
    // A statement naming the integer primary key of the table given as ?1 (no row, or more
    // than one: none).
    virtual QString integerKeySql() const = 0;
    // What an INSERT needs at its end to hand back the new row's key `keyColumn`.
    virtual QString newKeyClause(const QString &keyColumn) const = 0;
    // For messages: the server's host, port and database (the one in use when the line names
    // several); empty on a file.
    virtual QString where() const { return QString(); }
    // Others write the same tables at the same time (colleagues on a server).
    virtual bool sharedWithOthers() const = 0;
    // A number that moves whenever another connection commits to the database; none where
    // others change it at any time (a server).
    virtual std::optional<qint64> dataVersion() { return std::nullopt; }
    // A table's count(*), and min() and max() of its integer key, come without reading its
    // rows (a file's b-tree knows them; a server's count reads every row it may see).
    virtual bool countsCheaply() const { return false; }
    // A second, read-only connection for a worker (nullptr where it does not open), where the
    // engine has such.
    virtual bool readsApart() const { return false; }
    virtual std::unique_ptr<EngineReader> openReader() const { return nullptr; }
};
