#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class Connection;
struct pg_result;
struct sqlite3;
struct sqlite3_stmt;

// A prepared statement that is always finalized; every failure becomes a DataError with
// the engine's message. Made on a Connection it runs on whichever engine that connection has:
// the SQL is written once, with `?` or `?N` for parameters, in the part of SQL both engines
// speak alike.
class Statement
{
public:
    Statement(Connection &cn, const QString &sql);
    // SQLite alone (inspecting and making files).
    Statement(sqlite3 *db, const QString &sql);
    Statement(sqlite3 *db, const QByteArray &utf8Sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bindText(int index, const QString &text);
    // Text given as the bytes to store, valid UTF-8 or not.
    void bindText(int index, const QByteArray &bytes);
    void bindInt64(int index, qint64 value);
    void bindNull(int index);
    // One step: true while a row is there. A statement that writes is refused while its
    // connection's transaction has been ended by the engine.
    bool step();
    // Steps until done.
    void run();
    // SQLite: ready to run again with new parameters (the next row of a copy).
    void reset();
    int changes() const;

    // The current row, after a step that found one. Column text is UTF-8 (nullptr for NULL,
    // with `*len` set to -1); it stays valid until the next step.
    int columnCount() const;
    QString columnName(int column) const;
    const char *columnText(int column, int *len) const;
    QString columnString(int column) const;
    qint64 columnInt64(int column) const;
    bool columnIsNull(int column) const;

    // SQLite alone: the engine's statement.
    sqlite3_stmt *get() const { return m_st; }
    [[noreturn]] void fail() const;

    // Prepared statements are kept for reuse per connection; they must go before the
    // connection closes.
    static void releaseCached(sqlite3 *db);

    // The server's form of a statement: `?N` as `$N`, a bare `?` as the next number.
    static QByteArray serverSql(const QByteArray &utf8Sql);

private:
    void prepareSqlite();
    bool stepServer();

    sqlite3 *m_db = nullptr;
    QByteArray m_sql;
    sqlite3_stmt *m_st = nullptr;
    bool m_stepped = false;

    // On a server: the parameters, then the whole result, walked row by row.
    Connection *m_server = nullptr;
    std::vector<std::optional<QByteArray>> m_params;
    std::shared_ptr<pg_result> m_result;
    int m_row = -1;
    int m_changes = 0;
};
