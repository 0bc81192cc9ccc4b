#include "platform/db/OnlineCopy.h"

#include "platform/db/Connection.h"
#include "platform/db/EngineError.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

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
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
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
}

OnlineCopy::~OnlineCopy()
{
    if (!m_done)
        abandon();
    else if (m_target)
        sqlite3_close(m_target);
    QObject::disconnect(m_closing);
}

void OnlineCopy::abandon()
{
    QObject::disconnect(m_closing);
    if (m_backup)
        sqlite3_backup_finish(m_backup);
    m_backup = nullptr;
    if (m_target)
        sqlite3_close(m_target);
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
    sqlite3 *src = m_source->handle();
    // A lock held by another program is waited for by the user's own actions, not by this:
    // the step gives up at once and is tried again later.
    sqlite3_busy_handler(src, nullptr, nullptr);
    const int rc = sqlite3_backup_step(m_backup, pages);
    sqlite3_busy_handler(src, &Connection::busyHandler, m_source);
    m_pageCount = sqlite3_backup_pagecount(m_backup);
    m_remaining = sqlite3_backup_remaining(m_backup);
    switch (rc) {
    case SQLITE_OK: return Step::More;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Step::Busy;
    case SQLITE_DONE: {
        const int finished = sqlite3_backup_finish(m_backup);
        m_backup = nullptr;
        if (finished != SQLITE_OK)
            break;
        QObject::disconnect(m_closing);
        m_done = true;
        m_remaining = 0;
        return Step::Done;
    }
    default: break;
    }
    const DataError error = EngineError::last(m_target, actionFor(m_path), rc);
    abandon();
    throw error;
}

void OnlineCopy::close()
{
    if (!m_done || !m_target)
        return;
    const int rc = sqlite3_close(m_target);
    m_target = nullptr;
    if (rc != SQLITE_OK)
        throw DataError(EngineError::kindOf(rc), actionFor(m_path), QString::fromUtf8(sqlite3_errstr(rc)), rc);
}
