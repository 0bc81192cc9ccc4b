/*
 * Checks how the data module starts: its components are named and wired before anything opens, the
 * database is looked for beside the executable, and a bad file ends in a DataError that leaves
 * everything closed. Where the state before or during the start matters, a test builds TDataMod
 * itself and calls DataModuleCreate; otherwise TestProgram::startData does both and hands over
 * fx.dm. The open failures are driven by a data table whose kind column decides what stands at the
 * database path. The last test holds a lock through a second connection to see the wait run out.
 */
#include "common/TestProgram.h"
#include "data/Datamodule.h"

#include "platform/db/DataError.h"
#include "platform/shell/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// A file that cannot be opened gives an empty array, while a readable empty file gives a full
// digest. Two equal results therefore also mean that a missing file is still missing.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class tst_DataModule : public QObject
{
    Q_OBJECT
private slots:
    void componentsAreNamed();
    void foundThroughExecutableFolder();
    void emptyTableOpens();
    void openFailures_data();
    void openFailures();
    void lockWaitWithoutWindows();
};

void tst_DataModule::componentsAreNamed()
{
    TestEnv env;
    TDataMod dm;
    // Constructing the module is enough to set the global DataMod; DataModuleCreate has not run
    // yet.
    QCOMPARE(DataMod, &dm);
    // findChild goes by object name, so a component that exists but was not given its name fails
    // here too.
    for (const char *n : {"ADOCn", "Tab1", "Tab2", "Tab3", "Tab4", "Ds1", "Ds2", "Ds3", "Ds4", "tmpQuery", "adoCMD",
                          "importCN", "ImportTab1", "ImportTab2", "ImportTab3", "iDs1"})
        QVERIFY2(dm.findChild<QObject *>(QString::fromLatin1(n)), n);
    QCOMPARE(dm.Tab3->MasterSource(), dm.Ds2);
    QCOMPARE(dm.Tab4->MasterSource(), dm.Ds2);
    QCOMPARE(dm.ImportTab2->MasterSource(), dm.iDs1);
    QCOMPARE(dm.ImportTab3->MasterSource(), dm.iDs1);
    QVERIFY(!dm.ADOCn->Connected()); // nothing opens before the creation handler
}

void tst_DataModule::foundThroughExecutableFolder()
{
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) { f.addUnit(QStringLiteral("甲")); }));
    // Another working folder holding a decoy database must not matter.
    QTemporaryDir elsewhere;
    // Seen from this folder, ../data leads back to the folder itself, so a lookup relative to the
    // working folder would end up here instead of in the program's own data folder.
    QDir(elsewhere.path()).mkpath(QStringLiteral("data"));
    const QString saved = QDir::currentPath();
    QDir::setCurrent(elsewhere.path() + QStringLiteral("/data"));
    TDataMod dm;
    dm.DataModuleCreate();
    // Restored before the checks, because a failing QCOMPARE leaves the function at once and later
    // tests would run in the wrong folder.
    QDir::setCurrent(saved);

    // The path is expected with bin/.. still in it, so the check after this one compares canonical
    // paths to show that it names the same file.
    const QString expected = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + fx.env.dir()
        + QStringLiteral("/bin/../data/kdx.dat;Persist Security Info=False");
    QCOMPARE(dm.ADOCn->ConnectionString(), expected);
    QCOMPARE(QFileInfo(dm.ADOCn->DataSourcePath()).canonicalFilePath(), QFileInfo(fx.env.dbPath()).canonicalFilePath());
    QVERIFY(dm.ADOCn->KeepConnection());
    QVERIFY(dm.Tab1->Active());
    QVERIFY(!dm.Tab1->Filtered());
    QCOMPARE(dm.Tab1->RecordCount(), 1);
    QVERIFY(!dm.Tab2->Active() && !dm.Tab3->Active() && !dm.Tab4->Active());
}

void tst_DataModule::emptyTableOpens()
{
    TestProgram fx;
    QVERIFY(fx.startData());
    QVERIFY(fx.dm->Tab1->Active());
    QCOMPARE(fx.dm->Tab1->RecordCount(), 0);
    QVERIFY(fx.dm->Tab1->Eof());
    QVERIFY(fx.dm->Tab1->Bof());
}

