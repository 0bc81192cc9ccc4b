#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct sqlite3;

// A throw-away installation for one test: <tmp>/bin/orvane stands in for the executable,
// so the program finds <tmp>/data/kdx.dat (made fresh from the schema) and
// <tmp>/bin/orvane.INI, exactly as it would beside a real executable.
class TestEnv
{
public:
    explicit TestEnv(bool withDatabase = true);
    ~TestEnv();

    QString dir() const { return m_dir.path(); }
    QString exePath() const;
    QString dbPath() const;
    QString iniPath() const;

    // Another database file made from the schema, e.g. for import or restore.
    QString makeDatabase(const QString &name) const;

    void writeIni(const QByteArray &bytes) const;
    QByteArray readIni() const;

private:
    QTemporaryDir m_dir;
};

// Direct access to a database file beside the program, as `sqlite3` would have it: for
// setting up rows and for checking what reached the file.
class PgConnection;

class SqlFile
{
public:
    explicit SqlFile(const QString &path);
    // The same on a server's database (a test's own, see TestServer): the SQL the tests write
    // for the file, with `?`/`?N` parameters and quoted names as the file spells them.
    struct Server
    {
        QString conninfo;
    };
    explicit SqlFile(const Server &server);
    ~SqlFile();
    SqlFile(const SqlFile &) = delete;
    SqlFile &operator=(const SqlFile &) = delete;

    void exec(const QString &sql);
    // Every row of a query, each value as text (NULL as an empty text).
    QList<QStringList> rows(const QString &sql);
    QString value(const QString &sql);
    int count(const QString &table);
    // Adds a unit with the given columns (name -> value) and returns its ID.
    qint64 addUnit(const QList<QPair<QString, QString>> &values);
    qint64 addUnit(const QString &name);
    qint64 addSale(qint64 unitId, const QString &product, const QString &price = QString(),
                   const QString &remark = QString());
    qint64 addVisit(qint64 unitId, const QString &date, const QString &rating = QString(),
                    const QString &summary = QString());

    // SQL that makes the engine of this run (file or server, see TestServer) refuse a
    // statement: `event` is "INSERT", "UPDATE", "UPDATE OF 类型" or "DELETE" on `table`,
    // refused with `message` when `when` (a condition on NEW, or empty: always) holds.
    static QString refusal(const QString &name, const QString &event, const QString &table, const QString &when,
                           const QString &message);

private:
    QString forServer(const QString &sql) const;
    qint64 insert(const QString &sql, const QStringList &values, qint64 unitId = -1);

    sqlite3 *m_db = nullptr;
    std::unique_ptr<PgConnection> m_pg;
};
