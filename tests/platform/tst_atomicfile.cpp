// Whole-file writes: a full disk, a disk that fails at any one call, a folder that takes no
// new file.

#include "common/FileBytes.h"
#include "common/FullDisk.h"
#include "platform/fs/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <climits>

namespace {

using FileBytes::bytesOf;
using FileBytes::put;
using FileBytes::namesIn;

QByteArray newBytes(int size)
{
    QByteArray b;
    b.reserve(size);
    for (int i = 0; b.size() < size; ++i)
        b += QByteArray::number(i) + "\r\n";
    b.truncate(size);
    return b;
}

// Writes `bytes` in pieces of at most `piece`, as a streaming writer does.
bool writeInPieces(AtomicFile &f, const QByteArray &bytes, int piece)
{
    bool ok = f.open();
    for (qsizetype at = 0; ok && at < bytes.size(); at += piece)
        ok = f.write(bytes.mid(at, piece));
    return f.commit() && ok;
}

struct FaultOff
{
    ~FaultOff()
    {
        AtomicFile::setFaultForTesting(0, 0, 0);
        AtomicFile::setRefusedFolderForTesting(0);
    }
};

} // namespace

class tst_AtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void failureAtEachCall_data();
    void failureAtEachCall();
    void folderRefusingNewFiles_data();
    void folderRefusingNewFiles();
    void inPlaceNeedsRoomFirst();
};

void tst_AtomicFile::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");  // of the new bytes
    QTest::addColumn<int>("piece"); // written at a time
    for (const auto &[name, kind] : {std::pair{"tmpfs", FullDisk::Kind::Tmpfs}, {"size limit", FullDisk::Kind::SizeLimit}}) {
        // Less than a buffer holds: a writer that buffers meets the disk only at its last flush.
        QTest::addRow("%s, one small write", name) << int(kind) << 300 << 300;
        QTest::addRow("%s, many pieces", name) << int(kind) << 600 * 1024 << 64 * 1024;
    }
}

void tst_AtomicFile::fullDiskKeepsTheOldFile()
{
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(int, piece);
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(folder));
    FullDisk disk(FullDisk::Kind(kind), folder);
    const QString target = folder + QStringLiteral("/orvane.INI");
    const QByteArray old = "[职务]\r\nCount=2\r\n0=经理\r\n1=会计\r\n";
    put(target, old);

    disk.fill();
    AtomicFile f(target);
    QVERIFY(!writeInPieces(f, newBytes(size), piece));
    QCOMPARE(f.errorString(), disk.kind() == FullDisk::Kind::Tmpfs ? QStringLiteral("磁盘空间不足") : QStringLiteral("文件太大"));
    disk.empty();
    QCOMPARE(bytesOf(target), old);
    QCOMPARE(namesIn(folder), QStringList{QStringLiteral("orvane.INI")});

    // With room again the same write goes through whole.
    AtomicFile again(target);
    QVERIFY(writeInPieces(again, newBytes(size), piece));
    QCOMPARE(bytesOf(target), newBytes(size));
    QCOMPARE(namesIn(folder), QStringList{QStringLiteral("orvane.INI")});
}

void tst_AtomicFile::failureAtEachCall_data()
{
    QTest::addColumn<bool>("inPlace"); // the folder takes no new file
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece");
    QTest::newRow("new file, one write") << false << 300 << 300;
    QTest::newRow("new file, three writes") << false << 300 << 100;
    QTest::newRow("in place, three writes") << true << 300 << 100;
    QTest::newRow("in place, shorter than the old file") << true << 10 << 10;
}

