// The whole-file copy beneath backup, export and restore.

#include "platform/shell/FileCopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Checks FileCopy inside one temporary directory, both through the single call copy() and through
// stage() followed by commit(). A test writes small files by name, runs a copy, then compares
// contents, permissions or inode numbers, and often the whole directory listing, so that a
// forgotten temporary file fails it just as wrong bytes do. The tests share that directory, and
// init() empties it before each one. A staged copy must leave the target alone until commit(), and
// must vanish if commit() never comes.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

[[nodiscard]] bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Uses lstat, so a link is described as itself and not as the file it points to;
// followsALinkedTarget() depends on that.
struct stat statOf(const QString &path)
{
    // Zeroed first, so a path that cannot be read gives mode 0 and inode 0 instead of stray
    // memory.
    struct stat st{};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

class tst_filecopy : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const char *name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }
    QStringList entries() const
    {
        // Hidden and System are included so that dot files and dangling links are listed too.
        // Without them a leftover copy could go unseen here and in init().
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private slots:
    void init()
    {
        // remove() deals with files and links; it fails on the folder that the failure rows
        // create, and removeRecursively() then takes over.
        for (const QString &e : entries())
            QVERIFY(QFile::remove(m_dir.path() + QLatin1Char('/') + e) || QDir(m_dir.path() + QLatin1Char('/') + e).removeRecursively());
    }

    void replacesAndKeepsTheTargetsPermissions()
    {
        const QByteArray big(5 << 20, 'a'); // more than one piece
        // The tail differs from the filler, so a lost or misplaced last piece changes the
        // comparison.
        QVERIFY(write(path("src"), big + "end"));
        QVERIFY(write(path("dst"), "old"));
        ::chmod(QFile::encodeName(path("dst")).constData(), 0640);
        QString error;
        QVERIFY2(FileCopy::copy(path("src"), path("dst"), &error), qPrintable(error));
        QCOMPARE(bytesOf(path("dst")), big + "end");
        QCOMPARE(statOf(path("dst")).st_mode & 07777, mode_t(0640));
        QCOMPARE(entries(), (QStringList{QStringLiteral("dst"), QStringLiteral("src")}));
    }

    void followsALinkedTarget()
    {
        QVERIFY(write(path("src"), "new"));
        QVERIFY(write(path("real"), "old"));
        QVERIFY(QFile::link(path("real"), path("link")));
        QVERIFY(FileCopy::copy(path("src"), path("link")));
        // Renaming a new file over the link path would leave a plain file here and "old" still in
        // real.
        QVERIFY(S_ISLNK(statOf(path("link")).st_mode));
        QCOMPARE(bytesOf(path("real")), QByteArray("new"));
    }

    void failuresNameTheFileAndLeaveNothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("named");
        QTest::newRow("missing source") << "missing" << "dst" << "missing";
        QTest::newRow("source is a folder") << "folder" << "dst" << "folder";
        QTest::newRow("target in a missing folder") << "src" << "nowhere/dst" << "nowhere/dst";
        QTest::newRow("target is a folder") << "src" << "folder" << "folder";
    }

    void failuresNameTheFileAndLeaveNothing()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, named);
        QVERIFY(write(path("src"), "new"));
        QVERIFY(write(path("dst"), "old"));
        QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
        const QStringList before = entries();
        QString error;
        const QString dir = m_dir.path() + QLatin1Char('/');
        QVERIFY(!FileCopy::copy(dir + source, dir + target, &error));
        QVERIFY2(error.contains(dir + named), qPrintable(error));
        QCOMPARE(entries(), before);
        QCOMPARE(bytesOf(path("dst")), QByteArray("old"));
    }

    void keepsTheReplacedFileUnderAnotherName()
    {
        QVERIFY(write(path("src"), "new"));
        QVERIFY(write(path("live"), "old"));
        // A backup from an earlier run is already there, so commit() has to replace it: "older"
        // must give way to "old".
        QVERIFY(write(path("live.bak"), "older"));
        const ino_t oldInode = statOf(path("live")).st_ino;
        FileCopy c;
        QVERIFY(c.stage(path("src"), path("live")));
        QVERIFY(QFile::exists(c.stagedPath()));
        QCOMPARE(bytesOf(path("live")), QByteArray("old")); // not yet
        QVERIFY2(c.commit(path("live.bak")), qPrintable(c.errorString()));
        QCOMPARE(bytesOf(path("live")), QByteArray("new"));
        QCOMPARE(bytesOf(path("live.bak")), QByteArray("old"));
        QCOMPARE(statOf(path("live.bak")).st_ino, oldInode); // the old file itself, not a copy
        QCOMPARE(entries(), (QStringList{QStringLiteral("live"), QStringLiteral("live.bak"), QStringLiteral("src")}));
    }

    void anUncommittedCopyIsRemoved()
    {
        QVERIFY(write(path("src"), "new"));
        {
            // The inner block ends the object's life before the listing is taken; its destructor
            // is what has to remove the staged file.
            FileCopy c;
            QVERIFY(c.stage(path("src"), path("dst")));
            QVERIFY(QFile::exists(c.stagedPath()));
        }
        QCOMPARE(entries(), QStringList{QStringLiteral("src")});
    }

    void ontoItselfChangesNothing()
    {
        QVERIFY(write(path("src"), "same"));
        QVERIFY(QFile::link(path("src"), path("link")));
        // Writing a new file and renaming it into place would give src another inode, so an
        // unchanged number shows that nothing was replaced.
        const ino_t inode = statOf(path("src")).st_ino;
        QVERIFY(FileCopy::copy(path("src"), path("link")));
        QVERIFY(FileCopy::copy(path("src"), path("src")));
        QCOMPARE(statOf(path("src")).st_ino, inode);
        QCOMPARE(bytesOf(path("src")), QByteArray("same"));
        QVERIFY(FileCopy::sameFile(path("link"), path("src")));
    }
};

QTEST_GUILESS_MAIN(tst_filecopy)
#include "tst_filecopy.moc"
