#pragma once

#include <QString>

struct pg_conn;

// Where a team connection goes, for messages. A connection line may name several servers
// (host=a,b port=p1,p2, as libpq reads it): libpq tries them in turn and keeps the first that
// takes the session, so a message names the one in use as well as the line's list.
namespace ServerAddress {

// The line names more than one host (or hostaddr).
bool severalHosts(const QString &conninfo);
// "host:port" of the server a connection is on, or was on when it broke (libpq's PQhost and
// PQport); an IPv6 address in brackets.
QString inUse(const pg_conn *conn);
// `line` ("主机 …，端口 …，数据库 …") with "，所连服务器 host:port" after it when the line
// names several hosts: which of them a lost connection was on.
QString withServerInUse(const QString &line, const QString &conninfo, const pg_conn *conn);

} // namespace ServerAddress