// A disk that is full from the n-th call on, for every n until none fails: each leaves the old
// file as it was and nothing beside it.
void tst_AtomicFile::failureAtEachCall()
{
    QFETCH(bool, inPlace);
    QFETCH(int, size);
    QFETCH(int, piece);
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("list.csv"));
    const QByteArray old = newBytes(100).toLower() + "old";
    const FaultOff off;
    int failedAt = 0;
    for (int n = 1; n < 50; ++n) {
        put(target, old);
        AtomicFile::setRefusedFolderForTesting(inPlace ? EPERM : 0);
        AtomicFile::setFaultForTesting(n, INT_MAX, ENOSPC);
        AtomicFile f(target, inPlace ? AtomicFile::InPlace::WhenFolderRefuses : AtomicFile::InPlace::Never);
        const bool ok = writeInPieces(f, newBytes(size), piece);
        const int calls = AtomicFile::callsForTesting();
        AtomicFile::setFaultForTesting(0, 0, 0);
        if (ok) {
            QVERIFY2(calls < n, qPrintable(QStringLiteral("call %1 of %2 failed unnoticed").arg(n).arg(calls)));
            QCOMPARE(bytesOf(target), newBytes(size));
            break;
        }
        failedAt = n;
        QVERIFY2(bytesOf(target) == old, qPrintable(QStringLiteral("changed by a failure at call %1").arg(n)));
        QCOMPARE(f.errorString(), QStringLiteral("磁盘空间不足"));
        QCOMPARE(f.writesInPlace(), inPlace);
        QCOMPARE(namesIn(tmp.path()), QStringList{QStringLiteral("list.csv")});
    }
    // Every write, the flush, the close and the rename (in place: open, room, write, cut,
    // flush) can fail. In place, a failure after the first byte changed puts the old
    // bytes back.
    QVERIFY2(failedAt >= (inPlace ? 5 : 3 + size / piece), qPrintable(QString::number(failedAt)));
}

void tst_AtomicFile::folderRefusingNewFiles_data()
{
    QTest::addColumn<int>("err");
    QTest::newRow("no right to the folder") << EACCES;
    QTest::newRow("immutable folder") << EPERM;
    QTest::newRow("no room for a new name") << ENOSPC;
}

void tst_AtomicFile::folderRefusingNewFiles()
{
    QFETCH(int, err);
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("orvane.INI"));
    put(target, "[S]\r\nk=1\r\nlonger than what comes\r\n");
    const FaultOff off;
    AtomicFile::setRefusedFolderForTesting(err);

    QString error;
    QVERIFY(!AtomicFile::replace(target, "[S]\r\nk=2\r\n", AtomicFile::InPlace::Never, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(bytesOf(target), QByteArray("[S]\r\nk=1\r\nlonger than what comes\r\n"));

    AtomicFile f(target, AtomicFile::InPlace::WhenFolderRefuses);
    QVERIFY(f.open());
    QVERIFY(f.writesInPlace());
    QVERIFY(f.write("[S]\r\nk=2\r\n"));
    QVERIFY2(f.commit(), qPrintable(f.errorString()));
    QCOMPARE(bytesOf(target), QByteArray("[S]\r\nk=2\r\n"));

    // No file to write in place: the folder's refusal is the answer.
    const QString missing = tmp.filePath(QStringLiteral("new.INI"));
    QVERIFY(!AtomicFile::replace(missing, "x", AtomicFile::InPlace::WhenFolderRefuses, &error));
    QVERIFY(!QFile::exists(missing));
}

// In place on a full disk: a longer text needs room the disk does not have, and the old file
// keeps every byte.
void tst_AtomicFile::inPlaceNeedsRoomFirst()
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(folder));
    FullDisk disk(FullDisk::Kind::Tmpfs, folder);
    const QString target = folder + QStringLiteral("/orvane.INI");
    const QByteArray old = newBytes(200);
    put(target, old);
    const FaultOff off;
    AtomicFile::setRefusedFolderForTesting(EPERM);
    disk.fill();
    QString error;
    QVERIFY(!AtomicFile::replace(target, newBytes(64 * 1024), AtomicFile::InPlace::WhenFolderRefuses, &error));
    QVERIFY(!error.isEmpty());
    disk.empty();
    QCOMPARE(bytesOf(target), old);
}

QTEST_MAIN(tst_AtomicFile)
#include "tst_atomicfile.moc"
