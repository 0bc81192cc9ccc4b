#pragma once

#include <QMetaObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class Connection;
struct sqlite3;
struct sqlite3_backup;

// A copy of the database an open connection works on, into a new file, made a few pages at a
// time between the program's own uses of that connection. What the connection writes meanwhile
// reaches the copy as it is written; a write by another program makes the copy start again.
// When the last step is done the copy holds the database as it stands then. The steps never
// wait for the copy's disk: its writes are queued and written by a thread of its own, and the
// pages they read are brought in from the disk ahead of them.
class OnlineCopy
{
public:
    // Creates `target`, which must not exist yet. Throws DataError.
    OnlineCopy(Connection &source, const QString &target);
    // An unfinished copy is given up and its file removed.
    ~OnlineCopy();
    OnlineCopy(const OnlineCopy &) = delete;
    OnlineCopy &operator=(const OnlineCopy &) = delete;

    enum class Step {
        More,         // pages are left
        Busy,         // the file is being written (by a transaction of the connection, or another
                      // program holds it): nothing was copied, try later
        Behind,       // the disk has not caught up yet (the copy's writes, or the pages to read):
                      // nothing was copied, try very soon
        Done,         // every page is in the copy; close() it
        SourceClosed  // the connection closed: the copy is given up and its file removed
    };
    // Copies up to `pages` pages without waiting for any lock. Throws DataError (the copy's
    // disk is full); the copy is then given up.
    Step step(int pages);

    // Pages of the database and those not copied yet, as of the last step.
    int pageCount() const { return m_pageCount; }
    int remaining() const { return m_remaining; }

    // After Done: closes the copy's file, which is then the caller's; its bytes are on their way
    // to the disk, not yet flushed.
    // Throws DataError.
    void close();

private:
    void abandon();
    void startReadAhead(const QString &sourcePath);
    void readAheadFrom(qint64 page);
    void stopReadAhead();

    Connection *m_source = nullptr;
    QString m_path;
    sqlite3 *m_target = nullptr;
    sqlite3_backup *m_backup = nullptr;
    QMetaObject::Connection m_closing;
    int m_pageCount = 0;
    int m_remaining = 0;
    bool m_done = false;

    // Brings the pages the next steps copy into memory ahead of them, on a thread of its own,
    // so that a step finds them there instead of waiting for the disk.
    std::thread m_readAhead;
    std::mutex m_readAheadMutex;
    std::condition_variable m_readAheadWake;
    qint64 m_readAheadWanted = 0; // the next step's first byte
    std::atomic<qint64> m_readAheadDone{0}; // read up to here
    qint64 m_pageSize = 4096;
    bool m_readAheadStop = false;
};
