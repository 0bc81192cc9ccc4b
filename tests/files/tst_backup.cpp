// Backup, export and restore: what lands where, what the user is told, and that the live
// database is never touched by a restore that cannot be done.

#include "FilesHelpers.h"

#include "common/OpenHandles.h"
#include "common/ProgressWatch.h"
#include "data/Schema.h"
#include "files/DataFileCheck.h"
#include "files/FileCommands.h"
#include "platform/db/DataError.h"
#include "platform/shell/AppPaths.h"
#include "platform/shell/FileCopy.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace FilesFixture;

namespace {

using Command = void (*)(FileDialog &);

// Ties a command to the kind of dialog it is called with, so that runCommand, dialogSettings and
// childMain take the mode from one place and cannot disagree about it.
struct CommandCase
{
    Command run;
    FileDialog::Mode mode;
};

// Turns the text in a data row's "command" column into the function to run. The comparison is
// exact and case-sensitive.
CommandCase commandNamed(const QString &name)
{
    if (name == QLatin1String("backup"))
        return {FileCommands::backup, FileDialog::Mode::Save};
    if (name == QLatin1String("export"))
        return {FileCommands::exportData, FileDialog::Mode::Save};
    if (name == QLatin1String("restore"))
        return {FileCommands::restore, FileDialog::Mode::Open};
    // The fall-through case: "import" ends here, and so does a name that none of the tests above
    // knows. A new command needs its own line above this one, or its rows would run the import.
    return {FileCommands::importData, FileDialog::Mode::Open};
}

// Plays the user for one command. The answer is queued before the call because the command asks
// for its file while it runs; what the dialog looked like and which messages came up can then be
// read from p.shell.
void runCommand(TestProgram &p, const QString &name, const QString &answer)
{
    const CommandCase c = commandNamed(name);
    p.shell.fileAnswers.enqueue(answer);
    c.run(c.mode == FileDialog::Mode::Save ? p.SaveDlg : p.OpenDlg);
}

// Puts permissions back however the test ends, so the temporary folder can be removed.
struct PermissionsBack
{
    // Newest entry first. A path may be set twice, as unwritable does with the data folder (opened
    // to all, then locked): going from the front, the destructor first puts back the open state
    // and then the original one, so the oldest value wins.
    QList<QPair<QString, QFile::Permissions>> saved;
    void set(const QString &path, QFile::Permissions perms)
    {
        // The present permissions have to be read before the next line changes them.
        saved.prepend({path, QFile::permissions(path)});
        QFile::setPermissions(path, perms);
    }
    // Runs on early returns too, which is how QVERIFY and QCOMPARE leave a test that fails. The
    // object must be declared after the TestProgram, so that it is destroyed first, while the
    // folders still exist.
    ~PermissionsBack()
    {
        for (const auto &s : saved)
            QFile::setPermissions(s.first, s.second);
    }
};

// The file's identity on disk, or 0 if it cannot be looked up. Putting a new file in place by
// renaming changes this number even when the bytes are the same, which a comparison of contents
// would not show.
ino_t inodeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A step hook is told nothing but the name of the step, so what it should look at and what it
// found pass through these variables. This one holds the live file for countOpenHandles, but a
// folder in leftoversOfCutOffCopies.
QString g_watched;
// Set to -1 before a run. No count can equal that, so a copy that never reaches the "staged" step
// fails the comparison, even where 0 handles are expected.
int g_openWhileCopying = -1;
QStringList g_besideTarget;

// Takes its count at one moment, when the new file is whole but not yet renamed into place; the
// other steps are passed over.
void countOpenHandles(const char *step)
{
    if (qstrcmp(step, "staged") == 0)
        g_openWhileCopying = openHandlesOf(g_watched);
}

// As Unix modes these are 0444, 0644, 0555 and 0777, each built from an earlier one. Group and
// others need their bits as well, because under root the command runs as a user who owns none of
// the files.
constexpr auto kReadOnlyFile = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr auto kOpenFile = kReadOnlyFile | QFile::WriteOwner;
constexpr auto kLockedFolder = kReadOnlyFile | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
constexpr auto kOpenFolder = kLockedFolder | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

} // namespace

