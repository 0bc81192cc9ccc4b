/*
 * Wraps one libpq session: it opens and reopens the connection, runs statements, and streams COPY
 * data in both directions. Statements go through PQexec or, with parameters, through the local
 * run(); a result status other than the expected one ends in fail(), which throws with the
 * server's text and the place kept in m_where. The COPY calls move raw text lines, and the static
 * helpers at the end escape values for such lines and split them back. One handle is shared by all
 * of this, so each call reads its results to the end before the next begins.
 */
#include "platform/db/PgConnection.h"

#include "platform/db/DataError.h"
#include "platform/db/ServerAddress.h"

#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace {

struct ResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

QString serverText(const PGconn *conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

} // namespace

PgConnection::~PgConnection()
{
    close();
}

QString PgConnection::describe(const QString &conninfo)
{
    QString host, port, dbname, service;
    char *err = nullptr;
    // A string that does not parse gives null, and the description then shows the default mark for
    // each part instead of failing.
    PQconninfoOption *opts = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (err)
        PQfreemem(err);
    if (opts) {
        for (PQconninfoOption *o = opts; o->keyword; ++o) {
            if (!o->val)
                continue;
            const QString v = QString::fromUtf8(o->val);
            // A host name is preferred to hostaddr in whichever order the options come: hostaddr
            // fills only an empty host, and a later host replaces it.
            if (qstrcmp(o->keyword, "host") == 0 || (qstrcmp(o->keyword, "hostaddr") == 0 && host.isEmpty()))
                host = v;
            else if (qstrcmp(o->keyword, "port") == 0)
                port = v;
            else if (qstrcmp(o->keyword, "dbname") == 0)
                dbname = v;
            else if (qstrcmp(o->keyword, "service") == 0)
                service = v;
        }
        PQconninfoFree(opts);
    }
    const QString unset = QStringLiteral("（默认）");
    QString out = QStringLiteral("主机 %1，端口 %2，数据库 %3")
                      .arg(host.isEmpty() ? unset : host, port.isEmpty() ? unset : port, dbname.isEmpty() ? unset : dbname);
    if (!service.isEmpty())
        out += QStringLiteral("，服务 ") + service;
    return out;
}

void PgConnection::open(const QString &conninfo, const QList<std::pair<QByteArray, QByteArray>> &defaults)
{
    // The old session is dropped before the new one is tried, so after a failed open m_conn is
    // null while m_where still names the server that was tried.
    close();
    m_conninfo = conninfo;
    m_where = describe(conninfo);
    // The string is expanded in place of "dbname": what it sets wins over what comes before.
    const QByteArray string = conninfo.toUtf8();
    // Both arrays hold bare pointers into `all` and `string`, which therefore have to stay
    // unchanged until the connect call returns.
    std::vector<const char *> keys;
    std::vector<const char *> values;
    // Several servers: the session goes to the one that takes writes, unless the line says.
    QList<std::pair<QByteArray, QByteArray>> all = defaults;
    if (ServerAddress::severalHosts(conninfo))
        all.append(std::pair<QByteArray, QByteArray>("target_session_attrs", "read-write"));
    for (const auto &d : all) {
        keys.push_back(d.first.constData());
        values.push_back(d.second.constData());
    }
    keys.push_back("dbname");
    values.push_back(string.constData());
    // libpq finds the end of the two parallel arrays by a null keyword.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The final 1 turns on the expansion of "dbname" as a connection string; with 0 the whole line
    // would be taken for a database name.
    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        // The message is copied out before PQfinish frees the handle that owns it. A null handle
        // means libpq could not even allocate one.
        const QString text = conn ? serverText(conn) : QStringLiteral("内存不足");
        PQfinish(conn);
        throw DataError(QStringLiteral("无法连接数据库服务器（%1）：%2").arg(m_where, text));
    }
    m_conn = conn;
    m_where = ServerAddress::withServerInUse(describe(conninfo), conninfo, m_conn);
    // Texts travel as UTF-8 whatever the server's own setting.
    PQsetClientEncoding(m_conn, "UTF8");
}

bool PgConnection::reconnect()
{
    // libpq tries the line's servers again from the first: after a failover, the new primary.
    PQreset(m_conn);
    // The handle stays the same object and is kept on failure, so the caller can read the error
    // from it. The client encoding belongs to the session and has to be set again, as
    // PgEngine::reconnect() does.
    const bool ok = PQstatus(m_conn) == CONNECTION_OK;
    m_where = ok ? ServerAddress::withServerInUse(describe(m_conninfo), m_conninfo, m_conn) : describe(m_conninfo);
    return ok;
}