void tst_DataModule::openFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("mentions"); // part of the error's text
    QTest::newRow("missing file") << "missing" << "kdx.dat";
    QTest::newRow("not a database") << "junk" << "kdx.dat";
    // From here on the file itself opens, so the error has to name the table that was not found
    // instead of the file.
    QTest::newRow("empty file of no tables") << "empty-db" << "单位信息";
    QTest::newRow("unit table missing") << "no-units" << "单位信息";
}

void tst_DataModule::openFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, mentions);
    // With false no database is put in place. The missing row has no branch below and depends on
    // that.
    TestEnv env(false);
    if (kind == QLatin1String("junk")) {
        QFile f(env.dbPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    } else if (kind == QLatin1String("empty-db")) {
        { SqlFile(env.makeDatabase(QStringLiteral("tmp.dat"))); }
        // The SqlFile above was a temporary and is already gone, so it no longer holds the file
        // that is being moved.
        QVERIFY(QFile::rename(env.dir() + QStringLiteral("/tmp.dat"), env.dbPath()));
        SqlFile(env.dbPath()).exec(QStringLiteral("DROP TABLE 拜访记录; DROP TABLE 销售记录; DROP TABLE 单位信息;"));
    } else if (kind == QLatin1String("no-units")) {
        env.makeDatabase(QStringLiteral("data/kdx.dat"));
        SqlFile(env.dbPath()).exec(QStringLiteral("DROP TABLE 单位信息;"));
    }
    const QByteArray before = fileHash(env.dbPath());

    TDataMod dm;
    QString text;
    try {
        dm.DataModuleCreate();
        QFAIL("the module opened a bad file");
    } catch (const DataError &e) {
        text = e.text();
    }
    QVERIFY2(text.contains(mentions), qPrintable(text));
    QVERIFY(!dm.ADOCn->Connected());
    QVERIFY(!dm.Tab1->Active());
    // Nothing was created or changed on the user's behalf.
    QCOMPARE(QFileInfo::exists(env.dbPath()), kind != QLatin1String("missing"));
    QCOMPARE(fileHash(env.dbPath()), before);
    // Later commands fail with their own clear error instead of crashing.
    QVERIFY_THROWS_EXCEPTION(DataError, dm.Tab2->Open());
    QVERIFY_THROWS_EXCEPTION(DataError, dm.ADOCn->BeginTrans());
    QVERIFY_THROWS_EXCEPTION(DataError, dm.Tab1->Refresh());
    // Counting the rows of a table that failed to open gives 0 and does not throw.
    QCOMPARE(dm.Tab1->RecordCount(), 0);
}

// Meeting another program's lock in a program without windows: the wait runs out into the
// usual error, with no wait cursor to show.
void tst_DataModule::lockWaitWithoutWindows()
{
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) { f.addUnit(QStringLiteral("甲")); }));
    SqlFile other = fx.onServer() ? SqlFile(SqlFile::Server{fx.server()}) : SqlFile(fx.env.dbPath());
    // The lock has to keep out readers as well, since Refresh only reads. On the server a plain
    // SELECT is blocked by no weaker table lock than ACCESS EXCLUSIVE, and LOCK TABLE needs the
    // open transaction.
    other.exec(fx.onServer() ? QStringLiteral("BEGIN; LOCK TABLE 单位信息 IN ACCESS EXCLUSIVE MODE")
                             : QStringLiteral("BEGIN EXCLUSIVE"));
    fx.dm->ADOCn->SetLockWait(50);
    QVERIFY_THROWS_EXCEPTION(DataError, fx.dm->Tab1->Refresh());
    other.exec(QStringLiteral("ROLLBACK"));
    // The same dataset reads again once the lock is gone, so a failed refresh does not leave it
    // unusable.
    fx.dm->Tab1->Refresh();
    QCOMPARE(fx.dm->Tab1->RecordCount(), 1);
}

QTEST_GUILESS_MAIN(tst_DataModule)
#include "tst_datamodule.moc"
