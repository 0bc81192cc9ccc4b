#pragma once

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <future>

struct pg_conn;

// What the user sees while the program waits for the server's answer. The program installs
// one on its connection; this layer shows nothing itself.
class ServerWaitView
{
public:
    virtual ~ServerWaitView() = default;
    // The answer is slow in coming (it has taken `waitedMs` so far). `cancellable`: the
    // statement can be stopped on the server without harm, so 取消 may be offered.
    virtual void begin(const QString &where, qint64 waitedMs, bool cancellable) = 0;
    // Called every few tens of milliseconds while the wait lasts; false once the user chose 取消.
    virtual bool goOn() = 0;
    virtual void end() = 0;
};

// One wait for the answer to what was just sent on a libpq connection. A healthy server answers
// or ends the statement by its own statement_timeout; one whose backend stopped answering
// (stopped, hung, its host cut off behind a firewall that still answers TCP) would keep the
// program waiting for ever, so the wait has its own bound: past it the connection is cut.
// The user's 取消 is passed on to the server as a cancel request; a server that does not act on
// it within a few seconds counts as stalled too.
class ServerWait
{
public:
    struct Options
    {
        int boundMs = 0;               // how long the answer may take in all
        bool cancellable = false;      // 取消 may stop the statement
        ServerWaitView *view = nullptr; // feedback once the wait has lasted quietMs
        QString where;                  // the server, for the view
        std::function<void()> slow;     // once, when the wait has lasted quietMs
    };
    // Waiting this long is a wait for a colleague's lock, as far as the user can tell.
    static constexpr int kQuietMs = 300;
    // A cancel request the server has not acted on within this long will not be.
    static constexpr int kCancelGraceMs = 5000;

    ServerWait(pg_conn *conn, Options options);
    ~ServerWait(); // ends the view's feedback
    ServerWait(const ServerWait &) = delete;
    ServerWait &operator=(const ServerWait &) = delete;

    // Waits until the next result can be taken without blocking. False when the bound passed
    // (or 取消 went unanswered): the connection is then cut, and reads as broken.
    bool ready();
    bool cancelRequested() const { return m_cancelAt >= 0; }
    bool stalled() const { return m_stalled; }

private:
    void requestCancel();
    void cut();

    pg_conn *m_conn;
    Options m_options;
    QElapsedTimer m_clock;
    bool m_slow = false;
    bool m_stalled = false;
    qint64 m_cancelAt = -1;
    std::future<void> m_cancelSent;
};
