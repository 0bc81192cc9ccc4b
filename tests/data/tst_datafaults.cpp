/*
 * Provokes real engine failures under the data module and checks both the DataError that comes out
 * and the state left behind. Faults come from damaged file bytes, a page limit, a failing disk, or
 * a second connection holding a lock, mostly through SqlFile. The transaction tests compare what
 * an independent connection reads before and after, so that only committed data counts. The lock
 * tests count the connection's wait signals inside nested event loops, or pace a worker thread
 * with promises.
 */
#include "common/FaultyDisk.h"
#include "common/TestProgram.h"
#include "data/Datamodule.h"

#include "platform/db/DataError.h"
#include "platform/db/Statement.h"

#include <QCursor>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// Four of the five names begin with 华 and 华东公司 is the second of them;
// failedReadKeepsRowsAndState() relies on both, and other tests on the total of five.
void fiveUnits(SqlFile &f)
{
    for (const char *n : {"华北公司", "华东公司", "华南公司", "西北公司", "华中公司"})
        f.addUnit(QString::fromUtf8(n));
}

QString name(Dataset *ds)
{
    return ds->FieldByName(QStringLiteral("单位名称")).AsString();
}

// Every row of the three tables, read by another connection: what the file holds.
QList<QStringList> contents(const QString &path)
{
    // A new connection for each call sees committed rows only, so changes pending in the program's
    // open transaction do not show up here.
    SqlFile f(path);
    QList<QStringList> all;
    for (const char *table : {"单位信息", "销售记录", "拜访记录"})
        all += f.rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY ID").arg(QString::fromUtf8(table)));
    return all;
}

// The database may grow by no page more, so the next write that needs one fails as on a
// full disk.
void limitToCurrentSize(Connection *cn)
{
    // The size is read through another connection, but the limit is set on `cn` itself, because
    // SQLite keeps max_page_count per connection. Other connections to the file can still make it
    // grow.
    const QString pages = SqlFile(cn->DataSourcePath()).value(QStringLiteral("PRAGMA page_count"));
    cn->exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages).toUtf8().constData());
}

// A value that takes pages of its own.
QString bulky()
{
    return QString(6000, QLatin1Char('x'));
}

// Runs `f` inside an event loop one level up, as a command runs from a click.
void asAnAction(const std::function<void()> &f)
{
    QEventLoop loop;
    // The zero timer fires only once loop.exec() runs, so `f` really executes inside the loop. A
    // failed QVERIFY in `f` returns from `f` alone; quit() still follows and the test goes on to
    // its next line.
    QTimer::singleShot(0, &loop, [&] {
        f();
        loop.quit();
    });
    loop.exec();
}

