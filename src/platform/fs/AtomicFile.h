#pragma once

#include <QByteArray>
#include <QString>

// A file that reaches the disk whole or not at all. The bytes go to a new hidden file beside
// the target; every write is checked, the file is flushed to disk and closed, and only then
// renamed over the target (the rename made durable too). Until commit() returns true the
// target keeps its old bytes, and after any failure it still does; the new file is removed.
//
// Unlike QSaveFile, a failure of the last flush or of the close is a failure: QSaveFile keeps
// what its buffer could not write out of its error state and renames the short file in place.
//
// The new file takes the old one's permission bits (and owner, where we may). A target that is
// a symbolic link is followed to the file it names. An existing target that the user may not
// write is refused, as writing it in place would be.
class AtomicFile
{
public:
    // Where the folder takes no new file for whatever reason (no right to it, an immutable
    // folder) but the target itself may be written: the bytes are kept until commit() and then
    // written over the old ones, once the disk has room for all of them.
    enum class InPlace { Never, WhenFolderRefuses };

    explicit AtomicFile(const QString &target, InPlace inPlace = InPlace::Never);
    ~AtomicFile(); // an uncommitted new file is removed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    bool open();
    // After the first failure every write and the commit fail, keeping that failure's reason.
    bool write(const QByteArray &bytes);
    // For a library that writes the file by its name: the new file, from open() until commit()
    // or cancelWriting(). Empty when the target is written in place.
    QString stagedPath() const { return m_staged; }
    bool commit();
    void cancelWriting();

    // Why the last step failed, in the user's words ("磁盘空间不足"); the caller names the file.
    QString errorString() const { return m_error; }
    bool writesInPlace() const { return m_inPlace; }

    // open(), write(bytes), commit() at once; false with `error` set (the reason) on failure.
    static bool replace(const QString &target, const QByteArray &bytes, InPlace inPlace, QString *error);

    // Tests fail the calls that a full or failing disk would refuse: the calls are counted from
    // here on (creating the new file, each write, the flush, the close, the rename; in place:
    // opening, reserving room, writing, cutting, flushing), and those numbered
    // firstCall to lastCall fail with `err`; err 0 ends it. callsForTesting() says how many calls
    // were counted.
    static void setFaultForTesting(int firstCall, int lastCall, int err);
    static int callsForTesting();
    // Tests: every folder refuses new files with `err` (0: none does), as an immutable one does
    // with EPERM; not counted among the calls above.
    static void setRefusedFolderForTesting(int err);

private:
    bool fail(int err);
    bool commitInPlace();
    void closeFd();

    QString m_target;
    InPlace m_allowInPlace;
    QString m_real; // the target with links followed
    bool m_inPlace = false;
    QByteArray m_pending; // in place: everything, written at commit
    QString m_staged;
    int m_fd = -1;
    bool m_opened = false;
    bool m_failed = false;
    QString m_error;
};
