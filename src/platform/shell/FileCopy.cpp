/*
 * Copies a file so that the target's name holds either its old contents or the whole new ones.
 * stage() writes and syncs a new file in the target's folder, and commit() renames it over the
 * target, first keeping the old file under another name if asked. m_staged names the file between
 * the two calls, and discard() removes it on failure or destruction. copy() runs both steps on an
 * object of its own, and keepCopy() falls back on it. removeStale() clears hidden files left
 * behind by processes that have ended.
 */
#include "platform/shell/FileCopy.h"

#include "platform/fs/PosixFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PosixFile;

namespace {

FileCopy::StepHook g_hook = nullptr;

void step(const char *name)
{
    if (g_hook)
        g_hook(name);
}

// Visible names say what the file is; where the file system cannot store the Chinese words
// (a stick formatted for another code page), the English ones.
QString uniqueName(const QString &folder, const QString &baseName, FileCopy::Leftover style, bool plainAscii = false)
{
    if (style == FileCopy::Leftover::Visible)
        return folder + QLatin1Char('/') + baseName
            + (plainAscii ? QStringLiteral(".unfinished-copy-") : QStringLiteral(".未完成的复制-"))
            + QString::number(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 16) + QStringLiteral(".tmp");
    return hiddenName(folder, baseName);
}

// O_EXCL makes the open fail on a name already taken, and another random name is then tried, up to
// 64 times. A name the file system refuses switches once to the ASCII form. Other errors end the
// search at once, with errno left for the caller.
int createUnique(const QString &folder, const QString &baseName, FileCopy::Leftover style, QString *path)
{
    bool plainAscii = false;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString candidate = uniqueName(folder, baseName, style, plainAscii);
        const int fd = openRetrying(native(candidate), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && (errno == EILSEQ || errno == EINVAL) && !plainAscii) {
            plainAscii = true;
            continue;
        }
        if (fd >= 0 || errno != EEXIST) {
            *path = candidate;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

enum class CopyError { None, Read, Write };

// Copies from the current offsets to the end of `in`; kernel-side where possible.
CopyError copyContents(int in, int out, int *err)
{
    constexpr size_t chunk = 4 << 20;
    bool kernelCopy = true;
    while (kernelCopy) {
        // Null offsets make the kernel move both descriptors' own positions, so the read loop
        // below goes on exactly where this one stopped. A 10 MiB file takes at least three calls
        // of up to 4 MiB.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
        if (n > 0) {
            step("chunk");
            continue;
        }
        if (n == 0)
            break; // end of file, or a file system that copies nothing this way: read on below
        if (errno == EINTR)
            continue;
        // These errors are taken to mean that this way of copying does not work for the two files,
        // so plain reads and writes take over.
        if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF
            || errno == ETXTBSY) {
            kernelCopy = false;
            break;
        }
        *err = errno;
        // One call both reads and writes, so the side at fault is judged from the error: lack of
        // space, quota or size limit blames the target, anything else the source.
        return (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) ? CopyError::Write : CopyError::Read;
    }
    QByteArray buffer(int(1 << 20), Qt::Uninitialized);
    while (true) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n == 0)
            return CopyError::None;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return CopyError::Read;
        }
        if (!writeAll(out, buffer.constData(), size_t(n))) {
            *err = errno;
            return CopyError::Write;
        }
        step("chunk");
    }
}

} // namespace

FileCopy::~FileCopy()
{
    discard();
}

void FileCopy::setStepHookForTesting(StepHook hook)
{
    g_hook = hook;
}

bool FileCopy::fail(const QString &text)
{
    m_error = text;
    return false;
}

// Keeps m_error and m_target, so it can run before or after fail().
void FileCopy::discard()
{
    if (!m_staged.isEmpty())
        ::unlink(native(m_staged).constData());
    m_staged.clear();
    m_sameFile = false;
}

