/*
 * Wraps system calls so that a signal or a short write does not surface as a failure, and words
 * errnos for the user. Callers read errno right after a failed open or write; syncFolder() returns
 * it instead. createHidden() draws names from hiddenName() and has openRetrying() create the first
 * one that is not taken.
 */
#include "platform/fs/PosixFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace PosixFile {

QString reason(int err)
{
    switch (err) {
    case ENOENT: return QStringLiteral("文件或文件夹不存在");
    case EACCES:
    case EPERM: return QStringLiteral("没有权限");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("磁盘空间不足");
    case EROFS: return QStringLiteral("磁盘是只读的");
    case EISDIR: return QStringLiteral("这是一个文件夹");
    case ENOTDIR: return QStringLiteral("路径中有一段不是文件夹");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("文件正被占用");
    case EIO: return QStringLiteral("磁盘读写出错");
    case ENAMETOOLONG: return QStringLiteral("文件名太长");
    case EFBIG: return QStringLiteral("文件太大");
    default: return QString::fromLocal8Bit(std::strerror(err));
    }
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

int openRetrying(const QByteArray &path, int flags, mode_t mode)
{
    int fd;
    do {
        // Closed on exec, so a started program does not inherit it; mode counts only when flags
        // create a file.
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= size_t(w);
    }
    return true;
}

int syncFolder(const QString &folder)
{
    const int fd = openRetrying(native(folder), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return errno;
    int rc = 0;
    // rc is taken before the close, which may change errno.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        rc = errno;
    ::close(fd);
    return rc;
}

QString hiddenPrefix(const QString &baseName)
{
    return QStringLiteral(".") + baseName + QStringLiteral(".tmp-");
}

QString hiddenName(const QString &folder, const QString &baseName)
{
    // Keeps 48 bits, so at most 12 hex digits; for a.ini and process 42 the name is .a.ini.tmp-42-
    // and those digits.
    const QString random = QString::number(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 16);
    return folder + QLatin1Char('/') + hiddenPrefix(baseName) + QString::number(::getpid()) + QLatin1Char('-')
        + random;
}

int createHidden(const QString &folder, const QString &baseName, QString *path)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString candidate = hiddenName(folder, baseName);
        const int fd = openRetrying(native(candidate), O_WRONLY | O_CREAT | O_EXCL, 0666);
        // Only a taken name is worth another try; any other error goes back to the caller at once.
        if (fd >= 0 || errno != EEXIST) {
            *path = candidate;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

Fd::~Fd()
{
    if (fd >= 0)
        ::close(fd);
}

int Fd::release()
{
    // With -1 left behind, the destructor closes nothing.
    const int f = fd;
    fd = -1;
    return f;
}

} // namespace PosixFile
