#pragma once

#include <QString>

#include <sys/resource.h>

// A disk that has no room left, for files in one folder. Where the test may mount one (root,
// and a system that allows it), a small tmpfs is mounted on the folder and filled to its last
// byte: every write then fails with ENOSPC, as on a real full disk. Elsewhere the kernel's
// file size limit of this process (RLIMIT_FSIZE) stands in: a write that would take a file past
// the limit fails with EFBIG (the signal that comes with it ignored). Unmounted, and the limit
// lifted, when it goes.
class FullDisk
{
public:
    enum class Kind { Tmpfs, SizeLimit };

    // `folder` must be empty; a tmpfs hides what it holds. Not full yet: the test puts its
    // files there first.
    FullDisk(Kind wanted, const QString &folder);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // What stands in: a tmpfs wanted where none can be mounted is a size limit.
    Kind kind() const { return m_kind; }

    // From here the disk takes `room` bytes more (tmpfs: filled up to that; size limit: no
    // file grows past `room` bytes, so it must be larger than the files that are to change).
    void fill(qint64 room = 0);
    // Room again, for checking what the files hold.
    void empty();

private:
    Kind m_kind;
    QString m_folder;
    QString m_filler;
    bool m_mounted = false;
    bool m_limited = false;
    struct rlimit m_old {};
};
