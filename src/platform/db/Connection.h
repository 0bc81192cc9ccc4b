#pragma once

#include <QObject>
#include <QString>

struct sqlite3;

// One database connection, addressed by an ADO-style connection string whose
// "Data Source" piece names the file. The file is opened through Qt SQL's QSQLITE
// driver; the data layer then works on the driver's sqlite3 handle directly.
// Opening never creates a file: a missing file is an error. Every connection offers the SQL
// functions filter_like(value, pattern) and filter_equal(value, text), the dataset filter's
// like and = (Filter::likeMatch, Filter::equalFold).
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

    void SetKeepConnection(bool on) { m_keepConnection = on; }
    bool KeepConnection() const { return m_keepConnection; }
    void SetLoginPrompt(bool on) { m_loginPrompt = on; }
    bool LoginPrompt() const { return m_loginPrompt; }

    // A read-only connection is for files from elsewhere (the import): opened with mode=ro,
    // trusted_schema off and SQLite's defensive setting.
    void SetReadOnly(bool on) { m_readOnly = on; }
    bool ReadOnly() const { return m_readOnly; }

    void Open();
    void Close(); // closing a closed connection does nothing
    void SetConnected(bool on);
    bool Connected() const { return m_db != nullptr; }

    // One transaction at a time; it covers every dataset and command on this connection.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return m_inTransaction; }

    // For the data layer only.
    sqlite3 *handle() const { return m_db; }
    // Throws DataError if the connection is closed; `what` says who needed it.
    sqlite3 *requireHandle(const QString &what) const;
    // Runs a statement that returns no rows; throws DataError with the engine's text.
    void exec(const char *sql);
    QString lastErrorText() const;

signals:
    // Datasets on this connection close themselves before the file is released.
    void aboutToClose();

private:
    QString m_connectionString;
    QString m_qtName;
    bool m_keepConnection = false;
    bool m_loginPrompt = false;
    bool m_readOnly = false;
    bool m_inTransaction = false;
    sqlite3 *m_db = nullptr;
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