// Lets the event loop at this level wait for input once.
void idleOnce()
{
    QEventLoop loop;
    // Nothing else is due in these 30 ms, so the loop has to block and wait, which is what tells
    // the end of an action from a mere pass through the loop.
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

class tst_DataFaults : public QObject
{
    Q_OBJECT
private slots:
    void errorKinds_data();
    void errorKinds();
    void endedTransactionIsNoticedAtOnce_data();
    void endedTransactionIsNoticedAtOnce();
    void refusedCommitKeepsTheTransaction();
    void failedReadKeepsRowsAndState();
    void lockWaitOncePerAction();
    void lockWaitOnAWorkerIsPerStatement();
};

// Each case makes the engine fail for real and looks at what the user would read.
void tst_DataFaults::errorKinds_data()
{
    // `lead` is matched at the start of the message and `words` inside the engine's text. The lead
    // names the operation as well as the reason, so each row also fixes which step has to fail:
    // the busy row expects the begin of the transaction, the full row the insertion of a record.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("engineCode"); // primary code
    QTest::addColumn<QString>("lead");   // what failed and why
    QTest::addColumn<QString>("words");  // the engine's own, in brackets
    using K = DataError::Kind;
    QTest::newRow("busy") << "busy" << int(K::Busy) << SQLITE_BUSY
                          << "开始事务失败：数据库文件正被另一个程序锁定，等候几秒后仍未释放。" << "database is locked";
    QTest::newRow("locked") << "locked" << int(K::Locked) << SQLITE_LOCKED
                            << "执行数据库操作失败：数据表正被本程序的另一项操作占用。" << "database table is locked";
    QTest::newRow("full") << "full" << int(K::Full) << SQLITE_FULL
                          << "添加记录失败：磁盘已满（或数据库文件已达到允许的大小）。" << "database or disk is full";
    QTest::newRow("read-only") << "readonly" << int(K::ReadOnly) << SQLITE_READONLY
                               << "保存记录失败：数据库文件是只读的，不能写入。" << "attempt to write a readonly database";
    QTest::newRow("I/O error") << "ioerr" << int(K::IoError) << SQLITE_IOERR
                               << "添加记录失败：读写数据库文件时发生输入/输出错误。" << "disk I/O error";
    QTest::newRow("corrupt") << "corrupt" << int(K::Corrupt) << SQLITE_CORRUPT
                             << "读取数据失败：数据库文件已损坏。" << "database disk image is malformed";
    // The lead stops at the opening quotation mark because the path that follows lies in a
    // temporary directory and differs from run to run.
    QTest::newRow("not a database") << "notadb" << int(K::NotADatabase) << SQLITE_NOTADB
                                    << "打开数据库文件“" << "file is not a database";
    QTest::newRow("constraint") << "constraint" << int(K::Constraint) << SQLITE_CONSTRAINT
                                << "添加记录失败：数据不符合数据库的约束条件。" << "UNIQUE constraint failed";
}

void tst_DataFaults::errorKinds()
{
    QFETCH(QString, fault);
    QFETCH(int, kind);
    QFETCH(int, engineCode);
    QFETCH(QString, lead);
    QFETCH(QString, words);

    TestEnv env;
    {
        SqlFile f(env.dbPath());
        fiveUnits(f);
    }
    // Damage is done before the data module exists, so that its first opening of the file meets
    // it. The block above has already ended its own SqlFile by then.
    if (fault == QLatin1String("notadb")) {
        QFile f(env.dbPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(8192, 'x'));
    } else if (fault == QLatin1String("corrupt")) {
        SqlFile db(env.dbPath());
        // Pages are numbered from 1, so page 2 of 4096 bytes starts at offset 4096. Only the
        // table's root page is overwritten: the file header and the schema on page 1 stay
        // readable, and the failure comes when the table is read, not as "not a database".
        const int page = db.value(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '单位信息'")).toInt();
        const int size = db.value(QStringLiteral("PRAGMA page_size")).toInt();
        QFile f(env.dbPath());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(qint64(page - 1) * size));
        f.write(QByteArray(size, char(0x7f)));
    } else if (fault == QLatin1String("constraint")) {
        // The seeded names differ, so the index can be built; the 华北公司 added later repeats one of
        // them and breaks it.
        SqlFile(env.dbPath()).exec(QStringLiteral("CREATE UNIQUE INDEX 名称唯一 ON 单位信息 (单位名称)"));
    }

    // The failing disk must be under the connection from its opening.
    FaultyDisk disk(env.dbPath(), FaultyDisk::Op::Write, SQLITE_IOERR_WRITE);
    TDataMod dm;
    // Both are declared outside the lambda because the lock and the half-read statement must
    // outlast the call that fails.
    std::unique_ptr<SqlFile> other;
    sqlite3_stmt *reading = nullptr;
    auto act = [&]() {
        // Opening the module is the failing step for these two; the other faults need it to
        // succeed and strike afterwards.
        if (fault == QLatin1String("notadb") || fault == QLatin1String("corrupt")) {
            dm.DataModuleCreate();
            return;
        }
        dm.DataModuleCreate();
        if (fault == QLatin1String("busy")) {
            // A short wait keeps the test quick. The exclusive lock stays with `other` while
            // BeginTrans() runs, so the begin itself is refused, before any write.
            dm.ADOCn->SetLockWait(50);
            other = std::make_unique<SqlFile>(env.dbPath());
            other->exec(QStringLiteral("BEGIN EXCLUSIVE"));
            dm.ADOCn->BeginTrans();
        } else if (fault == QLatin1String("locked")) {
            // Stepped once and not reset, this statement stays active on the program's own
            // connection. SQLite refuses to drop a table while such a read is running, even though
            // it reads a different table, and answers SQLITE_LOCKED instead of SQLITE_BUSY.
            sqlite3_prepare_v2(dm.ADOCn->handle(), "SELECT * FROM 单位信息", -1, &reading, nullptr);
            QCOMPARE(sqlite3_step(reading), SQLITE_ROW);
            dm.ADOCn->exec("DROP TABLE 拜访记录");
        } else if (fault == QLatin1String("readonly")) {
            // The file stays writable here; the refusal has to come from the way importCN opens
            // it.
            dm.importCN->SetConnectionString(QStringLiteral("Data Source=") + env.dbPath());
            dm.importCN->Open();
            Command cmd;
            cmd.SetConnection(dm.importCN);
            cmd.SetCommandText(QStringLiteral("UPDATE 单位信息 SET 电话 = '1'"));
            cmd.Execute();
        } else {
            if (fault == QLatin1String("full"))
                limitToCurrentSize(dm.ADOCn);
            // Armed only after the module has opened, so that the write error falls on the Post()
            // below.
            if (fault == QLatin1String("ioerr"))
                disk.arm();
            dm.Tab2->Open();
            dm.Tab2->Append();
            // The bulky name needs pages the limit does not allow. For the other faults the name
            // repeats a seeded one, which matters only under the unique index.
            dm.Tab2->FieldByName(QStringLiteral("单位名称")).SetAsString(fault == QLatin1String("full") ? bulky()
                                                                                                   : QStringLiteral("华北公司"));
            dm.Tab2->Post();
        }
    };
    bool thrown = false;
    try {
        act();
    } catch (const DataError &e) {
        thrown = true;
        QCOMPARE(int(e.kind()), kind);
        // The low byte of an extended SQLite code is its primary code: SQLITE_IOERR_WRITE is 778,
        // and 778 & 0xff is 10, SQLITE_IOERR. A unique violation, 2067, gives 19,
        // SQLITE_CONSTRAINT, in the same way.
        QCOMPARE(e.engineCode() & 0xff, engineCode);
        QVERIFY2(e.text().startsWith(lead), qPrintable(e.text()));
        QVERIFY2(e.engineText().contains(words), qPrintable(e.engineText()));
        QVERIFY2(e.text().endsWith(QStringLiteral("（%1）").arg(e.engineText())), qPrintable(e.text()));
        // None of these failures ended a transaction: there was none.
        QVERIFY(!e.transactionEnded());
    }
    // Finalized before `dm` goes out of scope, since a statement still alive would keep its SQLite
    // connection from closing fully.
    if (reading)
        sqlite3_finalize(reading);
    // Without this a fault that raised nothing would pass, as the checks above run only in the
    // handler.
    QVERIFY(thrown);
}

void tst_DataFaults::endedTransactionIsNoticedAtOnce_data()
{
    QTest::addColumn<bool>("tryCommit");
    QTest::newRow("then a commit is tried") << true;
    QTest::newRow("then rolled back") << false;
}

// A failed step, not a failed COMMIT: the engine rolls the whole transaction back, and every
// write after it would be committed at once if let through.
void tst_DataFaults::endedTransactionIsNoticedAtOnce()
{
    QFETCH(bool, tryCommit);
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) { f.addSale(f.addUnit(QStringLiteral("甲")), QStringLiteral("电机")); }));
    // Taken before the transaction begins; every later comparison with it shows that neither the
    // phone number nor any later write reached the file.
    const auto before = contents(fx.env.dbPath());
    int told = 0;
    connect(fx.dm->ADOCn, &Connection::transactionEnded, this, [&] { ++told; });
    Dataset *units = fx.dm->Tab2;
    Dataset *sales = fx.dm->Tab4;
    units->Open();
    sales->Open();
    fx.dm->ADOCn->BeginTrans();
    units->FieldByName(QStringLiteral("电话")).SetAsString(QStringLiteral("010-1"));
    units->Post();
    // Set after the phone number is posted, so that this update succeeds and the transaction has
    // something to lose when the bulky sale does not fit.
    limitToCurrentSize(fx.dm->ADOCn);
    sales->Append();
    sales->FieldByName(QStringLiteral("备注")).SetAsString(bulky());
    try {
        sales->Post();
        QFAIL("the row fitted after all");
    } catch (const DataError &e) {
        QCOMPARE(e.kind(), DataError::Kind::Full);
        QVERIFY(e.transactionEnded());
    }
    QCOMPARE(told, 1);
    // The two flags hold together: the engine has no transaction any more, but the connection
    // stays in one until the caller commits or rolls back. That is what lets it refuse writes
    // which SQLite would now commit one by one.
    QVERIFY(fx.dm->ADOCn->TransactionEnded());
    QVERIFY(fx.dm->ADOCn->InTransaction());
    QCOMPARE(contents(fx.env.dbPath()), before);

    // Later writes, through a dataset and through a command, are refused, not committed.
    fx.dm->ADOCn->exec("PRAGMA max_page_count = 100000");
    sales->Cancel();
    sales->Append();
    sales->FieldByName(QStringLiteral("产品")).SetAsString(QStringLiteral("水泵"));
    // The page limit has just been raised, so space is no longer a reason to refuse. The Full
    // reported for both ways is the failure that ended the transaction, and the signal is not sent
    // a second time.
    for (int way = 0; way < 2; ++way) {
        try {
            if (way == 0) {
                sales->Post();
            } else {
                fx.dm->adoCMD->SetCommandText(QStringLiteral("DELETE FROM 销售记录"));
                fx.dm->adoCMD->Execute();
            }
            QFAIL("a write ran outside the transaction");
        } catch (const DataError &e) {
            QVERIFY(e.transactionEnded());
            QCOMPARE(e.kind(), DataError::Kind::Full);
        }
    }
    QCOMPARE(told, 1);
    QCOMPARE(contents(fx.env.dbPath()), before);
    sales->Cancel();

    // Either way out clears both flags. The commit must throw, since the work is lost, yet it
    // still closes the transaction; the rollback must pass quietly although the engine has nothing
    // left to roll back.
    if (tryCommit) {
        try {
            fx.dm->ADOCn->CommitTrans();
            QFAIL("a commit of the rest went through");
        } catch (const DataError &e) {
            QVERIFY(e.transactionEnded());
        }
    } else {
        fx.dm->ADOCn->RollbackTrans(); // no "no transaction is active"
    }
    QVERIFY(!fx.dm->ADOCn->InTransaction());
    QVERIFY(!fx.dm->ADOCn->TransactionEnded());
    QCOMPARE(contents(fx.env.dbPath()), before);
    // The connection is fit for the next transaction.
    fx.dm->ADOCn->BeginTrans();
    // Rereads the rows first, because the 010-1 posted earlier was rolled back and never reached
    // the file.
    units->Refresh();
    units->FieldByName(QStringLiteral("电话")).SetAsString(QStringLiteral("010-2"));
    units->Post();
    fx.dm->ADOCn->CommitTrans();
    QCOMPARE(fx.db().value(QStringLiteral("SELECT 电话 FROM 单位信息")), QStringLiteral("010-2"));
}