// The usual course of a test: fill the live file through SqlFile, open the program's datasets with
// startData, run a command through runCommand, then compare messages, file bytes and the state of
// the datasets. Filling comes before startData so that the datasets open on those rows; a test
// that writes later has to call Refresh to see them. Each TestProgram has an installation of its
// own, but the step hook and the g_ variables are shared, so a test that sets a hook must take it
// out again.
class tst_backup : public QObject
{
    Q_OBJECT

private slots:
    // The filters are pairs of a label and a pattern separated by bars. The expected dialog mode
    // is no column here, since commandNamed already holds it.
    void dialogSettings_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("ext");
        const QString kdx = QStringLiteral("Orvane客户管理系统数据文件(*.kdx)|*.kdx|所有文件(*.*)|*.*");
        const QString ctm = QStringLiteral("Orvane客户数据数据文件(*.ctm)|*.ctm|所有文件(*.*)|*.*");
        QTest::newRow("backup") << "backup" << "数据备份" << kdx << "kdx";
        QTest::newRow("restore") << "restore" << "数据恢复" << kdx << "kdx";
        QTest::newRow("export") << "export" << "导出客户数据" << ctm << "ctm";
        QTest::newRow("import") << "import" << "导入客户数据" << ctm << "ctm";
    }

    // Set each time whatever another command left in the dialog; Cancel touches nothing.
    void dialogSettings()
    {
        QFETCH(QString, command);
        QFETCH(QString, title);
        QFETCH(QString, filter);
        QFETCH(QString, ext);
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|\nU|乙|"));
        }
        QVERIFY(p.startData());
        // Both dialogs are filled with stale values, whichever the command uses. A setting it
        // failed to replace would turn up in what the shell recorded.
        for (FileDialog *d : {&p.SaveDlg, &p.OpenDlg}) {
            d->SetTitle(QStringLiteral("旧标题"));
            d->SetFilter(QStringLiteral("x|*.x"));
            d->SetDefaultExt(QStringLiteral("x"));
            d->SetFileName(QStringLiteral("/tmp/left-over.x"));
        }
        // Serves as a marker. RecNo counts from 0, so this makes it 1; closing and reopening the
        // table would put it back to 0, and the check at the end would notice.
        p.dm->Tab1->Next();
        const QByteArray before = bytesOf(p.env.dbPath());
        runCommand(p, command, QString());

        QCOMPARE(p.shell.dialogs.size(), 1);
        const auto &seen = p.shell.dialogs.at(0);
        QCOMPARE(seen.mode, commandNamed(command).mode);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.filter, filter);
        QCOMPARE(seen.defaultExt, ext);
        QCOMPARE(seen.fileName, QString());
        QVERIFY(p.shell.messages.isEmpty());
        // Not closed and opened again: still on the second row.
        QVERIFY(p.dm->ADOCn->Connected());
        QCOMPARE(p.dm->Tab1->RecNo(), 1);
        QCOMPARE(bytesOf(p.env.dbPath()), before);
    }

    // The commands copy a file found by path while the datasets work through a connection, so both
    // must mean the same file. The canonical form is compared because the two paths may be spelled
    // differently. It is empty for a file that does not exist, hence the check that it is not: two
    // missing files would otherwise pass as equal.
    void livePathIsTheConnectionsFile()
    {
        TestProgram p;
        QVERIFY(p.startData());
        const QString used = QFileInfo(p.dm->ADOCn->DataSourcePath()).canonicalFilePath();
        QVERIFY(!used.isEmpty());
        QCOMPARE(QFileInfo(AppPaths::databasePath()).canonicalFilePath(), used);
    }

    void backupReplacesAnExistingFile()
    {
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|北京\nV|2024-01-02|好|\nS|电机|1|"));
        }
        QVERIFY(p.startData());
        // The backup closes the connection and opens it again. Filter and filtered state are set
        // here to show that they survive this.
        p.dm->Tab1->SetFilter(QStringLiteral("单位名称 = '甲'"));
        p.dm->Tab1->SetFiltered(true);
        const QString target = p.env.dir() + QStringLiteral("/old.kdx");
        // Old content that must vanish completely. If the database is the shorter of the two,
        // writing over this file without cutting it off would leave a tail of z behind, and the
        // byte comparison would fail.
        writeBytes(target, QByteArray(100000, 'z'));
        runCommand(p, QStringLiteral("backup"), target);

        QCOMPARE(bytesOf(target), bytesOf(p.env.dbPath()));
        QVERIFY(p.shell.messages.isEmpty());
        QVERIFY(p.dm->ADOCn->Connected());
        QVERIFY(p.dm->Tab1->Active());
        QVERIFY(p.dm->Tab1->Filtered());
        QCOMPARE(p.dm->Tab1->Filter(), QStringLiteral("单位名称 = '甲'"));
        // Nothing of ours left beside it.
        QCOMPARE(QDir(p.env.dir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.kdx")});
    }

    // Closing the connection lets go of the file, however much the datasets did through it.
    void nothingHoldsTheLiveFileWhileItIsCopied_data()
    {
        // A backup reads the live file itself, so one handle is right at the "staged" step. A
        // restore reads the chosen file up to then and should have nothing open on the live one.
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("expected");
        QTest::newRow("backup: only the copy's own read") << "backup" << 1;
        QTest::newRow("restore: none") << "restore" << 0;
    }

    void nothingHoldsTheLiveFileWhileItIsCopied()
    {
        QFETCH(QString, command);
        QFETCH(int, expected);
        TestProgram p;
        const QString other = p.env.makeDatabase(QStringLiteral("other.kdx"));
        QVERIFY(p.startData());
        // Datasets at work first: reads, a posted row, a detail following its master.
        p.dm->Tab2->Open();
        p.dm->Tab3->Open();
        p.dm->Tab2->Append();
        p.dm->Tab2->FieldByName(QStringLiteral("单位名称")).SetAsString(QStringLiteral("甲"));
        p.dm->Tab2->Post();
        // The visit is added while the new unit is the current row of Tab2, so that the detail
        // table has really followed its master before the connection is closed.
        p.dm->Tab3->Append();
        p.dm->Tab3->FieldByName(QStringLiteral("日期")).SetAsString(QStringLiteral("2024"));
        p.dm->Tab3->Post();
        p.dm->Tab3->Close();
        p.dm->Tab2->Close();
        p.dm->Tab1->Refresh();
        // Shows that the counter sees the program's own handles. Without this, the 0 expected for
        // a restore could just mean that counting does not work.
        QVERIFY(openHandlesOf(p.env.dbPath()) > 0);

        g_watched = p.env.dbPath();
        g_openWhileCopying = -1;
        FileCopy::setStepHookForTesting(countOpenHandles);
        runCommand(p, command, command == QLatin1String("backup") ? p.env.dir() + QStringLiteral("/b.kdx") : other);
        // The hook stays in force for later copies until it is replaced, so it is taken out before
        // anything is checked: a failing check leaves the test at once.
        FileCopy::setStepHookForTesting(nullptr);
        QVERIFY(p.shell.messages.isEmpty());
        QCOMPARE(g_openWhileCopying, expected);
        // After the command the program has the live file open again.
        QVERIFY(openHandlesOf(p.env.dbPath()) > 0);
    }

    // A backup copies the file, not the rows on screen. The filter shows one unit of three; the
    // copy must hold all three with their visits and sales, and the list must still show one
    // afterwards.
    void backupOfAFilteredListHoldsEverything()
    {
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|北京\nV|2024-01-02|好|\nU|乙|上海\nS|电机|1|\nU|丙|广州"));
        }
        QVERIFY(p.startData());
        p.dm->Tab1->SetFilter(QStringLiteral("单位名称 = '乙'"));
        p.dm->Tab1->SetFiltered(true);
        QCOMPARE(p.dm->Tab1->RecordCount(), 1);
        const QString target = p.env.dir() + QStringLiteral("/all.kdx");
        runCommand(p, QStringLiteral("backup"), target);
        QCOMPARE(dump(target), dump(p.env.dbPath()));
        QCOMPARE(SqlFile(target).count(QStringLiteral("单位信息")), 3);
        QCOMPARE(p.dm->Tab1->RecordCount(), 1);
    }

    // "typed" is the answer given to the dialog and "written" the file that should be used: "save"
    // becomes "save.kdx" or "save.ctm", depending on the command, while "save.bin" already has an
    // extension and stays.
    void defaultExtension_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("backup adds .kdx") << "backup" << "save" << "save.kdx";
        QTest::newRow("export adds .ctm") << "export" << "save" << "save.ctm";
        QTest::newRow("a name with an extension keeps it") << "backup" << "save.bin" << "save.bin";
        QTest::newRow("restore reads .kdx") << "restore" << "copy" << "copy.kdx";
    }

    void defaultExtension()
    {
        QFETCH(QString, command);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|"));
        }
        const QString dir = p.env.dir() + QLatin1Char('/');
        // The source is created under its full name, copy.kdx, while the dialog is answered with
        // "copy". The restore can only find it by adding the extension.
        if (command == QLatin1String("restore")) {
            const QString src = p.env.makeDatabase(written);
            SqlFile db(src);
            fill(db, QStringLiteral("U|备份里的|"));
        }
        QVERIFY(p.startData());
        runCommand(p, command, dir + typed);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        if (command == QLatin1String("restore")) {
            QCOMPARE(dump(p.env.dbPath()), QStringLiteral("U|备份里的|"));
        } else {
            // No file may appear under the bare name. In the "save.bin" row the typed name is
            // itself the right one, so there the file has to exist.
            QVERIFY(!QFile::exists(dir + typed) || typed == written);
            QCOMPARE(bytesOf(dir + written), bytesOf(p.env.dbPath()));
        }
    }

    // FOLDER is a placeholder: the test's temporary folder is not known yet when the rows are
    // made, so the test puts a real path in its place.
    void copyOutFailureIsReported_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("target");
        QTest::newRow("backup into a missing folder") << "backup" << "/no/such/folder/b.kdx";
        QTest::newRow("export into a missing folder") << "export" << "/no/such/folder/e.ctm";
        QTest::newRow("backup onto a folder") << "backup" << "FOLDER";
    }

    void copyOutFailureIsReported()
    {
        QFETCH(QString, command);
        QFETCH(QString, target);
        TestProgram p;
        QVERIFY(p.startData());
        if (target == QLatin1String("FOLDER")) {
            target = p.env.dir() + QStringLiteral("/folder.kdx");
            QDir().mkpath(target);
        }
        p.shell.messageAnswers << QMessageBox::Ok; // the failure
        runCommand(p, command, target);
        QCOMPARE(p.shell.messages.size(), 1);
        const auto &m = p.shell.messages.at(0);
        QCOMPARE(m.icon, Shell::Icon::Stop);
        QCOMPARE(m.caption, appTitle());
        // The user must be able to tell which file failed. For the placeholder row, target is by
        // now the path of the real folder.
        QVERIFY2(m.text.contains(target), qPrintable(m.text));
        QVERIFY(p.dm->ADOCn->Connected());
        QVERIFY(p.dm->Tab1->Active());
    }

    // Another program in the middle of writing the live file: a copy of the main file alone
    // would miss what it is writing, so nothing is copied.
    void copyRefusedWhileAnotherProgramWrites_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("backup") << "backup";
        QTest::newRow("export") << "export";
        QTest::newRow("restore") << "restore";
    }

    void copyRefusedWhileAnotherProgramWrites()
    {
        QFETCH(QString, command);
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|"));
        }
        // One file plays both parts: the target of backup and export, and the source of restore.
        // It is a proper database, so a refused restore can only be due to the writer, and its
        // bytes must stay the same in all three rows.
        const QString other = p.env.makeDatabase(QStringLiteral("other.kdx"));
        QVERIFY(p.startData());
        const QByteArray liveBefore = bytesOf(p.env.dbPath());
        const QByteArray otherBefore = bytesOf(other);
        SqlFile writer(p.env.dbPath());
        // Takes the write lock at once, but the engine creates the -journal file only with the
        // first change, which is why a unit is added too. The writer has to stay open, its
        // transaction unfinished, until the command has run.
        writer.exec(QStringLiteral("BEGIN IMMEDIATE"));
        writer.addUnit(QStringLiteral("写了一半的"));
        p.shell.messageAnswers << QMessageBox::Ok; // the refusal
        runCommand(p, command, other);
        QCOMPARE(p.shell.messages.size(), 1);
        const QString journal = p.env.dbPath() + QStringLiteral("-journal");
        // The message names the journal, not merely the database, as the sign that somebody is
        // still writing.
        QVERIFY2(p.shell.messages.at(0).text.contains(journal), qPrintable(p.shell.messages.at(0).text));
        QCOMPARE(bytesOf(p.env.dbPath()), liveBefore);
        QCOMPARE(bytesOf(other), otherBefore);
        writer.exec(QStringLiteral("ROLLBACK"));
        QVERIFY(p.dm->Tab1->Active());
    }

    // Side files the engine itself ignores (a journal cut off before its first write reached
    // the disk, an empty write-ahead file) keep nothing from being copied, and are cleared.
    void ignoredSideFilesDoNotStopACopy_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("bytes");
        // The engine takes a journal for one to roll back only if its first byte is not zero. A
        // header of 28 zero bytes followed by page data is therefore ignored, though the file is
        // far from empty.
        const QByteArray unsynced = QByteArray(28, '\0') + QByteArray(4096, 'p');
        QTest::newRow("backup, empty -journal") << "backup" << "-journal" << QByteArray();
        QTest::newRow("export, unsynced -journal") << "export" << "-journal" << unsynced;
        QTest::newRow("restore, unsynced -journal") << "restore" << "-journal" << unsynced;
        QTest::newRow("backup, empty -wal") << "backup" << "-wal" << QByteArray();
    }

    void ignoredSideFilesDoNotStopACopy()
    {
        QFETCH(QString, command);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, bytes);
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|北京"));
        }
        const QString other = p.env.makeDatabase(QStringLiteral("other.kdx"));
        {
            SqlFile db(other);
            fill(db, QStringLiteral("U|乙|上海"));
        }
        QVERIFY(p.startData());
        const QByteArray liveBefore = bytesOf(p.env.dbPath());
        const QByteArray otherBefore = bytesOf(other);
        // The side file is written at the moment the command closes the connection, after the
        // datasets have done their reading, so the command meets exactly these bytes when it
        // begins to copy.
        QObject::connect(p.dm->ADOCn, &Connection::aboutToClose, p.dm.get(), [&] {
            writeBytes(p.env.dbPath() + suffix, bytes);
        });
        runCommand(p, command, other);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QVERIFY(!QFile::exists(p.env.dbPath() + suffix));
        // The direction of the copy differs: a restore brings the other file's bytes into the live
        // file, while backup and export carry the live bytes out and leave the live file as it
        // was.
        if (command == QLatin1String("restore")) {
            QCOMPARE(bytesOf(p.env.dbPath()), otherBefore);
        } else {
            QCOMPARE(bytesOf(p.env.dbPath()), liveBefore);
            QCOMPARE(bytesOf(other), liveBefore);
        }
    }

    // Another program switched the live file to write-ahead mode: a backup made now must
    // still be a whole file that a restore takes.
    void backupOfALiveFileInWriteAheadMode()
    {
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|北京\nS|电机|1|"));
            // Write-ahead mode is recorded in the database file itself, so it outlasts this
            // connection and the program finds the file in that state.
            db.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        }
        QVERIFY(p.startData());
        const QString target = p.env.dir() + QStringLiteral("/b.kdx");
        runCommand(p, QStringLiteral("backup"), target);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QCOMPARE(bytesOf(target), bytesOf(p.env.dbPath()));
        // A restore refuses a file in write-ahead mode, so a backup that kept the mode would be
        // useless. The line above found both files equal, so the live file has left the mode as
        // well.
        QCOMPARE(SqlFile(target).value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("delete"));
        {
            // A unit added after the backup makes the restore visible: it must be gone at the end.
            SqlFile db(p.env.dbPath());
            db.addUnit(QStringLiteral("后来的"));
        }
        runCommand(p, QStringLiteral("restore"), target);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QCOMPARE(dump(p.env.dbPath()), QStringLiteral("U|甲|北京\nS|电机|1|"));
    }

    // Beside the file chosen for a restore nothing is changed: a journal the engine would roll
    // back means the file is unfinished and is refused; one it ignores does not matter.
    void restoreFromAFileWithAJournal_data()
    {
        QTest::addColumn<bool>("hot");
        QTest::newRow("a journal to roll back") << true;
        QTest::newRow("an ignored journal") << false;
    }

    void restoreFromAFileWithAJournal()
    {
        QFETCH(bool, hot);
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|北京"));
        }
        const QString source = p.env.makeDatabase(QStringLiteral("b.kdx"));
        {
            SqlFile db(source);
            fill(db, QStringLiteral("U|乙|上海"));
        }
        const QString journal = source + QStringLiteral("-journal");
        {
            // A real journal of an unfinished write: the engine's own, taken while it is hot.
            SqlFile db(source);
            // With room for hardly any pages, the engine has to write changed pages to the
            // database before the transaction ends. It must complete the journal's header first,
            // and only then is the journal one to roll back. With a normal cache the header's
            // start could still be zero.
            db.exec(QStringLiteral("PRAGMA cache_size = 1"));
            db.exec(QStringLiteral("BEGIN"));
            for (int i = 0; i < 300; ++i)
                db.addUnit(QStringLiteral("没写完的%1").arg(i));
            // The journal exists only while the transaction is open; the ROLLBACK below removes
            // it. The source itself is then whole again, and the kept journal is put beside it
            // later.
            QFile::copy(journal, journal + QStringLiteral(".kept"));
            db.exec(QStringLiteral("ROLLBACK"));
        }
        QFile::remove(journal);
        QByteArray bytes = bytesOf(journal + QStringLiteral(".kept"));
        QFile::remove(journal + QStringLiteral(".kept"));
        QVERIFY(bytes.size() > 512);
        // Makes sure that the trick with the small cache worked. A journal starting with zero
        // would turn the "hot" row into the ignored one.
        QVERIFY(bytes.at(0) != 0);
        // The ignored journal is the same file with its 28 header bytes zeroed, so the two rows
        // differ in the header and in nothing else.
        bytes = hot ? bytes : QByteArray(28, '\0') + bytes.mid(28);
        writeBytes(journal, bytes);
        const QByteArray sourceBefore = bytesOf(source);
        QVERIFY(p.startData());
        const QByteArray liveBefore = bytesOf(p.env.dbPath());
        if (hot)
            p.shell.messageAnswers << QMessageBox::Ok; // the refusal
        runCommand(p, QStringLiteral("restore"), source);
        // Opening the source in place for writing would let the engine roll the journal back,
        // changing the database and deleting the journal. Both have to be as they were, whether
        // the file was taken or refused.
        QCOMPARE(bytesOf(source), sourceBefore);
        QCOMPARE(bytesOf(journal), bytes);
        if (hot) {
            QCOMPARE(p.shell.messages.size(), 1);
            QVERIFY2(p.shell.messages.at(0).text.contains(journal), qPrintable(p.shell.messages.at(0).text));
            QCOMPARE(bytesOf(p.env.dbPath()), liveBefore);
        } else {
            QCOMPARE(p.shell.messageTexts(), QStringList());
            QCOMPARE(bytesOf(p.env.dbPath()), sourceBefore);
        }
    }

    void restoreFromABackup()
    {
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|北京\nV|2024-01-02|好|\nU|乙|上海"));
        }
        QVERIFY(p.startData());
        const QString backup = p.env.dir() + QStringLiteral("/b.kdx");
        runCommand(p, QStringLiteral("backup"), backup);
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|后来的|广州\nS|电机|1|"));
        }
        // Taken after the later rows went in, since the kept .bak must be the file as it stood
        // just before the restore, not as it was at the backup.
        const QByteArray replaced = bytesOf(p.env.dbPath());
        p.dm->Tab1->Refresh();
        QCOMPARE(p.dm->Tab1->RecordCount(), 3);
        // Leaves the first row, so that RecNo 0 after the restore shows the table was opened
        // afresh.
        p.dm->Tab1->Last();

        runCommand(p, QStringLiteral("restore"), backup);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QCOMPARE(bytesOf(p.env.dbPath()), bytesOf(backup));
        QCOMPARE(dump(p.env.dbPath()), QStringLiteral("U|甲|北京\nV|2024-01-02|好|\nU|乙|上海"));
        QCOMPARE(p.dm->Tab1->RecordCount(), 2);
        QCOMPARE(p.dm->Tab1->RecNo(), 0);
        // The file it replaced stays beside it, the latest one only.
        QCOMPARE(bytesOf(p.env.dbPath() + QStringLiteral(".bak")), replaced);
        // The live file now equals the backup, so this second restore must push those bytes into
        // .bak, over the older content. The folder still holds just the two files.
        runCommand(p, QStringLiteral("restore"), backup);
        QCOMPARE(bytesOf(p.env.dbPath() + QStringLiteral(".bak")), bytesOf(backup));
        QCOMPARE(QDir(p.env.dir() + QStringLiteral("/data")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("kdx.dat"), QStringLiteral("kdx.dat.bak")}));
    }

    // Copies cut off by a kill leave their new file behind. In the data folder the program
    // clears its own, at start and before each copy, but not those of a copy still running
    // nor anything else; beside a backup it leaves them, under a name that says what they are.
    void leftoversOfCutOffCopies()
    {
        TestProgram p;
        const QString data = p.env.dir() + QStringLiteral("/data/");
        // Carries the process number of this very test, which is alive, so the file counts as
        // belonging to a copy still running and must be left alone.
        const QString running = QStringLiteral(".kdx.dat.tmp-%1-7").arg(::getpid());
        // Leftovers to be cleared: two name processes with numbers far above what Linux hands out,
        // so none can be running; one has a tail without a second part; and one belongs to the
        // .bak file instead of the live one.
        const QStringList ours{QStringLiteral(".kdx.dat.tmp-999999999-1a2b"), QStringLiteral(".kdx.dat.tmp-3c4d5e"),
                               QStringLiteral(".kdx.dat.bak.tmp-999999998-ff")};
        // Names that each miss the pattern in one respect: the process is alive, there is no .tmp-
        // part, the leading dot is missing, or the name is that of another file.
        const QStringList others{running, QStringLiteral(".kdx.dat.notes"), QStringLiteral("kdx.dat.tmp-1"),
                                 QStringLiteral(".other.tmp-999999999-1")};
        // Writes the whole set again on each call, so the second round has leftovers to clear once
        // more.
        const auto plant = [&] {
            for (const QString &name : ours + others)
                writeBytes(data + name, "x");
        };
        // The live file is taken out because it comes and goes with no bearing on the leftovers.
        // Sorting here and in expected makes the order of the folder listing irrelevant.
        const auto remaining = [&] {
            QStringList names = QDir(data).entryList(QDir::Files | QDir::Hidden);
            names.removeOne(QStringLiteral("kdx.dat"));
            names.sort();
            return names;
        };
        QStringList expected = others;
        expected.sort();

        plant();
        // Called before startData, with the database not yet opened by the program.
        FileCommands::removeLeftovers(); // as at start
        QCOMPARE(remaining(), expected);

        QVERIFY(p.startData());
        plant();
        const QString target = p.env.dir() + QStringLiteral("/b.kdx");
        runCommand(p, QStringLiteral("backup"), target);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QCOMPARE(remaining(), expected);

        // Stopped at the moment the copy beside the backup is whole but not yet renamed.
        g_watched = p.env.dir();
        FileCopy::setStepHookForTesting([](const char *step) {
            if (qstrcmp(step, "staged") == 0)
                g_besideTarget = QDir(g_watched).entryList(QDir::Files | QDir::Hidden);
        });
        g_besideTarget.clear();
        runCommand(p, QStringLiteral("export"), p.env.dir() + QStringLiteral("/e.ctm"));
        FileCopy::setStepHookForTesting(nullptr);
        // The trailing dot matters: it matches the unfinished file, whose name goes on after
        // e.ctm, but not a finished e.ctm.
        const QStringList staged = g_besideTarget.filter(QStringLiteral("e.ctm."));
        QCOMPARE(staged.size(), 1);
        // Beside a user's backup the unfinished file must be visible and say in its name that it
        // is unfinished, unlike the dotted names in the data folder.
        QVERIFY2(!staged.at(0).startsWith(QLatin1Char('.')), qPrintable(staged.at(0)));
        QVERIFY2(staged.at(0).contains(QStringLiteral("未完成")), qPrintable(staged.at(0)));
        QVERIFY(staged.at(0).endsWith(QLatin1String(".tmp")));
        QCOMPARE(remaining(), expected);
    }

    // Long or not, each copy of the whole file says what it is doing; none offers 取消.
    void copiesShowWhatTheyDo_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("backup") << "backup" << QStringList{QStringLiteral("正在备份数据……")};
        QTest::newRow("export") << "export" << QStringList{QStringLiteral("正在导出客户数据……")};
        QTest::newRow("restore") << "restore"
                                 << QStringList{QStringLiteral("正在恢复数据：复制并检查文件……"),
                                                QStringLiteral("正在恢复数据：打开数据库……")};
    }
    void copiesShowWhatTheyDo()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, texts);
        TestProgram p;
        fillMany(p.env.dbPath(), 0, 50, 2);
        QVERIFY(p.startData());
        const QString backup = p.env.dir() + QStringLiteral("/b.kdx");
        // Made before the watch begins, so that the restore row has a source and this backup's own
        // progress text is not recorded with it.
        runCommand(p, QStringLiteral("backup"), backup);
        QStringList shown;
        {
            ProgressWatch watch;
            runCommand(p, command, command == QLatin1String("restore") ? backup : p.env.dir() + QStringLiteral("/c.kdx"));
            // The same text may be seen many times during one copy. Only a change is added, so
            // sightings A, A, B give the list A, B, and the order of the steps is still checked.
            for (const ProgressWatch::Seen &s : std::as_const(watch.seen)) {
                if (shown.isEmpty() || shown.constLast() != s.text)
                    shown.append(s.text);
                QVERIFY(!s.cancel);
                QVERIFY(s.modal);
                QCOMPARE(s.cursor, Qt::WaitCursor);
            }
        }
        QCOMPARE(shown, texts);
        QVERIFY(p.shell.messages.isEmpty());
        QCOMPARE(p.dm->Tab1->RecordCount(), 50);
        // The wait cursor must be taken off again, or the whole program would go on showing it.
        QVERIFY(!QApplication::overrideCursor());
    }

    // The chosen source is the very file a restore is about to replace with the old live one, so
    // its content has to be secured first. Traced: live 甲 and backup 乙 give live 乙 and .bak 甲;
    // restoring from .bak then gives live 甲 and .bak 乙.
    void restoreFromTheKeptCopySwapsThem()
    {
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|"));
        }
        const QString backup = p.env.makeDatabase(QStringLiteral("b.kdx"));
        {
            SqlFile db(backup);
            fill(db, QStringLiteral("U|乙|"));
        }
        QVERIFY(p.startData());
        const QByteArray first = bytesOf(p.env.dbPath());
        runCommand(p, QStringLiteral("restore"), backup);
        const QString kept = p.env.dbPath() + QStringLiteral(".bak");
        QCOMPARE(bytesOf(kept), first);
        runCommand(p, QStringLiteral("restore"), kept);
        QCOMPARE(bytesOf(p.env.dbPath()), first);
        QCOMPARE(bytesOf(kept), bytesOf(backup));
        QVERIFY(p.shell.messages.isEmpty());
    }

    void restoreRemovesStaleSideFiles()
    {
        TestProgram p;
        const QString backup = p.env.makeDatabase(QStringLiteral("b.kdx"));
        QVERIFY(p.startData());
        const QString shm = p.env.dbPath() + QStringLiteral("-shm");
        // Stale shared memory from an earlier database must not lie beside the restored one. It is
        // planted as the connection closes, just before the files are exchanged.
        QObject::connect(p.dm->ADOCn, &Connection::aboutToClose, p.dm.get(), [&] { writeBytes(shm, QByteArray(32768, 'x')); });
        runCommand(p, QStringLiteral("restore"), backup);
        QVERIFY(p.shell.messages.isEmpty());
        QVERIFY(!QFile::exists(shm));
    }

    // "kind" is a small language read by restoreRefused. A few plain words name a file to build,
    // "schema:" edits our table definitions before they are run, "flip:" changes bytes of a
    // finished file, "then flip:" runs SQL before doing so, and anything else is SQL run on a
    // filled database.
    void restoreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why"); // the message says which difference
        QTest::newRow("a name that does not exist") << "missing" << "找不到";
        QTest::newRow("a folder") << "folder" << "";
        QTest::newRow("an empty file") << "empty" << "不是本程序的数据文件";
        QTest::newRow("not a database") << "junk" << "";
        QTest::newRow("a database lacking a table") << "DROP TABLE 拜访记录" << "缺少表“拜访记录”";
        QTest::newRow("a view in place of a table") << "DROP TABLE 销售记录; CREATE VIEW 销售记录 AS SELECT * FROM 拜访记录"
                                                    << "视图";
        // Three renames swap the names of two columns by way of x. The table still has every name
        // it should, so a check that looks for names alone would accept it and dates would be read
        // as ratings.
        QTest::newRow("columns in another order") << "ALTER TABLE 拜访记录 RENAME COLUMN 日期 TO x; "
                                                     "ALTER TABLE 拜访记录 RENAME COLUMN 评定 TO 日期; "
                                                     "ALTER TABLE 拜访记录 RENAME COLUMN x TO 评定"
                                                  << "顺序";
        QTest::newRow("a column more") << "ALTER TABLE 单位信息 ADD COLUMN 多余 TEXT" << "多余";
        QTest::newRow("a damaged page") << "damage" << "损坏";
        QTest::newRow("WAL journal mode") << "PRAGMA journal_mode = WAL" << "日志模式";
        // Files that pass a look at names and pages, and would then break the live data.
        QTest::newRow("a text key: new units would get no ID")
            << "schema:ID          INTEGER PRIMARY KEY AUTOINCREMENT,  -- 1|ID TEXT PRIMARY KEY," << "主键";
        QTest::newRow("a key without AUTOINCREMENT: IDs handed out again")
            << "schema:ID          INTEGER PRIMARY KEY AUTOINCREMENT,  -- 1|ID INTEGER PRIMARY KEY," << "主键";
        // Two edits in one row. The engine does not allow AUTOINCREMENT in a WITHOUT ROWID table,
        // so the key's line has to change as well for the script to run at all.
        QTest::newRow("WITHOUT ROWID: the unit list cannot read it")
            << "schema:ID          INTEGER PRIMARY KEY AUTOINCREMENT,  -- 1|ID INTEGER PRIMARY KEY,"
               "|备用7       TEXT                                -- 28\n)|备用7 TEXT) WITHOUT ROWID"
            << "WITHOUT ROWID";
        QTest::newRow("a trigger would run on our writes")
            << "CREATE TRIGGER 清空 AFTER INSERT ON 单位信息 BEGIN DELETE FROM 销售记录; END" << "触发器“清空”";
        QTest::newRow("a view of its own") << "CREATE VIEW 名单 AS SELECT 单位名称 FROM 单位信息" << "视图“名单”";
        QTest::newRow("a damaged declared type: 0123 would be stored as 123") << "flip:地址        TEXT|地址        VEXT"
                                                                               << "“VEXT”";
        QTest::newRow("a unique index refuses rows") << "CREATE UNIQUE INDEX 唯一 ON 销售记录(单位ID, 产品)" << "索引“唯一”";
        QTest::newRow("a check constraint")
            << "schema:产品        TEXT,|产品 TEXT CHECK (length(产品) < 3)," << "CHECK";
        QTest::newRow("details not deleted with their unit")
            << "schema:REFERENCES 单位信息(ID) ON DELETE CASCADE|REFERENCES 单位信息(ID)" << "外键";
        // Files on which every later add would fail, or rows no unit shows.
        QTest::newRow("the units' counter at its end")
            << "UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = '单位信息'"
            << "表“单位信息”的编号已经用到 9223372036854775807，没有余地再添加记录";
        // 9.3e18 is above the highest 64-bit ID, about 9.22e18, so it cannot be kept as an integer
        // and is stored as a floating-point number. The check has to cope with that type.
        QTest::newRow("the visits' counter near its end, as a number of another type")
            << "UPDATE sqlite_sequence SET seq = 9.3e18 WHERE name = '拜访记录'" << "表“拜访记录”的编号已经用到";
        QTest::newRow("the sales' counter twice")
            << "INSERT INTO sqlite_sequence (name, seq) VALUES ('销售记录', 1)" << "表“销售记录”的编号不止一行";
        // The counter is put back to 300, the number of units filled in, and so looks harmless.
        // The row with the highest ID is enough on its own to make the next add fail, because the
        // engine also looks at the largest ID in use.
        QTest::newRow("a unit of the highest ID")
            << "INSERT INTO 单位信息 (ID, 单位名称) VALUES (9223372036854775807, '末');"
               "UPDATE sqlite_sequence SET seq = 300 WHERE name = '单位信息'"
            << "表“单位信息”中有 ID 为 9223372036854775807 的记录";
        QTest::newRow("the counters' table redeclared with a column more")
            << "PRAGMA writable_schema = ON;"
               "UPDATE sqlite_schema SET sql = 'CREATE TABLE sqlite_sequence(name,seq,extra)' WHERE name = 'sqlite_sequence'"
            << "表“sqlite_sequence”多出字段“extra”";
        // With two visits to a unit, visits 1 and 2 belong to unit 1, 3 and 4 to unit 2, and visit
        // 5 to unit 3. The cast turns that 3 into its text as bytes, X'33', which never equals the
        // integer 3.
        QTest::newRow("a visit whose unit is a BLOB")
            << "PRAGMA foreign_keys = OFF; UPDATE 拜访记录 SET 单位ID = CAST(单位ID AS BLOB) WHERE ID = 5"
            << "表“拜访记录”中有 1 条记录的单位ID不是任何单位的 ID（第一条的 ID 为 5，单位ID 为 X'33'），恢复后没有单位能显示这些记录";
        // Foreign keys are off, or deleting the unit would take its sales along. At two sales a
        // unit, unit 7 has sales 13 and 14: two records, the first with ID 13. Its visits are
        // deleted so that the sales alone are at fault.
        QTest::newRow("sales of a unit that is gone")
            << "PRAGMA foreign_keys = OFF; DELETE FROM 拜访记录 WHERE 单位ID = 7; DELETE FROM 单位信息 WHERE ID = 7"
            << "表“销售记录”中有 2 条记录的单位ID不是任何单位的 ID（第一条的 ID 为 13，单位ID 为 7）";
        // Refused by every later start's check, which runs the table's CHECK.
        QTest::newRow("a table of its own whose CHECK calls an unknown function")
            << "then flip:CREATE TABLE 附加 (a TEXT CHECK (upper(a) <> 'X')); INSERT INTO 附加 VALUES ('y')|upper(a)|uppex(a)"
            << "作为本程序的数据库文件打开时没有通过检查，以后每次启动都将无法建立自动备份。\n读取数据失败";
    }

    void restoreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|北京\nU|乙|上海"));
        }
        QString source = p.env.dir() + QStringLiteral("/chosen.kdx");
        if (kind == QLatin1String("folder")) {
            source = p.env.dir() + QStringLiteral("/bin");
        } else if (kind == QLatin1String("empty")) {
            writeBytes(source, QByteArray());
        } else if (kind == QLatin1String("junk")) {
            writeBytes(source, QByteArray("SQLite format 3") + QByteArray(5000, '\x7f'));
        } else if (kind.startsWith(QLatin1String("schema:"))) {
            // Our own schema with one edit (pairs of texts, the one replaced and its stand-in).
            QString script = Schema::sql();
            // Skips the seven characters of "schema:" and takes the rest in pairs: text 0 is
            // replaced by text 1, text 2 by text 3.
            const QStringList edits = kind.mid(7).split(QLatin1Char('|'));
            for (int i = 0; i + 1 < edits.size(); i += 2) {
                // A replacement that finds nothing would quietly leave the schema intact and the
                // file acceptable, so each text must be there before it is replaced.
                QVERIFY2(script.contains(edits.at(i)), qPrintable(edits.at(i)));
                script.replace(edits.at(i), edits.at(i + 1));
            }
            writeBytes(source, QByteArray()); // an empty file is an empty database
            SqlFile db(source);
            db.exec(script);
            db.exec(QStringLiteral("INSERT INTO 单位信息 (ID, 单位名称) VALUES (1, '丙'), (2, '丁')"));
        } else if (kind != QLatin1String("missing")) {
            p.env.makeDatabase(QStringLiteral("chosen.kdx"));
            fillMany(source, 0, 300, 2);
            if (kind == QLatin1String("damage")) {
                // A page in the middle of the tables, overwritten: the header and schema still read.
                QByteArray bytes = bytesOf(source);
                const int pageSize = 4096;
                // The page half-way through the file, by whole-number division: a file of 61 pages
                // gives page 30. Every seventh byte from offset 8 of that page is overwritten.
                const int page = bytes.size() / pageSize / 2;
                for (int i = 8; i < pageSize; i += 7)
                    bytes[page * pageSize + i] = char(i * 31);
                writeBytes(source, bytes);
            } else if (kind.startsWith(QLatin1String("flip:")) || kind.startsWith(QLatin1String("then flip:"))) {
                // Bytes of the stored table definition changed, as a damaged disk would, or as
                // a program that knows a function we do not would leave them.
                QStringList pair = kind.mid(kind.indexOf(QLatin1Char(':')) + 1).split(QLatin1Char('|'));
                const bool first = kind.startsWith(QLatin1String("then"));
                // Takes the SQL off the front of the list, so what remains is the same pair of
                // texts that a plain "flip:" has.
                if (first)
                    SqlFile(source).exec(pair.takeFirst());
                QByteArray bytes = bytesOf(source);
                const QByteArray from = pair.at(0).toUtf8();
                // Exactly one match, so that the table definition is the thing changed and no
                // stored row. Both texts of a pair are equally long, which keeps everything after
                // them at its place in the file.
                QCOMPARE(bytes.count(from), 1);
                bytes.replace(from, pair.at(1).toUtf8());
                writeBytes(source, bytes);
                // Shows that the engine itself finds nothing wrong, so the refusal must come from
                // the program's reading of the definitions. The "then flip:" file is not asked,
                // since its CHECK names a function the engine lacks.
                if (!first)
                    QCOMPARE(integrity(source), QStringLiteral("ok"));
            } else {
                SqlFile db(source);
                db.exec(kind);
            }
        }
        QVERIFY(p.startData());
        p.dm->Tab1->Next();
        const QByteArray before = bytesOf(p.env.dbPath());
        p.shell.messageAnswers << QMessageBox::Ok; // the refusal
        runCommand(p, QStringLiteral("restore"), source);

        QCOMPARE(p.shell.messages.size(), 1);
        const auto &m = p.shell.messages.at(0);
        QCOMPARE(m.icon, Shell::Icon::Stop);
        QCOMPARE(m.caption, appTitle());
        QVERIFY2(m.text.contains(source), qPrintable(m.text));
        QVERIFY2(m.text.contains(why), qPrintable(m.text));
        QCOMPARE(bytesOf(p.env.dbPath()), before);
        // A refusal has to come before anything in the data folder is moved: there is no .bak and
        // no unfinished copy, and the live bytes are the same.
        QVERIFY(!QFile::exists(p.env.dbPath() + QStringLiteral(".bak")));
        QCOMPARE(QDir(p.env.dir() + QStringLiteral("/data")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("kdx.dat")});
        // Open again, from the first row.
        QCOMPARE(p.dm->Tab1->RecordCount(), 2);
        QCOMPARE(p.dm->Tab1->RecNo(), 0);
    }

    // Files damaged at random: each is refused with the live file untouched, or taken whole.
    void restoreOfARandomlyDamagedFile_data()
    {
        // Gives 3 times 8, that is 24 rows. The seed is part of the row's name, so a failing file
        // can be made again.
        QTest::addColumn<int>("flips");
        QTest::addColumn<int>("seed");
        for (int flips : {1, 4, 32}) {
            for (int seed = 1; seed <= 8; ++seed)
                QTest::addRow("%d bytes flipped, seed %d", flips, seed) << flips << seed;
        }
    }

    void restoreOfARandomlyDamagedFile()
    {
        QFETCH(int, flips);
        QFETCH(int, seed);
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|北京"));
        }
        const QString source = p.env.makeDatabase(QStringLiteral("b.kdx"));
        fillMany(source, 0, 100, 2);
        QByteArray bytes = bytesOf(source);
        // Seeded from the row, so the same row damages the same bytes on each run.
        QRandomGenerator rng{quint32(seed)};
        // The schema's page is hit as often as the rest: it is what the checks read.
        for (int i = 0; i < flips; ++i) {
            // Even turns hit the first page past the 100-byte file header, offsets 100 to 4095;
            // odd turns hit any byte of the file. With one flip only the first page is hit, with
            // four flips two of them are aimed at it.
            const int at = (i % 2 == 0) ? 100 + rng.bounded(4096 - 100) : rng.bounded(int(bytes.size()));
            // The mask runs from 1 to 255 and is never 0, so each hit changes its byte.
            bytes[at] = char(bytes.at(at) ^ char(1 + rng.bounded(255)));
        }
        writeBytes(source, bytes);
        QVERIFY(p.startData());
        const QByteArray before = bytesOf(p.env.dbPath());
        p.shell.messageAnswers << QMessageBox::Ok; // a refusal, if it comes
        runCommand(p, QStringLiteral("restore"), source);
        // The answer was queued in case of a refusal. If the file was taken, nobody used it, and
        // it is removed so that it does not stay behind in the scripted shell.
        if (p.shell.messages.isEmpty())
            p.shell.messageAnswers.clear();
        QVERIFY(p.shell.messages.size() <= 1);
        // Either outcome is right, but nothing between them: the damaged file is in place byte for
        // byte and passes the engine's check, or the live file has not changed.
        if (p.shell.messages.isEmpty()) {
            QCOMPARE(bytesOf(p.env.dbPath()), bytes);
            QCOMPARE(integrity(p.env.dbPath()), QStringLiteral("ok"));
            // And every later start's check, before its daily copy, agrees.
            QCOMPARE(DataFileCheck::asLiveFile(p.env.dbPath()), QString());
        } else {
            QCOMPARE(bytesOf(p.env.dbPath()), before);
        }
        QVERIFY(p.dm->ADOCn->Connected());
    }

    // Indexes only make finding faster: a file with other ones is still ours.
    void restoreAcceptsOtherIndexes()
    {
        // The counterpart to the unique index in restoreRefused: one that can turn rows away is
        // refused, while these, with another collation, more columns or descending order, leave
        // what can be stored unchanged. The byte comparison shows that the file is taken over with
        // its indexes as they are.
        TestProgram p;
        const QString source = p.env.makeDatabase(QStringLiteral("b.kdx"));
        {
            SqlFile db(source);
            fill(db, QStringLiteral("U|乙|上海\nV|2024-01-02|好|\nS|电机|1|"));
            db.exec(QStringLiteral("DROP INDEX 单位信息_单位名称; CREATE INDEX 按地址 ON 单位信息(地址 COLLATE NOCASE, 省市);"
                                   "CREATE INDEX 按日期 ON 拜访记录(日期 DESC)"));
        }
        QVERIFY(p.startData());
        runCommand(p, QStringLiteral("restore"), source);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QCOMPARE(bytesOf(p.env.dbPath()), bytesOf(source));
        QCOMPARE(p.dm->Tab1->RecordCount(), 1);
    }

    // The same file under two spellings. Comparing the texts of the paths would miss the one
    // through bin/.., so the command has to recognise the file itself.
    void copyingTheLiveFileOntoItself_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("throughBin");
        QTest::newRow("backup") << "backup" << false;
        QTest::newRow("backup, path through bin/..") << "backup" << true;
        QTest::newRow("restore") << "restore" << false;
        QTest::newRow("restore, path through bin/..") << "restore" << true;
    }

    void copyingTheLiveFileOntoItself()
    {
        QFETCH(QString, command);
        QFETCH(bool, throughBin);
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|北京"));
        }
        QVERIFY(p.startData());
        const QByteArray before = bytesOf(p.env.dbPath());
        const ino_t inode = inodeOf(p.env.dbPath());
        const QString path = throughBin ? AppPaths::databasePath() : p.env.dbPath();
        runCommand(p, command, path);
        QVERIFY(p.shell.messages.isEmpty());
        QCOMPARE(bytesOf(p.env.dbPath()), before);
        // Equal bytes would also result from copying the file onto itself through a new one; the
        // same inode shows that no new file took its place.
        QCOMPARE(inodeOf(p.env.dbPath()), inode); // not even written anew
        QCOMPARE(QDir(p.env.dir() + QStringLiteral("/data")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("kdx.dat")});
        QCOMPARE(p.dm->Tab1->RecordCount(), 1);
    }

    // Files and folders the user may not write. As root every write succeeds, so the command
    // runs in a child process as nobody.
    void unwritable_data()
    {
        // "locked" names the one thing that is made read-only for the row. The test first opens
        // everything else the command needs.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("locked");
        QTest::newRow("backup into a folder that cannot be written") << "backup" << "folder";
        QTest::newRow("backup over a read-only file") << "backup" << "file";
        QTest::newRow("restore into a data folder that cannot be written") << "restore" << "datafolder";
        QTest::newRow("restore over a read-only live file") << "restore" << "livefile";
    }

    void unwritable()
    {
        QFETCH(QString, command);
        QFETCH(QString, locked);
        QStringList prefix;
        // Root is not held back by permission bits, so the child is started through setpriv with
        // the user and group number 65534 and no further groups. Under an ordinary user the prefix
        // stays empty and the child runs as that user.
        if (::geteuid() == 0) {
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            QVERIFY2(!setpriv.isEmpty(), "running as root without setpriv (util-linux): cannot drop to another user");
            prefix = {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                      QStringLiteral("--clear-groups"), QStringLiteral("--")};
        }
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲|北京"));
        }
        const QString backup = p.env.makeDatabase(QStringLiteral("src.kdx"));
        {
            SqlFile db(backup);
            fill(db, QStringLiteral("U|乙|上海"));
        }
        PermissionsBack perms;
        const QString data = p.env.dir() + QStringLiteral("/data");
        const QString out = p.env.dir() + QStringLiteral("/out");
        QDir().mkpath(out);
        // The child may be another user, who must be able to enter the temporary folder and bin.
        // These two stay unwritable; data and out are opened to all, so that whatever the row
        // locks next is the only obstacle.
        perms.set(p.env.dir(), kLockedFolder);
        perms.set(p.env.dir() + QStringLiteral("/bin"), kLockedFolder);
        perms.set(data, kOpenFolder);
        perms.set(out, kOpenFolder);
        perms.set(p.env.dbPath(), kOpenFile | QFile::WriteGroup | QFile::WriteOther);
        perms.set(backup, kReadOnlyFile);
        QString target = out + QStringLiteral("/b.kdx");
        if (locked == QLatin1String("folder")) {
            perms.set(out, kLockedFolder);
        } else if (locked == QLatin1String("file")) {
            // The old file has to be written before it is locked. Its content is compared at the
            // end, to show that the failed backup left it whole.
            writeBytes(target, "old");
            perms.set(target, kReadOnlyFile);
        } else if (locked == QLatin1String("datafolder")) {
            perms.set(data, kLockedFolder);
            target = backup;
        } else {
            perms.set(p.env.dbPath(), kReadOnlyFile);
            target = backup;
        }
        const QByteArray liveBefore = bytesOf(p.env.dbPath());
        const QByteArray targetBefore = bytesOf(target);

        QProcess child;
        QStringList args = prefix;
        // The order is what childMain reads: argument 2 is the installation's program path, 3 the
        // command and 4 the answer to the file dialog.
        args << QCoreApplication::applicationFilePath() << QStringLiteral("--child") << p.env.exePath() << command << target;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The inherited home folder may belong to a user whose files the child cannot touch, so it
        // is given the temporary folder instead.
        env.insert(QStringLiteral("HOME"), QDir::tempPath());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // The first entry is setpriv under root and the test program otherwise; what is left in
        // the list becomes the arguments.
        child.start(args.takeFirst(), args);
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitCode(), 0);
        const QStringList messages = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The child prints a message as one line, so one line means that the user was told exactly
        // once.
        QCOMPARE(messages.size(), 1);
        // The message must name the file that could not be written: the chosen target for a
        // backup, but the live file for a restore, where the chosen file is merely read.
        const QString shown = command == QLatin1String("backup") ? target : p.env.dbPath();
        QVERIFY2(messages.at(0).contains(shown), qPrintable(output));
        QCOMPARE(bytesOf(p.env.dbPath()), liveBefore);
        QCOMPARE(bytesOf(target), targetBefore);
    }
};

