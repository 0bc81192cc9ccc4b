// No wait without end in team mode: every statement has a bound on the server, a server that
// stops answering is told within the program's own bound, and 取消 in the progress dialog
// stops a statement on the server. Always on the PostgreSQL test server (ORVANE_PG_TEST).
#include "EditHelpers.h"

#include "app/AppTest.h"
#include "common/ProgressWatch.h"
#include "edit/Frm_visit.h"
#include "edit/OpenUnit.h"
#include "platform/db/DataError.h"
#include "platform/widgets/DBEdit.h"

#include <QPushButton>
#include <QStringEncoder>

#include <arpa/inet.h>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// However the program behaves, a test never waits longer than this for what it stopped.
constexpr int kWatchdogMs = 20000;

// Runs `rescue` after kWatchdogMs unless disarmed first: a program that would wait for ever
// then fails the test instead of hanging it.
class Watchdog
{
public:
    explicit Watchdog(std::function<void()> rescue)
        : m_thread([this, rescue = std::move(rescue)] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::milliseconds(kWatchdogMs), [this] { return m_disarmed; })) {
                  m_fired = true;
                  rescue();
              }
          })
    {
    }
    ~Watchdog() { disarm(); }
    void disarm()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_disarmed = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool fired() const { return m_fired; }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_disarmed = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

// The server process behind one session, stopped as SIGSTOP stops it: its host and socket
// still answer, it does not. Resumed when the test is done with it (or by the watchdog).
class StoppedBackend
{
public:
    explicit StoppedBackend(qint64 pid) : m_pid(pid_t(pid)), m_watchdog([this] { ::kill(m_pid, SIGCONT); })
    {
        ::kill(m_pid, SIGSTOP);
    }
    ~StoppedBackend() { resume(); }
    void resume()
    {
        m_watchdog.disarm();
        ::kill(m_pid, SIGCONT);
    }
    bool resumedByWatchdog() const { return m_watchdog.fired(); }

private:
    pid_t m_pid;
    Watchdog m_watchdog;
};

// A TCP port that takes connections (the kernel completes them) and never says a word.
class SilentListener
{
public:
    SilentListener() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)), m_watchdog([this] { ::shutdown(m_fd, SHUT_RDWR); })
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            qFatal("SilentListener: no port");
        m_port = ntohs(a.sin_port);
    }
    ~SilentListener()
    {
        m_watchdog.disarm();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    bool gaveUpForTheProgram() const { return m_watchdog.fired(); }

private:
    int m_fd;
    int m_port = 0;
    Watchdog m_watchdog;
};

// The program's settings name the server by `conninfo`.
void useServer(TestProgram &f, const QString &conninfo)
{
    QStringEncoder gbk("GB18030");
    f.env.writeIni(gbk.encode(QStringLiteral("[Database]\r\nConnection=") + conninfo + QStringLiteral("\r\n")));
}

QString readOne(Connection *cn, const QString &sql)
{
    Dataset q;
    q.SetConnection(cn);
    q.SQLAdd(sql);
    q.Open();
    const QString v = q.FieldByNumber(1).AsString();
    q.Close();
    return v;
}

qint64 backendOf(Connection *cn)
{
    return readOne(cn, QStringLiteral("select pg_backend_pid()")).toLongLong();
}

// The server's session `pid` has ended (a stopped one, once resumed, reads that we left).
bool sessionGone(SqlFile &db, qint64 pid)
{
    for (int i = 0; i < 200; ++i) {
        if (db.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid)) == QLatin1String("0"))
            return true;
        QTest::qWait(50);
    }
    return false;
}

struct Units
{
    explicit Units(SqlFile &db)
    {
        db.addUnit(QStringLiteral("甲"));
        unit = db.addUnit({{QStringLiteral("单位名称"), QStringLiteral("乙")}, {QStringLiteral("电话"), QStringLiteral("028-1")}});
        db.addUnit(QStringLiteral("丙"));
    }
    qint64 unit;
};

// Small bounds, so that the cases are quick: the server ends a statement after 0.5 s, the
// program waits 2.5 s in all (the server's bound and its margin).
QString quickBounds(const TestProgram &f)
{
    return f.server() + QStringLiteral(" options='-c statement_timeout=500'");
}

bool isWaitDialog(const ProgressWatch::Seen &s)
{
    return s.text.startsWith(QStringLiteral("正在等候数据库服务器回应")) && s.cancel;
}

} // namespace

