#pragma once

#include "platform/db/ServerWait.h"

#include <memory>

class LongWork;

// A statement that waits for the team's server as the program's long work shows itself: the
// wait cursor, then the progress dialog, whose 取消 stops the statement on the server.
class ServerWaitFeedback : public ServerWaitView
{
public:
    ServerWaitFeedback();
    ~ServerWaitFeedback() override;
    ServerWaitFeedback(const ServerWaitFeedback &) = delete;
    ServerWaitFeedback &operator=(const ServerWaitFeedback &) = delete;

    void begin(const QString &where, qint64 waitedMs, bool cancellable) override;
    bool goOn() override;
    void end() override;

private:
    std::unique_ptr<LongWork> m_work;
};