// As the child of `unwritable`: runs one command on an installation and prints the texts of
// the messages it showed, one a line.
static int childMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Has to come before the data module is created, so that this process works on the
    // installation its parent prepared and not on one beside the test program.
    AppPaths::setExecutablePathForTesting(args.value(2));
    Shell::setApplicationTitle(appTitle());
    ScriptedShell shell;
    TDataMod dm;
    try {
        dm.DataModuleCreate();
        const CommandCase c = commandNamed(args.value(3));
        FileDialog dlg(c.mode);
        shell.fileAnswers.enqueue(args.value(4));
        c.run(dlg);
    } catch (const DataError &e) {
        // A failure to open the data is reported as if it were a message, so the parent sees its
        // text in the output and its count or path check fails with the reason shown.
        shell.messages.append({QString(), e.text(), Shell::Icon::Stop, QMessageBox::Ok});
    }
    for (const auto &m : shell.messages) {
        QString line = m.text;
        // The parent splits the output at line breaks, so a message of several lines is joined
        // into one before it is printed.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}

// One program serves as both parent and child: unwritable starts this same file with --child,
// which leads to childMain instead of the tests.
int main(int argc, char **argv)
{
    return mainWithChild<tst_backup>(argc, argv, childMain);
}

#include "tst_backup.moc"
