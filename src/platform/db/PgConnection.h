#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct pg_conn;

// One connection to a PostgreSQL server, addressed by a libpq connection string; passwords come
// from libpq's own places (~/.pgpass, PGPASSFILE, a service file), never from us. Values are
// always sent as parameters; failures throw DataError with the server's text.
class PgConnection
{
public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // Throws DataError naming host, port and database (never a password). `defaults` are
    // keywords in force unless the connection string (or URI) sets them.
    void open(const QString &conninfo, const QList<std::pair<QByteArray, QByteArray>> &defaults = {});
    void close();
    // The same line again on the open handle (after a lost connection); false when no server
    // of the line took it (libpq's text in the handle's error message).
    bool reconnect();
    bool connected() const { return m_conn != nullptr; }
    // For the data layer's server engine.
    pg_conn *handle() const { return m_conn; }
    // "主机 …，端口 …，数据库 …" of the open (or last tried) connection; with several hosts in
    // the line, also the one the session is (or was last) on.
    QString where() const { return m_where; }

    // Several statements in one text, as a script holds them (no parameters).
    void execScript(const QString &sql);
    // A statement without rows.
    void exec(const QString &sql, const QStringList &params = {});
    // Every row of a small result, NULL as an empty text.
    QList<QStringList> rows(const QString &sql, const QStringList &params = {});
    QString value(const QString &sql, const QStringList &params = {});

    // COPY … FROM STDIN in text format: `next` fills the next piece and returns false when
    // there is no more.
    void copyIn(const QString &sql, const std::function<bool(QByteArray *piece)> &next);
    // COPY … TO STDOUT in text format: `line` gets each row's line, without its line break.
    void copyOut(const QString &sql, const std::function<void(const QByteArray &line)> &line);

    // Where a connection string leads, for messages: "主机 …，端口 …，数据库 …".
    static QString describe(const QString &conninfo);

    // COPY's text format: a value escaped, and a row's line split back into values; `nulls`
    // says which were \N.
    static void appendCopyValue(QByteArray *line, const QString &value, bool isNull = false);
    static QStringList splitCopyLine(const QByteArray &line, QList<bool> *nulls = nullptr);
    // The same as the bytes they stand for (nullopt: \N), for copying on without a detour.
    static void splitCopyFields(const QByteArray &line, std::vector<std::optional<QByteArray>> *fields);

private:
    [[noreturn]] void fail(const QString &what) const;
    QString m_conninfo;
    QString m_where;
    pg_conn *m_conn = nullptr;
};