// Compares device and inode, so a link and the file it leads to count as the same. False also when
// either one cannot be examined.
bool FileCopy::sameFile(const QString &a, const QString &b)
{
    struct stat sa, sb;
    if (::stat(native(a).constData(), &sa) != 0 || ::stat(native(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool FileCopy::stage(const QString &source, const QString &target, Leftover style)
{
    discard();
    m_error.clear();
    m_target.clear();

    Fd in;
    in.fd = openRetrying(native(source), O_RDONLY);
    if (in.fd < 0)
        return fail(QStringLiteral("无法读取文件“%1”：%2").arg(source, reason(errno)));
    // Asks the open descriptor rather than the path, so the answer is about the very file that
    // will be read.
    struct stat ss;
    if (::fstat(in.fd, &ss) != 0)
        return fail(QStringLiteral("无法读取文件“%1”：%2").arg(source, reason(errno)));
    if (S_ISDIR(ss.st_mode))
        return fail(QStringLiteral("无法读取文件“%1”：%2").arg(source, reason(EISDIR)));
    if (!S_ISREG(ss.st_mode))
        return fail(QStringLiteral("无法读取文件“%1”：这不是普通文件").arg(source));

    // Follow a link to the file it names, so the link itself stays in place.
    QString real = QFileInfo(target).absoluteFilePath();
    struct stat ts;
    const bool exists = ::stat(native(target).constData(), &ts) == 0;
    if (exists) {
        const QString canonical = QFileInfo(target).canonicalFilePath();
        if (!canonical.isEmpty())
            real = canonical;
        if (S_ISDIR(ts.st_mode))
            return fail(QStringLiteral("无法写入文件“%1”：%2").arg(target, reason(EISDIR)));
        // Source and target are one file, perhaps under two names. Nothing is staged, and commit()
        // then succeeds without touching it.
        if (ts.st_dev == ss.st_dev && ts.st_ino == ss.st_ino) {
            m_target = real;
            m_sameFile = true;
            return true;
        }
        // A rename needs rights on the folder only, so without this test a write-protected target
        // would be replaced.
        if (::access(native(real).constData(), W_OK) != 0)
            return fail(QStringLiteral("无法写入文件“%1”：%2").arg(target, reason(errno)));
    }

    QString tmp;
    Fd out;
    // Staged in the folder of the resolved target, because a rename cannot cross file systems.
    out.fd = createUnique(folderOf(real), QFileInfo(real).fileName(), style, &tmp);
    if (out.fd < 0)
        return fail(QStringLiteral("无法写入文件“%1”：%2").arg(target, reason(errno)));
    // Set before the steps that can fail, so that discard() finds the file to remove.
    m_staged = tmp;
    if (exists) {
        // The new file takes the place of the old one, so it keeps the old one's permissions and,
        // where we may give it, its owner.
        (void)::fchmod(out.fd, ts.st_mode & 07777);
        if (ts.st_uid != ::geteuid() || ts.st_gid != ::getegid())
            (void)::fchown(out.fd, ts.st_uid, ts.st_gid);
    }

    int err = 0;
    switch (copyContents(in.fd, out.fd, &err)) {
    case CopyError::None: break;
    case CopyError::Read:
        discard();
        return fail(QStringLiteral("无法读取文件“%1”：%2").arg(source, reason(err)));
    case CopyError::Write:
        discard();
        return fail(QStringLiteral("无法写入文件“%1”：%2").arg(target, reason(err)));
    }
    // The data must be on disk before commit() renames; otherwise a crash could leave the target's
    // name on incomplete contents.
    if (::fsync(out.fd) != 0) {
        // Saved first, because the unlink in discard() may change errno.
        err = errno;
        discard();
        return fail(QStringLiteral("无法写入文件“%1”：%2").arg(target, reason(err)));
    }
    const int fd = out.fd;
    out.fd = -1;
    // Closed by hand because some file systems report a failed write only here. EINTR is not
    // counted as a failure.
    if (::close(fd) != 0 && errno != EINTR) {
        err = errno;
        discard();
        return fail(QStringLiteral("无法写入文件“%1”：%2").arg(target, reason(err)));
    }
    m_target = real;
    step("staged");
    return true;
}

// Gives the target as it is now the name `keepName` (through a temporary name, so an older
// file of that name is replaced in one step). Falls back to a full copy where the file system
// has no hard links.
bool FileCopy::keepCopy(const QString &keepName)
{
    const QString keepReal = QFileInfo(keepName).absoluteFilePath();
    const QString link = uniqueName(folderOf(keepReal), QFileInfo(keepReal).fileName(), Leftover::Hidden);
    // A hard link gives the old contents a second name without moving them, so the target's name
    // stays in place until commit() renames over it.
    if (::link(native(m_target).constData(), native(link).constData()) == 0) {
        if (::rename(native(link).constData(), native(keepReal).constData()) != 0) {
            const int err = errno;
            ::unlink(native(link).constData());
            return fail(QStringLiteral("无法写入文件“%1”：%2").arg(keepName, reason(err)));
        }
        step("kept");
        return true;
    }
    // The listed errors mean that no link can be made here, and a copy may still work. Others,
    // such as a full disk, end the attempt.
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != EOPNOTSUPP && errno != ENOSYS)
        return fail(QStringLiteral("无法写入文件“%1”：%2").arg(keepName, reason(errno)));
    QString error;
    // copy() works on another FileCopy, so the file staged in this one is left alone.
    if (!copy(m_target, keepReal, &error))
        return fail(error);
    step("kept");
    return true;
}

bool FileCopy::commit(const QString &keepReplacedAs)
{
    if (m_sameFile)
        return true;
    if (m_staged.isEmpty())
        return fail(QStringLiteral("没有准备好要写入的文件。"));
    struct stat ts;
    if (!keepReplacedAs.isEmpty() && ::stat(native(m_target).constData(), &ts) == 0) {
        // If the old file cannot be kept, the target is not replaced. The staged file is dropped,
        // so a new try must begin with stage().
        if (!keepCopy(keepReplacedAs)) {
            discard();
            return false;
        }
    }
    if (::rename(native(m_staged).constData(), native(m_target).constData()) != 0) {
        const int err = errno;
        discard();
        return fail(QStringLiteral("无法写入文件“%1”：%2").arg(m_target, reason(err)));
    }
    m_staged.clear();
    step("renamed");
    // The target already has its new contents here. False means only that the rename may not have
    // reached the disk, and a second commit() would find nothing staged.
    if (const int err = syncFolder(folderOf(m_target)))
        return fail(QStringLiteral("无法把文件“%1”写入磁盘：%2").arg(m_target, reason(err)));
    return true;
}

bool FileCopy::copy(const QString &source, const QString &target, QString *error, Leftover style)
{
    FileCopy c;
    const bool ok = c.stage(source, target, style) && c.commit();
    if (!ok && error)
        *error = c.errorString();
    return ok;
}

int FileCopy::removeStale(const QString &target)
{
    const QFileInfo fi(target);
    const QDir folder = fi.absoluteDir();
    const QString prefix = hiddenPrefix(fi.fileName());
    int removed = 0;
    const QStringList names = folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        // The filter ignores case and reads characters such as * or ? in the target's name as
        // wildcards, so it can match files of other targets. This exact test leaves those out.
        if (!name.startsWith(prefix))
            continue;
        // "<pid>-<random>"; older copies wrote the random part alone.
        const QString rest = name.mid(prefix.size());
        const int dash = int(rest.indexOf(QLatin1Char('-')));
        bool isNumber = false;
        // "4321-9f" gives process 4321; "9f3a" has no dash, gives 0 and is removed without asking
        // about a process.
        const qint64 pid = dash > 0 ? rest.left(dash).toLongLong(&isNumber) : 0;
        // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH proves it
        // gone; EPERM, for one, means it runs under another user, so the file stays.
        if (isNumber && pid > 0 && (pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH))
            continue; // a copy of a running program, this one included
        if (QFile::remove(folder.filePath(name)))
            ++removed;
    }
    return removed;
}
