#pragma once

#include <QElapsedTimer>
#include <QTimer>

namespace Bench {

// The longest wait between two turns of the event loop while it lives.
class GapMeter
{
public:
    GapMeter()
    {
        m_clock.start();
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = qMax(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }
    double longestMs()
    {
        m_longest = qMax(m_longest, m_clock.nsecsElapsed() - m_last);
        return m_longest / 1e6;
    }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace Bench