class tst_TeamWaits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void everyStatementHasABound_data();
    void everyStatementHasABound();
    void statementPastItsBoundIsStopped();
    void silentServerAtConnecting();
    void stalledServer_data();
    void stalledServer();
    void cancelInTheProgressDialog_data();
    void cancelInTheProgressDialog();
    void nothingElseRunsWhileAStatementWaits();
};

void tst_TeamWaits::initTestCase()
{
    if (qEnvironmentVariable("ORVANE_PG_TEST").isEmpty())
        QFAIL("No PostgreSQL test server: ORVANE_PG_TEST is not set (./test.sh starts one).");
    qputenv("ORVANE_TEST_ENGINE", "server");
}

void tst_TeamWaits::cleanup()
{
    QVERIFY2(noTopLevelLeft(), leftOver());
}

void tst_TeamWaits::everyStatementHasABound_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("databaseSetting");
    QTest::addColumn<QString>("expected");
    QTest::newRow("key=value string, nothing said") << "string" << "" << "20s";
    QTest::newRow("URI, nothing said") << "uri" << "" << "20s";
    QTest::newRow("the string's own bound") << "own" << "" << "400ms";
    QTest::newRow("the string turns it off") << "off" << "" << "0";
    QTest::newRow("the database's own bound") << "string" << "7s" << "7s";
}

// The program's session on the server ends any statement after 20 s unless the connection
// string or the server's settings for the database chose otherwise.
void tst_TeamWaits::everyStatementHasABound()
{
    QFETCH(QString, form);
    QFETCH(QString, databaseSetting);
    QFETCH(QString, expected);
    TestProgram f;
    Units units(f.db());
    if (!databaseSetting.isEmpty())
        f.db().exec(QStringLiteral("ALTER DATABASE \"%1\" SET statement_timeout = '%2'")
                        .arg(f.server().section(QStringLiteral("dbname="), -1).trimmed(), databaseSetting));
    QString conninfo = f.server();
    if (form == QLatin1String("own"))
        conninfo += QStringLiteral(" options='-c statement_timeout=400'");
    else if (form == QLatin1String("off"))
        conninfo += QStringLiteral(" options='-c statement_timeout=0'");
    else if (form == QLatin1String("uri")) {
        // The same server as a URI: host (a folder: the socket), port, user and database.
        QString uri = QStringLiteral("postgresql://?");
        for (const QString &piece : f.server().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            uri += piece + QLatin1Char('&');
        conninfo = uri.chopped(1);
    }
    useServer(f, conninfo);
    QVERIFY(f.startData());
    QCOMPARE(f.dm->Tab1->RecordCount(), 3);
    QCOMPARE(readOne(f.dm->ADOCn, QStringLiteral("select current_setting('statement_timeout')")), expected);
    // Made again after a lost connection, the session has the same bound.
    QCOMPARE(f.db().value(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                                         "datname = current_database() AND application_name = 'orvane'")),
             QStringLiteral("1"));
    QVERIFY_THROWS_EXCEPTION(DataError, f.dm->Tab1->Refresh());
    QCOMPARE(readOne(f.dm->ADOCn, QStringLiteral("select current_setting('statement_timeout')")), expected);
}

// A read that waits past the session's bound for a colleague's lock is ended by the server and
// told as such; the list keeps its rows, and reads again once the colleague is done.
void tst_TeamWaits::statementPastItsBoundIsStopped()
{
    TestProgram f;
    Units units(f.db());
    useServer(f, quickBounds(f));
    QVERIFY(f.startData());
    f.dm->ADOCn->SetLockWait(60000);
    SqlFile colleague(SqlFile::Server{f.server()});
    colleague.exec(QStringLiteral("BEGIN"));
    colleague.exec(QStringLiteral("LOCK TABLE 单位信息 IN ACCESS EXCLUSIVE MODE"));
    try {
        f.dm->Tab1->Refresh();
        QFAIL("the read outlived its bound");
    } catch (const DataError &e) {
        QCOMPARE(e.kind(), DataError::Kind::TimedOut);
        QVERIFY2(e.text().startsWith(QStringLiteral("读取数据失败：数据库服务器（主机 ")) && e.text().contains(QStringLiteral("端口 "))
                     && e.text().contains(QStringLiteral("在 0.5 秒内没有完成这项操作，已将它停止。")),
                 qPrintable(e.text()));
    }
    QCOMPARE(f.dm->Tab1->RecordCount(), 3);
    colleague.exec(QStringLiteral("ROLLBACK"));
    f.db().addUnit(QStringLiteral("丁"));
    f.dm->Tab1->Refresh();
    QCOMPARE(f.dm->Tab1->RecordCount(), 4);
}