void tst_DataFaults::refusedCommitKeepsTheTransaction()
{
    TestProgram fx;
    QVERIFY(fx.startData(fiveUnits));
    fx.dm->ADOCn->SetLockWait(50);
    Dataset *units = fx.dm->Tab2;
    units->Open();
    fx.dm->ADOCn->BeginTrans();
    units->FieldByName(QStringLiteral("电话")).SetAsString(QStringLiteral("010-1"));
    units->Post();
    SqlFile reader(fx.env.dbPath());
    // A plain BEGIN takes no lock in SQLite. The count after it does the first read, and the
    // shared lock this takes is held until the reader's COMMIT; that is what the program's commit
    // runs into.
    reader.exec(QStringLiteral("BEGIN"));
    QCOMPARE(reader.count(QStringLiteral("单位信息")), 5);
    try {
        fx.dm->ADOCn->CommitTrans();
        QFAIL("committed under another program's read");
    } catch (const DataError &e) {
        QCOMPARE(e.kind(), DataError::Kind::Busy);
        QVERIFY(!e.transactionEnded());
    }
    // Unlike a full disk, a busy commit leaves the transaction whole, so the same CommitTrans() is
    // simply called again once the reader is done, without posting the change anew.
    QVERIFY(fx.dm->ADOCn->InTransaction());
    QVERIFY(!fx.dm->ADOCn->TransactionEnded());
    reader.exec(QStringLiteral("COMMIT"));
    fx.dm->ADOCn->CommitTrans();
    QVERIFY(!fx.dm->ADOCn->InTransaction());
    QCOMPARE(fx.db().value(QStringLiteral("SELECT 电话 FROM 单位信息 ORDER BY ID LIMIT 1")), QStringLiteral("010-1"));
}

