/*
 * Asks libpq which hosts a connection line names and which server a session is on, and adds the
 * latter to a message when the line alone leaves it open.
 */
#include "platform/db/ServerAddress.h"

#include <libpq-fe.h>

#include <cstring>

namespace ServerAddress {

bool severalHosts(const QString &conninfo)
{
    char *err = nullptr;
    PQconninfoOption *opts = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (err)
        PQfreemem(err);
    bool several = false;
    // A line that cannot be parsed gives null options, so the loop is skipped and the answer is
    // false.
    for (PQconninfoOption *o = opts; o && o->keyword; ++o) {
        if (o->val && (qstrcmp(o->keyword, "host") == 0 || qstrcmp(o->keyword, "hostaddr") == 0))
            several = several || std::strchr(o->val, ',') != nullptr;
    }
    PQconninfoFree(opts);
    return several;
}

QString inUse(const pg_conn *conn)
{
    if (!conn)
        return QString();
    const QString host = QString::fromUtf8(PQhost(conn));
    const QString port = QString::fromUtf8(PQport(conn));
    // A leading slash marks a socket directory, which gets no brackets; ::1 with port 5432 becomes
    // [::1]:5432.
    const bool ipv6 = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('/'));
    return (ipv6 ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') + port;
}

QString withServerInUse(const QString &line, const QString &conninfo, const pg_conn *conn)
{
    if (!conn || !severalHosts(conninfo))
        return line;
    return line + QStringLiteral("，所连服务器 ") + inUse(conn);
}

} // namespace ServerAddress
