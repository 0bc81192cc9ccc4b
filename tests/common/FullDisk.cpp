/*
 * Takes the room on a disk away in one of two ways: a filler file that eats up a mounted tmpfs, or
 * a lowered RLIMIT_FSIZE for the whole process. The constructor settles which one applies, fill()
 * takes the room and empty() gives it back. The destructor empties first and unmounts afterwards.
 */
#include "common/FullDisk.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

FullDisk::FullDisk(Kind wanted, const QString &folder) : m_kind(wanted), m_folder(folder)
{
    if (wanted == Kind::Tmpfs) {
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            "size=1m,mode=0755")
                    == 0;
        if (!m_mounted)
            m_kind = Kind::SizeLimit;
    }
    ::getrlimit(RLIMIT_FSIZE, &m_old);
}

FullDisk::~FullDisk()
{
    empty();
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

void FullDisk::fill(qint64 room)
{
    if (m_kind == Kind::SizeLimit) {
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit goes down. The hard limit stays as it was, so empty() can raise the
        // soft one again without privileges.
        struct rlimit limit = m_old;
        limit.rlim_cur = rlim_t(room);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        m_limited = true;
        return;
    }
    m_filler = m_folder + QStringLiteral("/.filler");
    const int fd = ::open(QFile::encodeName(m_filler).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, 'f');
    struct statvfs fs {};
    const auto freeBytes = [&] {
        return ::fstatvfs(fd, &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize) : 0;
    };
    // Whole blocks go in until at most `room` bytes are free; with room 0 the loop ends when no
    // block can be written.
    while (freeBytes() > room && ::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // The last partial page too.
    while (room == 0 && ::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
}

void FullDisk::empty()
{
    if (m_limited) {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, SIG_DFL);
        m_limited = false;
    }
    if (!m_filler.isEmpty()) {
        QFile::remove(m_filler);
        m_filler.clear();
    }
}
