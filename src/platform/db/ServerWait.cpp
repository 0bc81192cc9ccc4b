#include "platform/db/ServerWait.h"

#include <libpq-fe.h>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

ServerWait::ServerWait(pg_conn *conn, Options options) : m_conn(conn), m_options(std::move(options))
{
    m_clock.start();
}

ServerWait::~ServerWait()
{
    if (m_slow && m_options.view)
        m_options.view->end();
}

bool ServerWait::ready()
{
    if (m_stalled)
        return false;
    while (PQisBusy(m_conn)) {
        if (PQstatus(m_conn) != CONNECTION_OK)
            return true; // the result says how it broke
        const qint64 now = m_clock.elapsed();
        qint64 deadline = m_options.boundMs;
        if (m_cancelAt >= 0)
            deadline = qMin(deadline, m_cancelAt + kCancelGraceMs);
        if (now >= deadline) {
            cut();
            return false;
        }
        if (!m_slow && now >= kQuietMs) {
            m_slow = true;
            if (m_options.slow)
                m_options.slow();
            if (m_options.view)
                m_options.view->begin(m_options.where, now, m_options.cancellable);
        }
        const qint64 slice = qMin(deadline - now, m_slow ? qint64(50) : kQuietMs - now);
        pollfd fd{PQsocket(m_conn), POLLIN, 0};
        const int got = poll(&fd, 1, int(qMax<qint64>(1, slice)));
        if (got < 0 && errno != EINTR)
            return true;
        if (got > 0 && !PQconsumeInput(m_conn))
            return true;
        if (m_slow && m_options.view && !m_options.view->goOn() && m_options.cancellable && m_cancelAt < 0)
            requestCancel();
    }
    // The server answered. A cancel request still on its way could otherwise meet the next
    // statement: the server has passed it on once it closes the request's connection.
    if (m_cancelSent.valid()) {
        const qint64 left = m_cancelAt + kCancelGraceMs - m_clock.elapsed();
        m_cancelSent.wait_for(std::chrono::milliseconds(qMax<qint64>(0, left)));
        m_cancelSent = {};
    }
    return true;
}

void ServerWait::requestCancel()
{
    m_cancelAt = m_clock.elapsed();
    PGcancel *cancel = PQgetCancel(m_conn);
    if (!cancel)
        return;
    // The request is a connection of its own to the server, which blocks while the server
    // does not answer: it is sent from a thread of its own, and waited for only so long.
    std::promise<void> sent;
    m_cancelSent = sent.get_future();
    std::thread([cancel, sent = std::move(sent)]() mutable {
        char why[256];
        PQcancel(cancel, why, int(sizeof why));
        PQfreeCancel(cancel);
        sent.set_value();
    }).detach();
}

void ServerWait::cut()
{
    m_stalled = true;
    // The server learns at once that nobody waits any more (its transaction ends when it
    // reads on), and libpq reads the end of the stream: the connection counts as broken.
    if (const int fd = PQsocket(m_conn); fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    PQconsumeInput(m_conn);
}