void tst_DataFaults::failedReadKeepsRowsAndState()
{
    TestProgram fx;
    QVERIFY(fx.startData(fiveUnits));
    fx.dm->ADOCn->SetLockWait(50);
    Dataset *t = fx.dm->Tab1;
    t->SetFilter(QStringLiteral("单位名称 like '华%'"));
    t->SetFiltered(true);
    // Moves off the first row, so that a failed read which reset the position would be noticed:
    // RecNo() counts from 0 and must still be 1 below.
    t->Next();
    QCOMPARE(name(t), QStringLiteral("华东公司"));
    int resets = 0;
    // Connected after the filter is set, so only a change announced by the failing Refresh() would
    // be counted.
    connect(t, &Dataset::dataSetChanged, this, [&] { ++resets; });

    SqlFile other(fx.env.dbPath());
    other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    QVERIFY_THROWS_EXCEPTION(DataError, t->Refresh());
    QCOMPARE(resets, 0);
    QCOMPARE(t->RecordCount(), 4);
    QCOMPARE(t->RecNo(), 1);
    QCOMPARE(name(t), QStringLiteral("华东公司"));
    QVERIFY(t->Filtered());
    QCOMPARE(t->State(), DataSetState::Browse);
    // The other connection still holds its exclusive lock, so the five rows can only come from
    // memory: dropping the filter must not read the file.
    t->SetFiltered(false);
    QCOMPARE(t->RecordCount(), 5);

    other.exec(QStringLiteral("INSERT INTO 单位信息 (单位名称) VALUES ('华西公司')"));
    other.exec(QStringLiteral("COMMIT"));
    t->Refresh();
    QCOMPARE(t->RecordCount(), 6);
}