// A server whose port takes the connection and never answers, named by a URI (which carries no
// time limits of its own): the program gives up by itself and names host and port.
void tst_TeamWaits::silentServerAtConnecting()
{
    TestProgram f;
    SilentListener silent;
    useServer(f, QStringLiteral("postgresql://127.0.0.1:%1/orvane?user=zhang").arg(silent.port()));
    try {
        (void)f.startData();
        QFAIL("the program connected to a server that never answered");
    } catch (const DataError &e) {
        QVERIFY2(!silent.gaveUpForTheProgram(), "the program waited until the listener went away");
        QVERIFY2(e.text().startsWith(QStringLiteral("无法连接数据库服务器（主机 127.0.0.1，端口 %1，数据库 orvane）").arg(silent.port())),
                 qPrintable(e.text()));
    }
    QVERIFY(!f.dm->ADOCn->Connected());
}

void tst_TeamWaits::stalledServer_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("outcomeKnown");
    QTest::newRow("显示全部 (a read)") << "read" << true;
    QTest::newRow("a change in the list (a write on its own)") << "write" << false;
    QTest::newRow("确认 in a unit's dialog") << "dialog" << true;
    QTest::newRow("确认 in a unit's dialog, only the COMMIT left") << "commit" << false;
}

// The server's process for our session stops (SIGSTOP): its host still answers, so only the
// program's own bound ends the wait. Told with host and port, nothing changed where the
// program can know it, and the next action works on a new connection.
void tst_TeamWaits::stalledServer()
{
    QFETCH(QString, action);
    QFETCH(bool, outcomeKnown);
    TestProgram f;
    Units units(f.db());
    useServer(f, quickBounds(f));
    QVERIFY(f.startData());
    f.dm->ADOCn->SetAnswerWait(1000);
    const auto before = f.snapshot();
    const qint64 pid = backendOf(f.dm->ADOCn);
    std::unique_ptr<StoppedBackend> stopped;
    QString told;
    if (action == QLatin1String("dialog") || action == QLatin1String("commit")) {
        f.shell.messageAnswers << QMessageBox::Ok;
        const auto visit = whenDialog<TfrmVisit>([&](TfrmVisit *d) {
            retype(d->DBEdit5, QStringLiteral("028-9"));
            // Written inside the dialog's transaction, as entering its sales grid does: the
            // server then stalls on the COMMIT alone.
            if (action == QLatin1String("commit"))
                f.dm->Tab2->UpdateBatch();
            stopped = std::make_unique<StoppedBackend>(pid);
            QTest::mouseClick(d->Button5, Qt::LeftButton);
            QCoreApplication::processEvents(); // the ended session closes the dialog
            QVERIFY(!d->isVisible());
        });
        QVERIFY(!openUnitDetail(QStringLiteral("乙"))); // the session ended
        QVERIFY2(visit.ran(), visit.why());
        QCOMPARE(f.shell.messages.size(), 1);
        told = f.shell.messages.first().text;
        QCOMPARE(told.contains(QStringLiteral("本次输入的内容未能保存")), outcomeKnown);
        QVERIFY(!f.dm->ADOCn->InTransaction());
    } else {
        auto change = [&](const QString &phone) {
            f.dm->Tab1->First();
            f.dm->Tab1->FieldByName(QStringLiteral("电话")).SetAsString(phone);
            f.dm->Tab1->Post();
        };
        if (action == QLatin1String("write"))
            change(QStringLiteral("010-6")); // the server knows the statement: only its run is sent
        stopped = std::make_unique<StoppedBackend>(pid);
        try {
            if (action == QLatin1String("read"))
                f.dm->Tab1->Refresh();
            else
                change(QStringLiteral("010-7"));
            QFAIL("the stalled server went unnoticed");
        } catch (const DataError &e) {
            QCOMPARE(e.kind(), DataError::Kind::Disconnected);
            told = e.text();
        }
        QCOMPARE(f.dm->Tab1->RecordCount(), 3);
    }
    QVERIFY2(stopped && !stopped->resumedByWatchdog(), "the program waited for the stopped server");
    QVERIFY2(told.contains(QStringLiteral("数据库服务器（主机 ")) && told.contains(QStringLiteral("端口 "))
                 && told.contains(QStringLiteral("2.5 秒内没有回应")),
             qPrintable(told));
    QCOMPARE(told.contains(QStringLiteral("是否已保存无法确定")), !outcomeKnown);
    // The program left the stopped session: once it goes on, it finds nobody and ends, and
    // whatever it had not committed is gone.
    stopped->resume();
    QVERIFY(sessionGone(f.db(), pid));
    if (outcomeKnown)
        QCOMPARE(f.snapshot(), before);
    // The next action connects again.
    f.db().addUnit(QStringLiteral("丁"));
    if (f.dm->Tab1->State() != DataSetState::Browse)
        f.dm->Tab1->Cancel();
    f.dm->Tab1->Refresh();
    QCOMPARE(f.dm->Tab1->RecordCount(), 4);
    QVERIFY(backendOf(f.dm->ADOCn) != pid);
}

