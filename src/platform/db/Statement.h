#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class Connection;
class EngineStatement;

// A prepared statement that is always finalized; every failure becomes a DataError with
// the engine's message. Made on a Connection it runs on whichever engine that connection has:
// the SQL is written once, with `?` or `?N` for parameters, in the part of SQL both engines
// speak alike.
class Statement
{
public:
    Statement(Connection &cn, const QString &sql);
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
    // Runs an INSERT that ends with the connection's newKeyClause: the new row's key, if the
    // engine gave one.
    std::optional<qint64> insertedKey();
    // Ready to run again with new parameters (the next row of a copy).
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

private:
    std::unique_ptr<EngineStatement> m_st;
};