// One action meets the lock twice: it waits once, with the wait cursor; a message box over
// it does not start a new action; the next action waits again.
void tst_DataFaults::lockWaitOncePerAction()
{
    TestProgram fx;
    QVERIFY(fx.startData(fiveUnits));
    Connection *cn = fx.dm->ADOCn;
    cn->SetLockWait(100);
    int waits = 0;
    int ended = 0;
    QList<Qt::CursorShape> cursorWhileWaiting;
    // Records the cursor at the moment the signal arrives, so the wait cursor has to be in place
    // before lockWaitStarted is sent.
    connect(cn, &Connection::lockWaitStarted, this, [&] {
        ++waits;
        cursorWhileWaiting.append(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape()
                                                                    : Qt::ArrowCursor);
    });
    connect(cn, &Connection::lockWaitEnded, this, [&] { ++ended; });
    SqlFile other(fx.env.dbPath());
    other.exec(QStringLiteral("BEGIN EXCLUSIVE"));

    asAnAction([&] {
        // This refresh uses up the action's wait. The Open() and the second Refresh() below meet
        // the same lock and must fail without another one, which the last count of 1 proves for
        // both.
        QVERIFY_THROWS_EXCEPTION(DataError, fx.dm->Tab1->Refresh());
        QCOMPARE(waits, 1);
        QVERIFY_THROWS_EXCEPTION(DataError, fx.dm->Tab2->Open());
        // The message about it, with its own loop waiting for the user.
        idleOnce();
        QCOMPARE(ended, 1);
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY_THROWS_EXCEPTION(DataError, fx.dm->Tab1->Refresh());
        QCOMPARE(waits, 1);
    });
    // One entry is expected, so this checks the number of waits as well as the cursor's shape.
    QCOMPARE(cursorWhileWaiting, QList<Qt::CursorShape>{Qt::WaitCursor});

    asAnAction([&] {
        QVERIFY_THROWS_EXCEPTION(DataError, fx.dm->Tab1->Refresh());
    });
    QCOMPARE(waits, 2);
    // Gives the second action's wait cursor the chance to be taken down before the check.
    idleOnce();
    QVERIFY(!QGuiApplication::overrideCursor());

    // A lock that another program lets go of during the wait: the action goes on.
    cn->SetLockWait(5000);
    other.exec(QStringLiteral("COMMIT"));
    // The promise is kept only once the lock is held; otherwise the refresh could run before the
    // lock exists and pass without waiting.
    std::promise<void> locked;
    std::thread holder([&, path = fx.env.dbPath()] {
        SqlFile elsewhere(path);
        elsewhere.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        elsewhere.exec(QStringLiteral("COMMIT"));
    });
    locked.get_future().wait();
    asAnAction([&] { fx.dm->Tab1->Refresh(); });
    holder.join();
    // The third wait proves that the refresh did meet the lock and outlasted it, rather than
    // slipping in after its release.
    QCOMPARE(waits, 3);
    QCOMPARE(fx.dm->Tab1->RecordCount(), 5);
}