void tst_TeamWaits::cancelInTheProgressDialog_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<bool>("inDialog");
    QTest::newRow("显示全部 waiting for a colleague's table lock") << "table lock" << false;
    QTest::newRow("确认 waiting for a colleague's edit of the unit") << "row lock" << true;
    QTest::newRow("显示全部 on a stopped server") << "stopped" << false;
    QTest::newRow("确认 on a stopped server") << "stopped" << true;
}

// A statement that waits shows the progress dialog; its 取消 stops the statement on the server
// and says so, nothing changes, and the program goes on. A server that does not act on the
// cancel (stopped) is given up after a few seconds, as a stalled one.
void tst_TeamWaits::cancelInTheProgressDialog()
{
    QFETCH(QString, blocker);
    QFETCH(bool, inDialog);
    const bool stalls = blocker == QLatin1String("stopped");
    TestProgram f;
    Units units(f.db());
    // Nothing ends the wait but 取消: no statement bound, a lock wait and a program bound far off.
    useServer(f, f.server() + QStringLiteral(" options='-c statement_timeout=0'"));
    QVERIFY(f.startData());
    f.dm->ADOCn->SetLockWait(60000);
    f.dm->ADOCn->SetAnswerWait(120000);
    const auto before = f.snapshot();
    const qint64 pid = backendOf(f.dm->ADOCn);
    SqlFile colleague(SqlFile::Server{f.server()});
    std::unique_ptr<StoppedBackend> stopped;
    auto block = [&] {
        if (stalls) {
            stopped = std::make_unique<StoppedBackend>(pid);
            return;
        }
        colleague.exec(QStringLiteral("BEGIN"));
        colleague.exec(blocker == QLatin1String("table lock")
                           ? QStringLiteral("LOCK TABLE 单位信息 IN ACCESS EXCLUSIVE MODE")
                           : QStringLiteral("UPDATE 单位信息 SET 传真 = '同事的' WHERE ID = %1").arg(units.unit));
    };
    ProgressWatch watch(isWaitDialog);
    QString told;
    if (inDialog) {
        f.shell.messageAnswers << QMessageBox::Ok;
        const auto visit = whenDialog<TfrmVisit>([&](TfrmVisit *d) {
            retype(d->DBEdit5, QStringLiteral("028-9"));
            block();
            QTest::mouseClick(d->Button5, Qt::LeftButton);
            QCoreApplication::processEvents();
            if (stalls) {
                QVERIFY(!d->isVisible()); // the connection went, and the session with it
                return;
            }
            // Refused like a colleague's lock: the dialog stays with everything typed.
            QCOMPARE(f.shell.messages.size(), 1);
            told = f.shell.messages.first().text;
            QVERIFY(d->isVisible());
            QCOMPARE(d->DBEdit5->text(), QStringLiteral("028-9"));
            QVERIFY(f.dm->ADOCn->InTransaction());
            colleague.exec(QStringLiteral("COMMIT"));
            QTest::mouseClick(d->Button5, Qt::LeftButton);
            QVERIFY(!d->isVisible());
        });
        QCOMPARE(openUnitDetail(QStringLiteral("乙")), !stalls);
        QVERIFY2(visit.ran(), visit.why());
        QCOMPARE(f.shell.messages.size(), 1); // a session that ended is told after its dialog
        told = f.shell.messages.first().text;
    } else {
        block();
        try {
            f.dm->Tab1->Refresh();
            QFAIL("the read was not stopped");
        } catch (const DataError &e) {
            QCOMPARE(e.kind(), stalls ? DataError::Kind::Disconnected : DataError::Kind::Cancelled);
            told = e.text();
        }
        QCOMPARE(f.dm->Tab1->RecordCount(), 3);
        if (!stalls)
            colleague.exec(QStringLiteral("ROLLBACK"));
    }
    QVERIFY2(watch.cancelled, "no progress dialog with 取消 came");
    QVERIFY2(!stopped || !stopped->resumedByWatchdog(), "the program waited for the stopped server");
    if (stalls) {
        QVERIFY2(told.contains(QStringLiteral("数据库服务器（主机 ")) && told.contains(QStringLiteral("没有回应")),
                 qPrintable(told));
        stopped->resume();
        QVERIFY(sessionGone(f.db(), pid));
        QCOMPARE(f.snapshot(), before);
    } else if (inDialog) {
        QCOMPARE(told, QStringLiteral("保存记录已取消：数据库服务器已停止这项操作，它没有改变任何数据。"));
        // Saved by the second 确认, over the colleague's change of another field.
        QCOMPARE(f.db().rows(QStringLiteral("SELECT 电话, 传真 FROM 单位信息 WHERE ID = %1").arg(units.unit)),
                 (QList<QStringList>{{QStringLiteral("028-9"), QStringLiteral("同事的")}}));
    } else {
        QCOMPARE(told, QStringLiteral("读取数据已取消：数据库服务器已停止这项操作，它没有改变任何数据。"));
        QCOMPARE(f.snapshot(), before);
    }
    // The program goes on.
    f.db().addUnit(QStringLiteral("丁"));
    f.dm->Tab1->Refresh();
    QCOMPARE(f.dm->Tab1->RecordCount(), 4);
    QCOMPARE(backendOf(f.dm->ADOCn) == pid, !stalls);
}

