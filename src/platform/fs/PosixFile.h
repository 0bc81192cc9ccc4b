#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The few POSIX file calls that whole-file writers share, each retried where a signal cut it
// short, and the reasons of their failures in the user's words.
namespace PosixFile {

// An errno as the user reads it ("磁盘空间不足").
QString reason(int err);

QByteArray native(const QString &path);
QString folderOf(const QString &path);

int openRetrying(const QByteArray &path, int flags, mode_t mode = 0);
// Writes all of it; false with errno set.
bool writeAll(int fd, const char *data, size_t n);

// Makes a rename or a new name in `folder` durable: 0, or the errno. File systems that cannot
// flush a folder (EINVAL) count as done.
int syncFolder(const QString &folder);

// The start of the hidden names that writers of `baseName` give their new files: a dot, the
// name and ".tmp-", then the writing process's id and a random part.
QString hiddenPrefix(const QString &baseName);
QString hiddenName(const QString &folder, const QString &baseName);
// Creates a new hidden file in `folder` for `baseName` (O_EXCL, write-only): its descriptor
// and path, or -1 with errno set.
int createHidden(const QString &folder, const QString &baseName, QString *path);

// An open descriptor, closed when it goes.
struct Fd
{
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    ~Fd();
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // Hands the descriptor over; this one no longer closes it.
    int release();
};

} // namespace PosixFile