// A worker's own connection (as the quick find builder's reader) has no event loop to end an
// action: a statement that meets a lock waits the whole lock wait, not what earlier ones left.
void tst_DataFaults::lockWaitOnAWorkerIsPerStatement()
{
    TestProgram fx;
    QVERIFY(fx.startData(fiveUnits));
    const QString path = fx.env.dbPath();
    SqlFile other(path);
    // They fix the order: the worker opens its connection, the lock is taken, the first statement
    // runs into it and gives up, and only then does the clock for the second one start. Opening
    // comes first so that the lock meets a statement and not Open().
    std::promise<void> opened, locked, firstOver;
    // The worker only notes its results here and the checks follow join(), as a failed QVERIFY
    // inside the thread would merely leave the lambda. The count starts at -1 so that no row read
    // differs from an empty table.
    bool firstRefused = false;
    QString secondError;
    qint64 secondCount = -1;
    std::thread worker([&] {
        Connection cn;
        cn.SetConnectionString(QStringLiteral("Data Source=") + path);
        cn.SetReadOnly(true);
        // The first statement spends all 1500 on the lock. The second needs about 100 of its own;
        // if it got only what the first had left, it would be refused at once.
        cn.SetLockWait(1500);
        cn.Open();
        opened.set_value();
        locked.get_future().wait();
        try {
            Statement(cn, QStringLiteral("select count(*) from 单位信息")).step();
        } catch (const DataError &) {
            firstRefused = true;
        }
        firstOver.set_value();
        try {
            Statement st(cn, QStringLiteral("select count(*) from 单位信息"));
            if (st.step())
                secondCount = st.columnInt64(0);
        } catch (const DataError &e) {
            secondError = e.text();
        }
    });
    opened.get_future().wait();
    other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    locked.set_value();
    firstOver.get_future().wait();
    // The second statement is waiting now; the lock goes well within its own wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other.exec(QStringLiteral("COMMIT"));
    worker.join();
    QVERIFY(firstRefused);
    QVERIFY2(secondError.isEmpty(), qPrintable(secondError));
    QCOMPARE(secondCount, 5);
}

// The wait cursor is looked up through QGuiApplication, so a main without GUI would not do here.
QTEST_MAIN(tst_DataFaults)
#include "tst_datafaults.moc"
