// Quick find's side index where the file is shared or short of room: another program's lock,
// another copy of the program building at the same time, a disk without room for the index.
#include "find/FindHelpers.h"
#include "find/Frm_quickfind.h"
#include "find/QuickIndex.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTreeWidget>
#include <QtTest>

using Typing::S;

namespace {

void someUnits(SqlFile &f)
{
    f.addUnit(QList<QPair<QString, QString>>{{S("单位名称"), S("北京科技有限公司")}, {S("联系人"), S("李明朗")}});
    f.addUnit(QList<QPair<QString, QString>>{{S("单位名称"), S("重庆贸易公司")}, {S("地址"), S("渝中区解放碑")}});
    f.addUnit(QList<QPair<QString, QString>>{{S("单位名称"), S("广州东方商行")}, {S("联系人"), S("赵刚")}});
}

QString dataPath()
{
    return DataMod->ADOCn->DataSourcePath();
}

QuickIndex *sideIndex()
{
    return QuickIndex::of(*DataMod->ADOCn);
}

// Another program (the sqlite3 shell) with a write transaction open on the file: it holds
// the write lock until it goes.
class OtherWriter
{
public:
    explicit OtherWriter(const QString &path)
    {
        m_shell.start(QStringLiteral("sqlite3"), {path});
        m_shell.write("begin immediate;\nselect 'locked';\n");
        while (!m_shell.readAllStandardOutput().contains("locked") && m_shell.waitForReadyRead(30000)) {
        }
    }
    ~OtherWriter()
    {
        m_shell.write("commit;\n");
        m_shell.closeWriteChannel();
        m_shell.waitForFinished(30000);
    }
    bool holds() const { return m_shell.state() == QProcess::Running; }

private:
    QProcess m_shell;
};

bool cliRuns(const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {dataPath(), sql});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Window
{
    Window() : dlg(nullptr, [] {})
    {
        dlg.show();
        dlg.activateWindow();
        dlg.edtFind->setFocus();
    }
    void type(const QString &text)
    {
        dlg.edtFind->clear();
        Typing::keys(dlg.edtFind, text);
        dlg.finishSearch();
    }
    QStringList names() const
    {
        QStringList out;
        for (int i = 0; i < dlg.lstResult->topLevelItemCount(); ++i)
            out << dlg.lstResult->topLevelItem(i)->text(0);
        return out;
    }
    TfrmQuickFind dlg;
};

// What is left beside the data file besides the index itself.
QStringList leftBeside()
{
    const QFileInfo data(dataPath());
    QStringList out;
    for (const QString &name : data.dir().entryList({data.fileName() + QStringLiteral(".quickfind?*")}, QDir::Files))
        out << name;
    return out;
}

} // namespace

class tst_QuickFindFaults : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void anotherProgramsLockHoldsNothingUp_data();
    void anotherProgramsLockHoldsNothingUp();
    void twoCopiesBuildOneIndex();
    void buildEndingInTheUsersTransactionIsKept();
    void noRoomNoIndexNoError();
    void killedBuildLeavesNothingInTheWay();
};

void tst_QuickFindFaults::init()
{
    QuickIndex::setAutoBuild(true);
    QuickIndex::setRoomKeptForTesting(0);
}

void tst_QuickFindFaults::anotherProgramsLockHoldsNothingUp_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("onIndex"); // the search went on the index
    // The program wrote a unit; the next key takes the write in.
    QTest::newRow("a write of the program taken in") << S("own write") << S("新名字") << QStringList{S("新名字公司")} << true;
    // The other program renamed a unit before it took the lock: the index is stale, and the
    // search must not answer from it.
    QTest::newRow("another program's commit seen") << S("other commit") << S("外来") << QStringList{S("外来单位")} << false;
    // The program starts on the file while the other holds the lock.
    QTest::newRow("start") << S("start") << S("科技") << QStringList{S("北京科技有限公司")} << true;
    // No index yet: it is built while the other holds the lock.
    QTest::newRow("build") << S("build") << S("科技") << QStringList{S("北京科技有限公司")} << true;
}

// Another program's open write transaction (another copy's dialog) holds the write lock. Quick
// find only reads, so nothing of it waits for that lock: no wait begins (the wait cursor, up
// to the connection's lock wait per key), and the results are right.
void tst_QuickFindFaults::anotherProgramsLockHoldsNothingUp()
{
    QFETCH(QString, when);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    QFETCH(bool, onIndex);
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    Connection &cn = *fx.dm->ADOCn;
    if (when != S("build"))
        QVERIFY(sideIndex()->buildNow());
    QuickIndex::setAutoBuild(false);
    Window w;
    w.type(S("科技"));

    if (when == S("own write"))
        Statement(cn, S("update 单位信息 set 单位名称 = '新名字公司' where 单位名称 = '重庆贸易公司'")).run();
    if (when == S("other commit"))
        QVERIFY(cliRuns(S("update 单位信息 set 单位名称 = '外来单位' where 单位名称 = '广州东方商行'")));
    if (when == S("start") || when == S("build"))
        cn.Close();
    if (when == S("build"))
        QVERIFY(!QFile::exists(QuickIndex::sidePath(dataPath())));

    OtherWriter other(dataPath());
    QVERIFY(other.holds());
    QSignalSpy waits(&cn, &Connection::lockWaitStarted);
    if (when == S("start") || when == S("build")) {
        cn.Open();
        QuickIndex::watch(cn);
    }
    if (when == S("build"))
        QVERIFY(sideIndex()->buildNow());
    w.type(typed);
    QCOMPARE(w.names(), expected);
    QCOMPARE(w.dlg.search().onIndex(), onIndex);
    QCOMPARE(waits.count(), 0);
    QVERIFY2(fx.finish(), fx.complaint());
}