void PgConnection::close()
{
    if (m_conn)
        PQfinish(m_conn);
    // Cleared so that closing twice, as by close() and then the destructor, frees the handle once.
    m_conn = nullptr;
}

void PgConnection::fail(const QString &what) const
{
    // The text is whatever the handle's latest failed operation left, so this has to be called
    // before another libpq call replaces it.
    throw DataError(QStringLiteral("%1失败（%2）：%3").arg(what, m_where, serverText(m_conn)));
}

namespace {

Result run(PGconn *conn, const QString &sql, const QStringList &params)
{
    // Owns the converted bytes while libpq reads them through the pointers in `values`.
    std::vector<QByteArray> utf8;
    utf8.reserve(size_t(params.size()));
    std::vector<const char *> values;
    for (const QString &p : params) {
        utf8.push_back(p.toUtf8());
        // A null QString is sent as SQL NULL, an empty but non-null one as an empty text.
        values.push_back(p.isNull() ? nullptr : utf8.back().constData());
    }
    return Result(PQexecParams(conn, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
}

} // namespace

void PgConnection::execScript(const QString &sql)
{
    if (!m_conn)
        throw DataError(QStringLiteral("数据库服务器没有连接。"));
    // PQexec runs the statements in order, stops at the first failure and returns only the last
    // result, so one status check covers the script. Without BEGIN or COMMIT in the text they form
    // a single transaction.
    Result r(PQexec(m_conn, sql.toUtf8().constData()));
    const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        fail(QStringLiteral("执行语句"));
}

void PgConnection::exec(const QString &sql, const QStringList &params)
{
    if (!m_conn)
        throw DataError(QStringLiteral("数据库服务器没有连接。"));
    Result r = run(m_conn, sql, params);
    const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        fail(QStringLiteral("执行语句"));
}

QList<QStringList> PgConnection::rows(const QString &sql, const QStringList &params)
{
    if (!m_conn)
        throw DataError(QStringLiteral("数据库服务器没有连接。"));
    Result r = run(m_conn, sql, params);
    // A statement that returns no row set ends here as a failure too, even when it succeeded;
    // those belong in exec().
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        fail(QStringLiteral("查询"));
    QList<QStringList> out;
    const int n = PQntuples(r.get());
    const int cols = PQnfields(r.get());
    for (int i = 0; i < n; ++i) {
        QStringList row;
        for (int c = 0; c < cols; ++c)
            row.append(PQgetisnull(r.get(), i, c) ? QString() : QString::fromUtf8(PQgetvalue(r.get(), i, c)));
        out.append(row);
    }
    return out;
}

QString PgConnection::value(const QString &sql, const QStringList &params)
{
    const QList<QStringList> r = rows(sql, params);
    // No row and a NULL in the first column both come back as a null QString.
    return r.isEmpty() ? QString() : r.first().value(0);
}

void PgConnection::copyIn(const QString &sql, const std::function<bool(QByteArray *)> &next)
{
    if (!m_conn)
        throw DataError(QStringLiteral("数据库服务器没有连接。"));
    {
        Result r(PQexec(m_conn, sql.toUtf8().constData()));
        if (!r || PQresultStatus(r.get()) != PGRES_COPY_IN)
            fail(QStringLiteral("复制数据"));
    }
    QByteArray piece;
    bool more = true;
    while (more) {
        piece.clear();
        more = next(&piece);
        // The piece is sent before `more` is looked at, so `next` may fill the last piece and
        // return false in the same call. Pieces need not end at a row's end.
        if (!piece.isEmpty() && PQputCopyData(m_conn, piece.constData(), int(piece.size())) != 1)
            fail(QStringLiteral("复制数据"));
    }
    // A null message ends the copy normally; a text here would make the server reject it.
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        fail(QStringLiteral("复制数据"));
    // Sending only queues data: a bad value or a broken constraint shows up in this final result.
    Result end(PQgetResult(m_conn));
    if (!end || PQresultStatus(end.get()) != PGRES_COMMAND_OK)
        fail(QStringLiteral("复制数据"));
    // The session stays busy until PQgetResult returns null, and would not accept the next
    // asynchronous command.
    while (PGresult *rest = PQgetResult(m_conn))
        PQclear(rest);
}

void PgConnection::copyOut(const QString &sql, const std::function<void(const QByteArray &)> &line)
{
    if (!m_conn)
        throw DataError(QStringLiteral("数据库服务器没有连接。"));
    {
        Result r(PQexec(m_conn, sql.toUtf8().constData()));
        if (!r || PQresultStatus(r.get()) != PGRES_COPY_OUT)
            fail(QStringLiteral("读取数据"));
    }
    for (;;) {
        char *buf = nullptr;
        // Waits for one whole row and returns its length; -1 is the end of the data, -2 an error.
        const int n = PQgetCopyData(m_conn, &buf, 0);
        if (n == -1)
            break;
        if (n < 0)
            fail(QStringLiteral("读取数据"));
        // The row "12", tab, "ab", line break has n = 6 and is passed on with len = 5.
        int len = n;
        if (len > 0 && buf[len - 1] == '\n')
            --len;
        // A view without a copy: the buffer is freed right after the call, so the callback has to
        // copy what it keeps.
        line(QByteArray::fromRawData(buf, len));
        PQfreemem(buf);
    }
    Result end(PQgetResult(m_conn));
    if (!end || PQresultStatus(end.get()) != PGRES_COMMAND_OK)
        fail(QStringLiteral("读取数据"));
    while (PGresult *rest = PQgetResult(m_conn))
        PQclear(rest);
}

void PgConnection::appendCopyValue(QByteArray *line, const QString &value, bool isNull)
{
    if (isNull) {
        // The bare marker cannot be mistaken for a value: a text of backslash and N has its
        // backslash doubled below. Tabs between values and the line's end are left to the caller.
        line->append("\\N");
        return;
    }
    const QByteArray u = value.toUtf8();
    // Going byte by byte is sound for UTF-8, where the bytes of a multibyte character never equal
    // one of these ASCII codes.
    for (const char c : u) {
        switch (c) {
        case '\\':
            line->append("\\\\");
            break;
        case '\t':
            line->append("\\t");
            break;
        case '\n':
            line->append("\\n");
            break;
        case '\r':
            line->append("\\r");
            break;
        default:
            line->append(c);
        }
    }
}

void PgConnection::splitCopyFields(const QByteArray &line, std::vector<std::optional<QByteArray>> *fields)
{
    fields->clear();
    QByteArray field;
    bool null = false;
    // Closes the current field and prepares for the next; a \N seen in it wins over any bytes
    // gathered.
    auto finish = [&] {
        if (null)
            fields->emplace_back(std::nullopt);
        else
            fields->emplace_back(field);
        field.clear();
        null = false;
    };
    const char *p = line.constData();
    const char *end = p + line.size();
    // For a, tab, \N, tab, b\\c the fields are "a", nullopt and "b\c": each tab closes one, and an
    // escaped tab arrives as backslash and t, so it never splits.
    while (p < end) {
        // Plain bytes up to the next tab or escape go over in one piece.
        const char *stop = p;
        while (stop < end && *stop != '\t' && *stop != '\\')
            ++stop;
        field.append(p, stop - p);
        p = stop;
        if (p == end)
            break;
        if (*p == '\t') {
            finish();
            ++p;
            continue;
        }
        if (p + 1 == end) { // a lone backslash at the end stands for itself
            field.append('\\');
            break;
        }
        const char e = p[1];
        p += 2;
        switch (e) {
        case 'N':
            null = true;
            break;
        case 't':
            field.append('\t');
            break;
        case 'n':
            field.append('\n');
            break;
        case 'r':
            field.append('\r');
            break;
        case 'b':
            field.append('\b');
            break;
        case 'f':
            field.append('\f');
            break;
        case 'v':
            field.append('\v');
            break;
        // A doubled backslash lands here and gives one; any other escaped character stands for
        // itself.
        default:
            field.append(e);
        }
    }
    // The last field has no tab after it. An empty line therefore gives one empty field, not none.
    finish();
}

QStringList PgConnection::splitCopyLine(const QByteArray &line, QList<bool> *nulls)
{
    std::vector<std::optional<QByteArray>> fields;
    splitCopyFields(line, &fields);
    QStringList out;
    if (nulls)
        nulls->clear();
    for (const auto &f : fields) {
        // NULL comes out as an empty text, just as an empty value does; `nulls` tells them apart,
        // with one flag per field in the same order.
        out.append(f ? QString::fromUtf8(*f) : QString::fromUtf8(QByteArray()));
        if (nulls)
            nulls->append(!f);
    }
    return out;
}