// While a statement waits (its progress dialog up, events running), the list's grid repaints
// rows it has not read: that draws them blank instead of sending a second statement into the
// first one or showing a message, and another statement is refused in so many words. After
// 取消 the rows are drawn as usual.
void tst_TeamWaits::nothingElseRunsWhileAStatementWaits()
{
    TestProgram f;
    for (int i = 0; i < 600; ++i)
        f.db().addUnit(QStringLiteral("单位%1").arg(i, 3, 10, QLatin1Char('0')));
    QVERIFY(f.startData());
    f.dm->ADOCn->SetLockWait(60000);
    DBGrid grid;
    grid.SetDataSource(f.dm->Ds1);
    grid.resize(600, 400);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const int far = 590; // a block of rows no paint has read yet
    f.dm->Tab1->Refresh();
    SqlFile colleague(SqlFile::Server{f.server()});
    colleague.exec(QStringLiteral("BEGIN"));
    colleague.exec(QStringLiteral("LOCK TABLE 单位信息 IN ACCESS EXCLUSIVE MODE"));
    QString refused;
    QString drawn = QStringLiteral("(not asked)");
    ProgressWatch watch([&](const ProgressWatch::Seen &s) {
        if (!isWaitDialog(s))
            return false;
        grid.scrollTo(grid.GridModel()->index(far, 1));
        grid.viewport()->repaint();
        drawn = cell(&grid, far, 1);
        try {
            readOne(f.dm->ADOCn, QStringLiteral("select 1"));
        } catch (const DataError &e) {
            refused = e.text();
        }
        return true;
    });
    try {
        readOne(f.dm->ADOCn, QStringLiteral("select count(*) from 单位信息"));
        QFAIL("the count was not stopped");
    } catch (const DataError &e) {
        QCOMPARE(e.kind(), DataError::Kind::Cancelled);
    }
    QVERIFY(watch.cancelled);
    QCOMPARE(drawn, QString());
    QCOMPARE(refused, QStringLiteral("数据库服务器仍在处理上一项操作，请稍候再试。"));
    QVERIFY(f.shell.messages.isEmpty());
    colleague.exec(QStringLiteral("ROLLBACK"));
    QCOMPARE(cell(&grid, far, 1), QStringLiteral("单位%1").arg(far, 3, 10, QLatin1Char('0')));
}

// The program's own application object: an error that escapes a handler is shown and the
// program goes on, as it does for a person.
ORVANE_APP_TEST_MAIN(tst_TeamWaits)
#include "tst_teamwaits.moc"