// Two copies of the program on one file begin the index at the same time: one builds it, the
// other takes it up when it is there; neither is left without it, nothing half-made is left.
void tst_QuickFindFaults::twoCopiesBuildOneIndex()
{
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    Connection second;
    second.SetConnectionString(fx.dm->ADOCn->ConnectionString());
    second.Open();
    QuickIndex *mine = sideIndex();
    QuickIndex *theirs = QuickIndex::of(second);
    QVERIFY(!mine->prepare());
    QVERIFY(!theirs->prepare());
    QTRY_VERIFY_WITH_TIMEOUT(mine->state() != QuickIndex::State::Building
                                 && theirs->state() != QuickIndex::State::Building,
                             30000);
    QVERIFY(mine->prepare());
    QVERIFY(theirs->prepare());
    QCOMPARE(mine->builds() + theirs->builds(), 1);
    QCOMPARE(leftBeside(), QStringList());

    Window w;
    w.type(S("东方"));
    QVERIFY(w.dlg.search().onIndex());
    QCOMPARE(w.names(), QStringList{S("广州东方商行")});
    second.Close();
    QVERIFY2(fx.finish(), fx.complaint());
}

// The build ends while the user has a transaction open (a dialog): the new index waits for
// it to end and is then taken, not thrown away and built again.
void tst_QuickFindFaults::buildEndingInTheUsersTransactionIsKept()
{
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    Connection &cn = *fx.dm->ADOCn;
    QuickIndex *index = sideIndex();
    QVERIFY(!index->prepare());
    QCOMPARE(index->state(), QuickIndex::State::Building);
    cn.BeginTrans();
    Statement(cn, S("update 单位信息 set 地址 = '天河路' where 单位名称 = '广州东方商行'")).run();
    QTest::qWait(300); // the build's end is looked at meanwhile
    QCOMPARE(index->state(), QuickIndex::State::Building);
    cn.CommitTrans();
    QTRY_COMPARE_WITH_TIMEOUT(index->state(), QuickIndex::State::Ready, 30000);
    QCOMPARE(index->builds(), 1);
    QuickIndex::setAutoBuild(false);
    Window w;
    w.type(S("天河路"));
    QVERIFY(w.dlg.search().onIndex());
    QCOMPARE(w.names(), QStringList{S("广州东方商行")});
    QVERIFY2(fx.finish(), fx.complaint());
}

// Too little room beside the file for the index and what the user's saves need: no index,
// no half-made file, no error; the window stops saying it prepares one and finds by reading
// the units; a save goes on as before.
void tst_QuickFindFaults::noRoomNoIndexNoError()
{
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    QuickIndex::setRoomKeptForTesting(qint64(1) << 60);
    Window w;
    Typing::keys(w.dlg.edtFind, S("科技"));
    QCOMPARE(sideIndex()->state(), QuickIndex::State::Building);
    QVERIFY(!w.dlg.lblIndex->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(sideIndex()->state(), QuickIndex::State::None, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(w.dlg.lblIndex->text(), QString(), 30000);
    QVERIFY(!QFile::exists(QuickIndex::sidePath(dataPath())));
    QCOMPARE(leftBeside(), QStringList());

    Statement(*fx.dm->ADOCn, S("update 单位信息 set 单位名称 = '北京科技新公司' where 单位名称 = '北京科技有限公司'")).run();
    w.type(S("科技"));
    QVERIFY(!w.dlg.search().onIndex());
    QCOMPARE(w.names(), QStringList{S("北京科技新公司")});
    QCOMPARE(fx.db().value(S("select 单位名称 from 单位信息 where ID = 1")), S("北京科技新公司"));
    QVERIFY2(fx.finish(), fx.complaint());
}

// A copy of the program killed while it built the index left its half-made file and its lock
// (with the number of a process that is gone): the next build goes ahead all the same.
void tst_QuickFindFaults::killedBuildLeavesNothingInTheWay()
{
    TestProgram fx;
    QVERIFY(fx.startData(someUnits));
    const QString side = QuickIndex::sidePath(dataPath());
    QProcess gone;
    gone.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    QVERIFY(gone.waitForFinished(30000));
    const QByteArray pid = gone.readAllStandardOutput().trimmed();
    QVERIFY(!pid.isEmpty());
    QFile lock(side + QStringLiteral("-new.lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(pid + "\norvane\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    QFile half(side + QStringLiteral("-new"));
    QVERIFY(half.open(QIODevice::WriteOnly));
    half.write(QByteArray("SQLite format 3\0", 16) + QByteArray(4000, '\x07'));
    half.close();

    QVERIFY(sideIndex()->buildNow());
    QCOMPARE(leftBeside(), QStringList());
    QuickIndex::setAutoBuild(false);
    Window w;
    w.type(S("东方"));
    QVERIFY(w.dlg.search().onIndex());
    QCOMPARE(w.names(), QStringList{S("广州东方商行")});
    QVERIFY2(fx.finish(), fx.complaint());
}

QTEST_MAIN(tst_QuickFindFaults)
#include "tst_quickfindfaults.moc"
