#include "platform/db/OnlineCopy.h"

#include "platform/db/Connection.h"
#include "platform/db/EngineError.h"
#include "platform/db/SqliteEngine.h"
#include "platform/db/WriteBehindVfs.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// How far the copy's writes may run ahead of its disk: enough to ride out a slow moment,
// little beside the program's own memory.
constexpr std::size_t maxBacklog = 32 << 20;

// How far ahead of the steps the source is read, and in what pieces.
constexpr qint64 readAheadBytes = 32 << 20;
constexpr qint64 readAheadChunk = 2 << 20;

QString actionFor(const QString &path)
{
    return QStringLiteral("建立数据库副本“%1”").arg(path);
}

} // namespace

OnlineCopy::OnlineCopy(Connection &source, const QString &target) : m_source(&source), m_path(target)
{
    sqlite3 *src = source.requireHandle(actionFor(target));
    if (QFileInfo::exists(target))
        throw DataError(DataError::Kind::Engine, actionFor(target), QStringLiteral("文件已经存在"), 0);
    const QByteArray name = QFile::encodeName(target);
    int rc = sqlite3_open_v2(name.constData(), &m_target,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             WriteBehindVfs::name());
    if (rc == SQLITE_OK) {
        // A file nobody else sees until it is whole and checked: no journal, and the flush is
        // the caller's, once, at the end.
        rc = sqlite3_exec(m_target, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        m_backup = sqlite3_backup_init(m_target, "main", src, "main");
        if (!m_backup)
            rc = sqlite3_errcode(m_target);
    }
    if (rc != SQLITE_OK) {
        const DataError error = EngineError::last(m_target, actionFor(target), rc);
        abandon();
        throw error;
    }
    m_closing = QObject::connect(&source, &Connection::aboutToClose, [this] { abandon(); });
    startReadAhead(source.DataSourcePath());
}

void OnlineCopy::startReadAhead(const QString &sourcePath)
{
    const int fd = ::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return; // the steps read for themselves
    // The page size, from the file's header (1 stands for 65536).
    unsigned char size[2] = {0, 0};
    if (::pread(fd, size, 2, 16) != 2) {
        ::close(fd);
        return;
    }
    m_pageSize = (size[0] << 8 | size[1]) == 1 ? 65536 : (size[0] << 8 | size[1]);
    m_readAhead = std::thread([this, fd] {
        // Read, not just hinted: what is counted as done is in memory.
        std::vector<char> scratch(static_cast<size_t>(readAheadChunk));
        std::unique_lock<std::mutex> lock(m_readAheadMutex);
        while (!m_readAheadStop) {
            const qint64 done = m_readAheadDone.load();
            const qint64 wanted = m_readAheadWanted + readAheadBytes;
            if (done >= wanted) {
                m_readAheadWake.wait(lock);
                continue;
            }
            const qint64 from = std::max(done, m_readAheadWanted);
            lock.unlock();
            const ssize_t n = ::pread(fd, scratch.data(), scratch.size(), off_t(from));
            lock.lock();
            // At the end of the file (or when it cannot be read) the steps read for themselves.
            m_readAheadDone = n > 0 ? from + n : std::numeric_limits<qint64>::max();
        }
        ::close(fd);
    });
}

void OnlineCopy::readAheadFrom(qint64 page)
{
    if (!m_readAhead.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_readAheadMutex);
        m_readAheadWanted = page * m_pageSize;
    }
    m_readAheadWake.notify_one();
}

void OnlineCopy::stopReadAhead()
{
    if (!m_readAhead.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_readAheadMutex);
        m_readAheadStop = true;
    }
    m_readAheadWake.notify_one();
    m_readAhead.join();
}

OnlineCopy::~OnlineCopy()
{
    if (!m_done)
        abandon();
    else if (m_target)
        sqlite3_close(m_target);
    stopReadAhead();
    QObject::disconnect(m_closing);
}

void OnlineCopy::abandon()
{
    QObject::disconnect(m_closing);
    stopReadAhead();
    if (m_backup)
        sqlite3_backup_finish(m_backup);
    m_backup = nullptr;
    if (m_target) {
        WriteBehindVfs::discard(m_target);
        sqlite3_close(m_target);
    }
    m_target = nullptr;
    m_source = nullptr;
    if (!m_done)
        QFile::remove(m_path);
}

OnlineCopy::Step OnlineCopy::step(int pages)
{
    if (m_done)
        return Step::Done;
    if (!m_source || !m_backup)
        return Step::SourceClosed;
    if (WriteBehindVfs::backlog(m_target) > maxBacklog)
        return Step::Behind;
    if (m_readAhead.joinable() && m_readAheadDone.load() < (qint64(m_pageCount - m_remaining) + pages) * m_pageSize)
        return Step::Behind; // the pages are still on their way from the disk
    // A lock held by another program is waited for by the user's own actions, not by this:
    // the step gives up at once and is tried again later.
    SqliteEngine *file = m_source->fileEngine();
    file->setLockWaitOn(false);
    const int rc = sqlite3_backup_step(m_backup, pages);
    file->setLockWaitOn(true);
    m_pageCount = sqlite3_backup_pagecount(m_backup);
    m_remaining = sqlite3_backup_remaining(m_backup);
    readAheadFrom(m_pageCount - m_remaining);
    int failed = rc;
    switch (rc) {
    case SQLITE_OK: return Step::More;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Step::Busy;
    case SQLITE_DONE:
        failed = sqlite3_backup_finish(m_backup);
        m_backup = nullptr;
        if (failed != SQLITE_OK)
            break;
        QObject::disconnect(m_closing);
        stopReadAhead();
        m_done = true;
        m_remaining = 0;
        return Step::Done;
    default: break;
    }
    // The step's own code: the copy's connection has not been told of it.
    const DataError error(EngineError::kindOf(failed), actionFor(m_path), QString::fromUtf8(sqlite3_errstr(failed)),
                          failed);
    abandon();
    throw error;
}

void OnlineCopy::close()
{
    if (!m_done || !m_target)
        return;
    int rc = WriteBehindVfs::flush(m_target);
    const int closed = sqlite3_close(m_target);
    if (rc == SQLITE_OK)
        rc = closed;
    m_target = nullptr;
    if (rc != SQLITE_OK)
        throw DataError(EngineError::kindOf(rc), actionFor(m_path), QString::fromUtf8(sqlite3_errstr(rc)), rc);
}
