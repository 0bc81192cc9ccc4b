/*
 * Notices a libpq session that ended while idle, and builds the error for one lost during a
 * commit.
 */
#include "platform/db/SessionEnd.h"

#include <libpq-fe.h>

#include <poll.h>

namespace SessionEnd {

bool noticed(pg_conn *conn)
{
    // A few rounds at most: the server's last message, then the end of the stream.
    for (int round = 0; round < 4 && PQstatus(conn) == CONNECTION_OK; ++round) {
        pollfd fd{PQsocket(conn), POLLIN, 0};
        // The zero timeout makes poll return at once; 0 means nothing has arrived.
        if (fd.fd < 0 || poll(&fd, 1, 0) <= 0)
            break;
        if (!PQconsumeInput(conn))
            break;
    }
    // The status decides, however the loop ended: PQconsumeInput marks the connection bad at the
    // end of the stream.
    return PQstatus(conn) != CONNECTION_OK;
}

DataError duringCommit(const QString &action, const QString &where, const QString &engineText)
{
    DataError e = DataError::told(
        DataError::Kind::Disconnected,
        QStringLiteral("%1：与数据库服务器（%2）的连接在等候它的回应时断开，下一次操作时将重新连接。"
                       "这项更改是否已保存无法确定，请在重新连接后查看。\n%3")
            .arg(action, where, DataError::bracketed(engineText)),
        engineText, 0);
    e.setOutcomeUnknown();
    return e;
}

} // namespace SessionEnd
