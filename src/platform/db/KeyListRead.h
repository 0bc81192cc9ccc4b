#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Connection;
class EngineReader;

// A whole table's keys, in key order, read on a second, read-only connection to the file, in
// one read of that connection: the count, the least and greatest key, the first and the last
// keys come at once (what a list shows first, and its end), the keys between them on a thread
// of their own. Being one read, every key is of the moment the count is of, whatever is written
// meanwhile.
//
// Until that thread is done the file takes no commit (its read holds the file): the connection
// it was begun from waits for it before any write of its own (Connection::waitBeforeWrites),
// another program's write waits as for any reader. Dropping the read ends the thread at once.
class KeyListRead
{
public:
    // Begins the read and counts: nullptr when the file cannot be read apart now (another
    // program is committing, it does not open): read it the usual way, which also says why.
    static std::shared_ptr<KeyListRead> begin(const Connection &cn, const QString &table, const QString &key);
    ~KeyListRead();
    KeyListRead(const KeyListRead &) = delete;
    KeyListRead &operator=(const KeyListRead &) = delete;

    qint64 count() const { return m_count; }
    qint64 least() const { return m_least; }
    qint64 greatest() const { return m_greatest; }

    // Reads the first and the last `n` keys (every key when there are no more than 2 n); false
    // when that fails. Taken once the thread is started.
    bool readEnds(int n);
    std::vector<qint64> takeFirst() { return std::move(m_first); }
    std::vector<qint64> takeLast() { return std::move(m_last); }
    // Keys between the first and the last, not read yet.
    qint64 missing() const { return m_missing; }
    // The thread reads them.
    void start();
    // Waits for them: the first keys followed by exactly `missing()` more, in order, with room
    // for the last ones (one list, never two of that size at once); or a DataError (also on
    // every later call).
    std::vector<qint64> takeAllButLast();
    // Waits until the thread is done and the file free again.
    void finish();

    // For tests: while on, a thread begun waits before it reads, until its keys are asked for
    // (or waited for) or it is dropped: what a read still going on at that moment meets.
    static void holdForTests(bool on);
    // Threads begun and not yet ended and joined.
    static int running();

private:
    KeyListRead() = default;
    void run(QString sql, std::vector<qint64> first, qint64 before);

    std::unique_ptr<EngineReader> m_reader; // one user at a time: this thread, then the worker
    QString m_table;
    QString m_key;
    qint64 m_count = 0;
    qint64 m_least = 0;
    qint64 m_greatest = 0;
    std::vector<qint64> m_first;
    std::vector<qint64> m_last;
    qint64 m_missing = 0;

    std::thread m_thread;
    std::mutex m_mutex; // the flags below, and the reader while the worker may close it
    std::condition_variable m_wake;
    bool m_asked = false;
    std::atomic<bool> m_dropped{false};
    bool m_took = false;
    std::vector<qint64> m_allButLast;
    std::exception_ptr m_error;
};
