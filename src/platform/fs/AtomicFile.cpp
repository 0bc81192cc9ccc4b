/*
 * Gets new bytes onto a target either by staging them in a hidden sibling that commit() renames
 * over it, or by collecting them in memory and overwriting the target at commit. open() picks the
 * route, and write() and commit() must come after it. fail() keeps the first error and blocks
 * further steps until open() is called again. The fault settings are shared by every instance, and
 * injected() consults them ahead of the disk calls that tests can make fail.
 */
#include "platform/fs/AtomicFile.h"

#include "platform/fs/PosixFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PosixFile;

namespace {

// Calls are numbered from 1 and both ends are included: with first 2, last 3 and err ENOSPC, the
// second and third calls fail and the fourth goes through. While err is 0 nothing is counted.
struct Fault
{
    int first = 0;
    int last = 0;
    int err = 0;
    int calls = 0;
};
Fault g_fault;
int g_refusedFolder = 0;

// Counts one call that a full or failing disk may refuse; true (errno set) when a test wants
// this one to fail.
bool injected()
{
    if (g_fault.err == 0)
        return false;
    const int n = ++g_fault.calls;
    if (n < g_fault.first || n > g_fault.last)
        return false;
    errno = g_fault.err;
    return true;
}

bool writeChecked(int fd, const QByteArray &bytes)
{
    // An injected failure skips the real write and leaves its errno for the caller to report.
    return !injected() && writeAll(fd, bytes.constData(), size_t(bytes.size()));
}

// Works from offset 0 whatever the descriptor's position, so old bytes can be put back after a
// write that stopped half-way. It never shortens the file; commitInPlace() cuts it separately.
bool pwriteAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    size_t n = size_t(bytes.size());
    off_t at = 0;
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, data, n, at);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        at += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

AtomicFile::AtomicFile(const QString &target, InPlace inPlace) : m_target(target), m_allowInPlace(inPlace) {}

AtomicFile::~AtomicFile()
{
    cancelWriting();
}

void AtomicFile::setFaultForTesting(int firstCall, int lastCall, int err)
{
    g_fault = Fault{firstCall, lastCall, err, 0};
}

void AtomicFile::setRefusedFolderForTesting(int err)
{
    g_refusedFolder = err;
}

int AtomicFile::callsForTesting()
{
    return g_fault.calls;
}

bool AtomicFile::fail(int err)
{
    if (!m_failed)
        m_error = reason(err);
    m_failed = true;
    return false;
}

void AtomicFile::closeFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void AtomicFile::cancelWriting()
{
    closeFd();
    // Empty when writing in place and after a successful commit(), so the target itself is not
    // unlinked here.
    if (!m_staged.isEmpty())
        ::unlink(native(m_staged).constData());
    m_staged.clear();
    m_pending.clear();
    m_opened = false;
}

bool AtomicFile::open()
{
    cancelWriting();
    m_failed = false;
    m_error.clear();
    m_inPlace = false;

    const QFileInfo info(m_target);
    m_real = info.absoluteFilePath();
    struct stat ts;
    const bool exists = ::stat(native(m_target).constData(), &ts) == 0;
    if (exists) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            m_real = canonical;
        if (S_ISDIR(ts.st_mode))
            return fail(EISDIR);
        // A rename needs rights on the folder only, so without this check a read-only target would
        // be replaced.
        if (::access(native(m_real).constData(), W_OK) != 0)
            return fail(errno);
    }

    // createHidden() fills in a path even for some failures; a local keeps m_staged empty then, so
    // cancelWriting() has no name to remove.
    QString staged;
    int fd = -1;
    if (g_refusedFolder != 0)
        errno = g_refusedFolder;
    else if (!injected())
        fd = createHidden(folderOf(m_real), QFileInfo(m_real).fileName(), &staged);
    if (fd < 0) {
        const int err = errno;
        // The folder takes no new file; the file itself may still be written.
        if (exists && m_allowInPlace == InPlace::WhenFolderRefuses && err != EROFS) {
            m_inPlace = true;
            m_opened = true;
            return true;
        }
        return fail(err);
    }
    m_fd = fd;
    m_staged = staged;
    m_opened = true;
    // Set on the descriptor because the mode given at creation was cut by the umask; either call
    // may fail without failing open().
    if (exists) {
        (void)::fchmod(m_fd, ts.st_mode & 07777);
        if (ts.st_uid != ::geteuid() || ts.st_gid != ::getegid())
            (void)::fchown(m_fd, ts.st_uid, ts.st_gid);
    }
    return true;
}

bool AtomicFile::write(const QByteArray &bytes)
{
    if (m_failed)
        return false;
    if (!m_opened)
        return fail(EBADF);
    if (m_inPlace) {
        m_pending += bytes;
        return true;
    }
    return writeChecked(m_fd, bytes) || fail(errno);
}

bool AtomicFile::commit()
{
    // After a failed open() m_opened is false, yet fail() still keeps that first reason over
    // EBADF.
    if (m_failed || !m_opened) {
        const bool wasOpen = m_opened;
        cancelWriting();
        return wasOpen ? false : fail(EBADF);
    }
    if (m_inPlace) {
        const bool ok = commitInPlace();
        m_pending.clear();
        m_opened = false;
        return ok;
    }
    int err = 0;
    if (injected() || ::fsync(m_fd) != 0)
        err = errno;
    // Forgotten before the close, so cancelWriting() cannot close the same number twice.
    const int fd = m_fd;
    m_fd = -1;
    // The close may report what the flush did not; EINTR leaves the descriptor closed.
    const bool closed = ::close(fd) == 0;
    if ((injected() || !closed) && err == 0 && errno != EINTR)
        err = errno;
    if (err == 0 && (injected() || ::rename(native(m_staged).constData(), native(m_real).constData()) != 0))
        err = errno;
    if (err != 0) {
        cancelWriting();
        return fail(err);
    }
    m_staged.clear();
    m_opened = false;
    // The new name is in place; a folder that cannot be flushed keeps it until the system does.
    (void)syncFolder(folderOf(m_real));
    return true;
}

bool AtomicFile::commitInPlace()
{
    Fd fd(injected() ? -1 : openRetrying(native(m_real), O_RDWR));
    if (fd.fd < 0)
        return fail(errno);
    // What the file holds now, put back if the disk fails half-way.
    QByteArray old;
    {
        QFile current;
        if (current.open(fd.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            old = current.readAll();
    }
    // Room for all of it first, so a full disk refuses before a byte of the old file changes.
    if (injected() || ::fallocate(fd.fd, 0, 0, off_t(m_pending.size())) != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS)
            return fail(errno);
    }
    // err is copied in before these calls can change errno, so the failure that started the
    // restore is the one reported.
    const auto restore = [&](int err) {
        if (pwriteAll(fd.fd, old) && ::ftruncate(fd.fd, off_t(old.size())) == 0)
            ::fsync(fd.fd);
        return fail(err);
    };
    if (injected() || !pwriteAll(fd.fd, m_pending))
        return restore(errno);
    // With 100 old bytes and 60 new ones, bytes 60 to 99 are still there until this cut.
    if (injected() || ::ftruncate(fd.fd, off_t(m_pending.size())) != 0)
        return restore(errno);
    if (injected() || ::fsync(fd.fd) != 0)
        return restore(errno);
    // Flushed: the new bytes are on the disk, whatever the close says.
    return true;
}

bool AtomicFile::replace(const QString &target, const QByteArray &bytes, InPlace inPlace, QString *error)
{
    AtomicFile file(target, inPlace);
    const bool ok = file.open() && file.write(bytes) && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}
