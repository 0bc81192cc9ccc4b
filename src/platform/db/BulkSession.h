#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PgConnection;

// Whole-table work on the team's server (setting it up, loading, dumping, merging and
// replacing its tables): a session of its own, apart from the program's Connection, so that
// no statement bound or per-statement savepoint applies. The server's dialect for it (bulk
// copy, table locks, key counters, scratch tables) is said here and nowhere else. Names of
// tables and columns are the program's own, written into the SQL as the server's schema names
// them. Failures throw DataError naming the server.
class BulkSession
{
public:
    explicit BulkSession(const QString &conninfo);
    ~BulkSession();
    BulkSession(const BulkSession &) = delete;
    BulkSession &operator=(const BulkSession &) = delete;

    enum class Snapshot {
        None,         // each statement sees what is committed when it starts
        Fixed,        // one snapshot for the whole transaction
        FixedReadOnly // the same, and nothing is written
    };
    void begin(Snapshot snapshot = Snapshot::None);
    void commit();

    // How long the transaction waits for a colleague's lock, then fails.
    void setLockWait(int milliseconds);
    // For a few set-wise statements over many rows: sorts in memory, and no time spent
    // compiling plans that run once.
    void tuneForSetWork();
    // Nobody writes `tables` until the transaction ends; colleagues still read them.
    void lockAgainstWriters(const QStringList &tables);

    bool tableExists(const QString &table);
    qint64 rowCount(const QString &table);
    // The highest ID of `table`; 0 when it has no rows.
    qint64 highestId(const QString &table);
    void deleteAll(const QString &table);
    // The last ID the server handed out for `table`; 0 before the first.
    qint64 idCounter(const QString &table);
    // Moving a counter needs more than handing out IDs: the administrator's right.
    bool mayMoveIdCounter(const QString &table);
    // The next ID handed out is `last` + 1.
    void moveIdCounter(const QString &table, qint64 last);

    // A table of the transaction's own, gone at its end: with the columns of `likeTable`, or
    // made from the rows of `select`.
    void scratchLike(const QString &name, const QString &likeTable);
    void scratchAs(const QString &name, const QString &select);
    // Fresh statistics for the planner after rows went in.
    void analyze(const QStringList &tables);

    // Rows going in, filled a piece at a time.
    class Rows
    {
    public:
        explicit Rows(QByteArray *piece) : m_piece(piece) {}
        void add(const QString &value, bool isNull = false);
        void endRow();

    private:
        QByteArray *m_piece;
        bool m_first = true;
    };
    // Streams rows into `table`'s columns in order: `next` adds some and returns false when
    // there are no more.
    void copyIn(const QString &table, const std::function<bool(Rows &rows)> &next);
    // Every row of `table` in ID order, each value as the bytes the server holds (nullopt: NULL).
    void copyOut(const QString &table, const std::function<void(const std::vector<std::optional<QByteArray>> &values)> &row);

    // Statements of the server's SQL, for what only set-wise SQL says well (a merge).
    void runScript(const QString &sql);
    QString value(const QString &sql);

private:
    std::unique_ptr<PgConnection> m_pg;
};
