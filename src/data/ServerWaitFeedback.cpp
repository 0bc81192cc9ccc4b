/*
 * Turns one server wait into one LongWork object: begin creates it, goOn steps it and end destroys
 * it.
 */
#include "data/ServerWaitFeedback.h"

#include "platform/shell/LongWork.h"

ServerWaitFeedback::ServerWaitFeedback() = default;

// Defined here because unique_ptr needs the complete LongWork type to delete it.
ServerWaitFeedback::~ServerWaitFeedback() = default;

void ServerWaitFeedback::begin(const QString &where, qint64 waitedMs, bool cancellable)
{
    m_work = std::make_unique<LongWork>(QStringLiteral("正在等候数据库服务器回应……\n（%1）").arg(where), 0,
                                        cancellable ? LongWork::Cancel::Allowed : LongWork::Cancel::No);
    m_work->startedEarlier(waitedMs);
}

bool ServerWaitFeedback::goOn()
{
    // Without a wait in progress there is nothing to cancel, so the answer is true.
    return !m_work || m_work->step(0);
}

void ServerWaitFeedback::end()
{
    m_work.reset();
}
