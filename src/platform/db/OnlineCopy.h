#pragma once

#include <QMetaObject>
#include <QString>

class Connection;
struct sqlite3;
struct sqlite3_backup;

// A copy of the database an open connection works on, into a new file, made a few pages at a
// time between the program's own uses of that connection. What the connection writes meanwhile
// reaches the copy as it is written; a write by another program makes the copy start again.
// When the last step is done the copy holds the database as it stands then.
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
        Done,         // every page is in the copy; close() it
        SourceClosed  // the connection closed: the copy is given up and its file removed
    };
    // Copies up to `pages` pages without waiting for any lock. Throws DataError (the copy's
    // disk is full); the copy is then given up.
    Step step(int pages);

    // Pages of the database and those not copied yet, as of the last step.
    int pageCount() const { return m_pageCount; }
    int remaining() const { return m_remaining; }

    // After Done: closes the copy's file, which is then the caller's (not yet flushed to disk).
    // Throws DataError.
    void close();

private:
    void abandon();

    Connection *m_source = nullptr;
    QString m_path;
    sqlite3 *m_target = nullptr;
    sqlite3_backup *m_backup = nullptr;
    QMetaObject::Connection m_closing;
    int m_pageCount = 0;
    int m_remaining = 0;
    bool m_done = false;
};
