/*
 * Puts a file under its final name only after its bytes are on disk. create() makes an empty
 * staged file in the target's folder, the caller's writer fills it by path, and commit() flushes
 * it and renames it over the target. A non-empty m_staged means that a file still waits for
 * commit(), and the destructor removes it.
 */
#include "platform/report/StagedOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Flushes a file, or a folder's entries, to disk; false with errno set when that fails.
bool flushToDisk(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder and answer EINVAL or EROFS; that passes for a folder
    // but not for a file.
    const bool ok = ::fsync(fd) == 0 || (folder && (errno == EINVAL || errno == EROFS));
    const int saved = errno;
    ::close(fd);
    // close() may change errno, and commit() builds its message from it.
    errno = saved;
    return ok;
}
} // namespace

StagedOutput::~StagedOutput()
{
    if (!m_staged.isEmpty())
        QFile::remove(m_staged);
}

bool StagedOutput::fail(const QString &reason)
{
    m_error = QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(m_target), reason);
    return false;
}

bool StagedOutput::create()
{
    const QFileInfo target(m_target);
    QTemporaryFile file(target.absoluteDir().filePath(QStringLiteral(".") + target.fileName()
                                                      + QStringLiteral(".XXXXXX.part")));
    file.setAutoRemove(false);
    if (!file.open())
        return fail(file.errorString());
    m_staged = file.fileName();
    return true;
}

bool StagedOutput::commit()
{
    if (m_staged.isEmpty())
        return fail(QStringLiteral("没有写成"));
    if (!flushToDisk(m_staged, false))
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (std::rename(QFile::encodeName(m_staged).constData(), QFile::encodeName(m_target).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The staged name is gone after the rename, so the destructor must not act on it.
    m_staged.clear();
    // The new name reaches the disk too; a folder that cannot be flushed keeps it anyway.
    flushToDisk(QFileInfo(m_target).absolutePath(), true);
    return true;
}
