#pragma once

#include <QString>

// Whole-file copy that never leaves a half-written target: the bytes go to a new file in the
// target's folder, reach the disk, and only then is that file renamed over the target (and
// the rename itself made durable). At every moment the target holds either its old bytes or
// all of the new ones.
//
// An existing target that the user may not write is refused, as a plain copy would be, even
// though a rename in a writable folder could replace it. Copying a file onto itself succeeds
// and changes nothing.
class FileCopy
{
public:
    // How the new file is named until it takes the target's name. A kill before that leaves it
    // behind: in our own folders hidden, for removeStale(); beside a file the user named, under
    // a name that says what it is, since only the user may remove it.
    enum class Leftover { Hidden, Visible };

    FileCopy() = default;
    ~FileCopy(); // removes a staged file that was not committed
    FileCopy(const FileCopy &) = delete;
    FileCopy &operator=(const FileCopy &) = delete;

    // Copies `source` whole into a new file beside `target`, flushed to disk; nothing bears the
    // target's name yet. A target that is a symbolic link is followed to the file it names.
    bool stage(const QString &source, const QString &target, Leftover style = Leftover::Hidden);
    // The staged file; empty when source and target are one file (nothing to do).
    QString stagedPath() const { return m_staged; }
    // Renames the staged file over the target and flushes the folder. With `keepReplacedAs`,
    // the file that was replaced stays under that name (replacing an older one there); where
    // the file system allows it this is a second name for the old bytes, not another copy.
    bool commit(const QString &keepReplacedAs = QString());
    void discard();

    // What went wrong, naming the file, e.g. "无法写入文件“/x/y.kdx”：磁盘空间不足".
    QString errorString() const { return m_error; }

    // A file that someone else wrote beside `target` under hiddenStagingPath(target) becomes
    // the staged file: it is flushed to disk, and commit() gives it the target's name (or
    // discard() removes it).
    bool adopt(const QString &staged, const QString &target);
    // A new hidden name beside `target` for a file on its way to that name, which
    // removeStale() takes once this program is gone.
    static QString hiddenStagingPath(const QString &target);

    // stage() then commit().
    static bool copy(const QString &source, const QString &target, QString *error = nullptr,
                     Leftover style = Leftover::Hidden);

    // Removes the hidden new files that copies to `target` left behind when they were cut
    // off, leaving those that a running program is still writing. Returns how many went.
    static int removeStale(const QString &target);

    // Whether both names reach the same file (device and inode); false if either is missing.
    static bool sameFile(const QString &a, const QString &b);

    // Tests stop a child process at chosen steps: "chunk" (after each piece written),
    // "staged", "kept", "renamed".
    using StepHook = void (*)(const char *step);
    static void setStepHookForTesting(StepHook hook);

private:
    bool fail(const QString &text);
    bool keepCopy(const QString &keepName);

    QString m_staged;
    QString m_target;
    bool m_sameFile = false;
    QString m_error;
};
