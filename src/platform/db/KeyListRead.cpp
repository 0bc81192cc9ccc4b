// A table's keys read on a connection and a thread of their own (see KeyListRead.h).
#include "platform/db/KeyListRead.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Engine.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> g_hold{false};
// Raised in start() and lowered after the join, in finish() or the destructor, whichever joins.
std::atomic<int> g_running{0};

} // namespace

void KeyListRead::holdForTests(bool on)
{
    g_hold = on;
}

int KeyListRead::running()
{
    return g_running;
}

std::shared_ptr<KeyListRead> KeyListRead::begin(const Connection &cn, const QString &table, const QString &key)
{
    std::unique_ptr<EngineReader> reader = cn.openReader();
    if (!reader)
        return nullptr;
    // The constructor is private, so std::make_shared cannot be used.
    std::shared_ptr<KeyListRead> read(new KeyListRead);
    read->m_table = table;
    read->m_key = key;
    try {
        // One read from here on: everything it reads is of the same moment.
        reader->prepare(QByteArrayLiteral("BEGIN"))->step();
        // A plain BEGIN takes no snapshot yet; this first SELECT does, and its three values come
        // from a single statement.
        const std::unique_ptr<EngineStatement> span = reader->prepare(
            QStringLiteral("SELECT (SELECT count(*) FROM %2), (SELECT min(%1) FROM %2), (SELECT max(%1) FROM %2)")
                .arg(key, table)
                .toUtf8());
        if (!span->step())
            return nullptr;
        read->m_count = span->columnInt64(0);
        read->m_least = span->columnInt64(1);
        read->m_greatest = span->columnInt64(2);
    } catch (const DataError &) {
        return nullptr; // another program's commit under way, say: the usual read waits for it
    }
    // The reader is kept with its transaction open, so readEnds() and the thread see the state
    // that was counted.
    read->m_reader = std::move(reader);
    return read;
}

bool KeyListRead::readEnds(int n)
{
    try {
        // With n = 100, a count of 150 puts all keys in m_first and leaves m_last empty; a count
        // of 1000 reads 100 at each end and leaves 800 missing.
        const bool whole = m_count <= 2 * qint64(n);
        const QString order = QStringLiteral("SELECT %1 FROM %2 ORDER BY %1 %3").arg(m_key, m_table);
        const std::unique_ptr<EngineStatement> first =
            m_reader->prepare((order.arg(QString()) + (whole ? QString() : QStringLiteral(" LIMIT %1").arg(n))).toUtf8());
        while (first->step())
            m_first.push_back(first->columnInt64(0));
        if (!whole) {
            const std::unique_ptr<EngineStatement> last =
                m_reader->prepare((order.arg(QStringLiteral("DESC")) + QStringLiteral(" LIMIT %1").arg(n)).toUtf8());
            while (last->step())
                m_last.push_back(last->columnInt64(0));
            // Read from the greatest down, so turned round to ascending order.
            std::reverse(m_last.begin(), m_last.end());
        }
    } catch (const DataError &) {
        return false;
    }
    m_missing = m_count - qint64(m_first.size()) - qint64(m_last.size());
    // What the count says and what was read agree, or the usual read is made.
    return m_missing >= 0 && (m_missing == 0 || (!m_first.empty() && !m_last.empty() && m_first.back() < m_last.front()));
}

void KeyListRead::start()
{
    if (m_missing == 0 || m_thread.joinable())
        return;
    ++g_running;
    // Both bounds are exclusive: the keys at them have already been read.
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %1 > ?1 AND %1 < ?2 ORDER BY %1").arg(m_key, m_table);
    // The thread gets its own copy of m_first, so takeFirst() may be called while it runs. Call
    // this before takeFirst() or takeLast(), as both lists are needed here.
    m_thread = std::thread(&KeyListRead::run, this, sql, m_first, m_last.front());
}

void KeyListRead::run(QString sql, std::vector<qint64> first, qint64 before)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return !g_hold || m_asked || m_dropped; });
    }
    std::vector<qint64> keys;
    std::exception_ptr error;
    try {
        if (m_dropped)
            throw DataError(QStringLiteral("读取已取消。"));
        keys = std::move(first);
        // Room for the whole table, so that appending the last keys later needs no reallocation.
        keys.reserve(size_t(m_count));
        const std::unique_ptr<EngineStatement> st = m_reader->prepare(sql.toUtf8());
        st->bindInt64(1, keys.back());
        st->bindInt64(2, before);
        const size_t expected = keys.size() + size_t(m_missing);
        // Dropped between two looks at it, the interrupt may have come before the statement ran.
        while (st->step() && (keys.size() % 4096 != 0 || !m_dropped))
            keys.push_back(st->columnInt64(0));
        // A loop left early because of a drop ends here too, as its count falls short.
        if (keys.size() != expected)
            throw DataError(QStringLiteral("读取的记录数与计数不符，请重新读取。"));
    } catch (...) {
        // An exception leaving a thread's function would end the program, so it is stored for
        // takeAllButLast() to rethrow.
        error = std::current_exception();
    }
    // The destructor may be calling interrupt() on the reader, so it is closed only under the
    // mutex.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_reader.reset(); // the read ends: the file takes commits again
    m_allButLast = std::move(keys);
    m_error = error;
}

void KeyListRead::finish()
{
    // Also the way out for a second call, since a joined thread is no longer joinable.
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so the change cannot slip in between the thread's test of the flag
        // and its wait, where the wake-up would be lost.
        m_asked = true;
    }
    m_wake.notify_all();
    m_thread.join();
    --g_running;
}

std::vector<qint64> KeyListRead::takeAllButLast()
{
    finish();
    // After the join the thread's results can be read without the lock. The error stays stored, so
    // each later call throws it again.
    if (m_error)
        std::rethrow_exception(m_error);
    if (m_took)
        throw DataError(QStringLiteral("记录的编号已经取走。"));
    m_took = true;
    return std::move(m_allButLast);
}

KeyListRead::~KeyListRead()
{
    if (m_thread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_dropped = true;
            // Null once run() has closed the reader, when there is nothing left to interrupt.
            if (m_reader)
                m_reader->interrupt(); // a read nobody waits for any more stops where it is
        }
        m_wake.notify_all();
        m_thread.join();
        --g_running;
    }
}
