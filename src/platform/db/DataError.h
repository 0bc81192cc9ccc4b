#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

// The data layer's error. Commands that do not catch it let it reach the application object,
// which shows it.
//
// An engine's failure carries what it was (the kind, filled in by the engine code from its own
// error code, so that nothing depends on the engine's wording), the engine's own words and
// code for support, and the user's text built from them: what failed, why, in Chinese, with the
// engine's words in brackets. Errors of our own carry just their text.
class DataError : public std::runtime_error
{
public:
    enum class Kind {
        Program,      // our own check (no current row, closed dataset, ...)
        Busy,         // another program holds the file's lock
        Locked,       // a table is locked by another operation on the same connection
        Full,         // the disk (or the database's size limit) is full
        ReadOnly,     // the file cannot be written
        IoError,      // reading or writing the file failed
        Corrupt,      // the file is damaged
        NotADatabase, // the file is no database
        Constraint,   // a row breaks a rule of the database
        Engine,       // any other failure the engine reports
        RowLocked,    // a colleague's open edit holds the row (team mode)
        Disconnected, // the connection to the server was lost (team mode)
        Denied,       // the server's user may not do this (team mode)
        Conflict,     // a colleague saved or deleted the row since it was read (team mode)
        Cancelled,    // the user chose 取消 and the server stopped the statement (team mode)
        TimedOut,     // the server ended a statement that ran past its bound (team mode)
    };

    explicit DataError(const QString &text)
        : std::runtime_error(text.toStdString()), m_text(text)
    {
    }
    // `action` names what failed ("保存记录"); `engineCode` is a file engine's extended code.
    DataError(Kind kind, const QString &action, const QString &engineText, int engineCode)
        : DataError(composeText(kind, action, engineText))
    {
        m_kind = kind;
        m_engineText = engineText;
        m_engineCode = engineCode;
    }

    // An engine's failure told in words of our own.
    static DataError told(Kind kind, const QString &text, const QString &engineText, int engineCode)
    {
        DataError e(text);
        e.m_kind = kind;
        e.m_engineText = engineText;
        e.m_engineCode = engineCode;
        return e;
    }

    QString text() const { return m_text; }
    Kind kind() const { return m_kind; }
    QString engineText() const { return m_engineText; }
    // The engine's own code for support: SQLite's extended result code (0 on a server), or the
    // server's SQLSTATE ("23505"; empty for a file).
    int engineCode() const { return m_engineCode; }
    QByteArray sqlState() const { return m_sqlState; }
    void setSqlState(const QByteArray &state) { m_sqlState = state; }

    // The engine ended the connection's transaction with (or before) this failure: nothing
    // written since BeginTrans is in the file any more, and nothing more may be written until
    // the transaction's owner has rolled back.
    bool transactionEnded() const { return m_transactionEnded; }
    void setTransactionEnded() { m_transactionEnded = true; }

    // The server stopped answering after it was sent a COMMIT (or a write that commits by
    // itself): it may still carry it out, so nobody can say whether the change was saved.
    bool outcomeUnknown() const { return m_outcomeUnknown; }
    void setOutcomeUnknown() { m_outcomeUnknown = true; }

    // What becomes true once the user has read this error (a colleague's change, now known,
    // may be replaced knowingly). Whoever shows the error calls toldToUser(); an error that is
    // swallowed instead changes nothing, and the same failure comes again.
    void setWhenTold(std::function<void()> action) { m_whenTold = std::make_shared<std::function<void()>>(std::move(action)); }
    void toldToUser() const
    {
        if (m_whenTold && *m_whenTold)
            std::exchange(*m_whenTold, nullptr)();
    }

    // Why it failed, as the user reads it ("磁盘已满"); empty for our own errors.
    static QString reason(Kind kind);
    // "<action>失败：<reason>。" and, on a line of its own, the engine's words in brackets.
    static QString composeText(Kind kind, const QString &action, const QString &engineText);
    // The engine's words in brackets, as the messages append them ("（database is locked）").
    static QString bracketed(const QString &engineText);

private:
    QString m_text;
    Kind m_kind = Kind::Program;
    QString m_engineText;
    int m_engineCode = 0;
    QByteArray m_sqlState;
    bool m_transactionEnded = false;
    bool m_outcomeUnknown = false;
    std::shared_ptr<std::function<void()>> m_whenTold;
};
