#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement that is always finalized; every failure becomes a DataError with
// the engine's message.
class Statement
{
public:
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
    int changes() const;
    sqlite3_stmt *get() const { return m_st; }
    [[noreturn]] void fail() const;

    // Prepared statements are kept for reuse per connection; they must go before the
    // connection closes.
    static void releaseCached(sqlite3 *db);

private:
    sqlite3 *m_db;
    QByteArray m_sql;
    sqlite3_stmt *m_st = nullptr;
    bool m_stepped = false;
};
