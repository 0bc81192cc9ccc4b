// The team's primary server dies and its synchronous standby takes over: what the program
// reported saved is on the new primary, a dialog open at the time saved nothing on either
// server and says so, and the next action works on the new primary. A COMMIT whose answer is
// lost with the primary is told as of unknown outcome. On a primary and standby of the test's
// own (scripts/pg-standby-pair.sh), never the shared test server; without them it fails.
#include "EditHelpers.h"

#include "edit/Frm_visit.h"
#include "edit/OpenUnit.h"
#include "files/ServerDatabase.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Dataset.h"
#include "platform/db/PgConnection.h"
#include "platform/widgets/DBEdit.h"

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// In the connection line, where it is never needed (the servers trust this machine): no
// message may show it.
const QString kPassword = QStringLiteral("Geheim-7Qx");

// A primary and its synchronous standby, each on 127.0.0.1 at a port of its own, with a
// database "orvane" holding the program's tables; both stopped again by the destructor.
class StandbyPair
{
public:
    StandbyPair() : m_dir(QDir::tempPath() + QStringLiteral("/orvane-pair-XXXXXX"))
    {
        QString out;
        if (!m_dir.isValid() || !run(QStringLiteral("start"), &out))
            return;
        const QStringList ports = out.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (ports.size() != 2) {
            m_why = QStringLiteral("pg-standby-pair.sh printed: ") + out;
            return;
        }
        primary = ports[0];
        standby = ports[1];
        try {
            PgConnection admin;
            admin.open(on(primary, QStringLiteral("postgres")));
            admin.exec(QStringLiteral("CREATE DATABASE orvane"));
            ServerDatabase::init(line());
        } catch (const DataError &e) {
            m_why = e.text();
            return;
        }
        m_ready = true;
    }
    ~StandbyPair() { run(QStringLiteral("stop")); }
    StandbyPair(const StandbyPair &) = delete;
    StandbyPair &operator=(const StandbyPair &) = delete;

    bool ready() const { return m_ready; }
    const char *why() const { return m_whyUtf8 = m_why.toUtf8(), m_whyUtf8.constData(); }

    // The program's line: both servers. Without target_session_attrs: the program asks for
    // the one that takes writes by itself.
    QString line() const
    {
        return QStringLiteral("host=127.0.0.1,127.0.0.1 port=%1,%2 dbname=orvane user=postgres password=%3 connect_timeout=3")
            .arg(primary, standby, kPassword);
    }
    static QString on(const QString &port, const QString &db = QStringLiteral("orvane"))
    {
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=postgres").arg(port, db);
    }
    // What one server holds now.
    static QList<QStringList> rows(const QString &port, const QString &sql)
    {
        PgConnection pg;
        pg.open(on(port));
        return pg.rows(sql);
    }
    static void exec(const QString &port, const QString &sql)
    {
        PgConnection pg;
        pg.open(on(port));
        pg.execScript(sql);
    }

    bool killPrimary() { return run(QStringLiteral("kill")); }
    bool promoteStandby() { return run(QStringLiteral("promote")); }
    bool stopStandby() { return run(QStringLiteral("stop-standby")); }
    bool restartOldPrimary() { return run(QStringLiteral("restart-old")); }

    QString primary, standby;

private:
    bool run(const QString &command, QString *out = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(ORVANE_TEST_FIXTURES "/../../scripts/pg-standby-pair.sh"), command, m_dir.path()});
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        if (!ok)
            m_why = QStringLiteral("pg-standby-pair.sh %1: %2").arg(command, QString::fromUtf8(p.readAllStandardError()));
        return ok;
    }

    QTemporaryDir m_dir;
    bool m_ready = false;
    QString m_why;
    mutable QByteArray m_whyUtf8;
};

QString phoneOf(const QString &port, const QString &unit)
{
    const auto r = StandbyPair::rows(port, QStringLiteral("SELECT coalesce(电话, '') FROM 单位信息 WHERE 单位名称 = '%1'").arg(unit));
    return r.isEmpty() ? QStringLiteral("<none>") : r.first().value(0);
}

// The port of the server a connection of the program is on.
QString serverPortOf(Connection &cn)
{
    Dataset q;
    q.SetConnection(&cn);
    q.SQLAdd(QStringLiteral("select inet_server_port()"));
    q.Open();
    const QString port = q.FieldByNumber(1).AsString();
    q.Close();
    return port;
}

void startOn(TestProgram &f, const StandbyPair &pair, const QString &more = QString())
{
    QStringEncoder gbk("GB18030");
    f.env.writeIni(gbk.encode(QStringLiteral("[Database]\r\nConnection=") + pair.line() + more + QStringLiteral("\r\n")));
}

// 电话 of `unit` retyped in its detail dialog; with `written`, the change is sent inside the
// dialog's transaction (as entering its sales grid does), so that only the COMMIT is left.
void typePhone(TestProgram &f, TfrmVisit *d, const QString &phone, bool written)
{
    retype(d->DBEdit5, phone);
    if (written)
        f.dm->Tab2->UpdateBatch();
}

} // namespace

class tst_Failover : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void standbyTakesOver();
    void commitWhoseAnswerIsLost_data();
    void commitWhoseAnswerIsLost();
};

void tst_Failover::cleanup()
{
    QVERIFY2(noTopLevelLeft(), leftOver());
}

// Saved in the list, in a dialog and as a new unit; a second dialog open (its change already
// sent inside its transaction) when the primary dies; an idle copy beside it. Then the standby
// is promoted, as an administrator (or a tool) does.
void tst_Failover::standbyTakesOver()
{
    StandbyPair pair;
    QVERIFY2(pair.ready(), pair.why());
    StandbyPair::exec(pair.primary, QStringLiteral("INSERT INTO 单位信息 (单位名称, 电话) VALUES ('甲', '010-1'), ('乙', '028-1'), ('丙', '021-1')"));
    TestProgram f;
    startOn(f, pair);
    QVERIFY(f.startData());
    QCOMPARE(f.dm->Tab1->RecordCount(), 3);
    QCOMPARE(serverPortOf(*f.dm->ADOCn), pair.primary);

    // Reported saved: a change in the list, a dialog's 确认, a new unit.
    QVERIFY(moveToUnit(f.dm->Tab1, QStringLiteral("甲")));
    f.dm->Tab1->FieldByName(QStringLiteral("电话")).SetAsString(QStringLiteral("010-2"));
    f.dm->Tab1->Post();
    const auto saved = whenDialog<TfrmVisit>([&](TfrmVisit *d) {
        typePhone(f, d, QStringLiteral("028-2"), false);
        QTest::mouseClick(d->Button5, Qt::LeftButton);
        QVERIFY(!d->isVisible());
    });
    QVERIFY(openUnitDetail(QStringLiteral("乙")));
    QVERIFY2(saved.ran(), saved.why());
    f.dm->Tab1->Append();
    f.dm->Tab1->FieldByName(QStringLiteral("单位名称")).SetAsString(QStringLiteral("丁"));
    f.dm->Tab1->Post();
    QVERIFY(f.shell.messages.isEmpty());

    // A colleague's copy that sits idle through it all.
    Connection idle;
    idle.SetServer(pair.line());
    idle.Open();
    QCOMPARE(serverPortOf(idle), pair.primary);

    // The primary dies while 丙's dialog is open with its change sent.
    f.shell.messageAnswers << QMessageBox::Ok;
    const auto open = whenDialog<TfrmVisit>([&](TfrmVisit *d) {
        typePhone(f, d, QStringLiteral("021-9"), true);
        QVERIFY2(pair.killPrimary(), pair.why());
        QTest::mouseClick(d->Button5, Qt::LeftButton);
        QTRY_VERIFY(!d->isVisible() || f.shell.messages.size() > 0);
        if (d->isVisible())
            QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    QVERIFY(!openUnitDetail(QStringLiteral("丙")));
    QVERIFY2(open.ran(), open.why());
    QCOMPARE(f.shell.messages.size(), 1);
    const QString toldInDialog = f.shell.messages.first().text;
    QVERIFY2(toldInDialog.contains(QStringLiteral("本次输入的内容未能保存")), qPrintable(toldInDialog));
    QVERIFY2(toldInDialog.contains(QStringLiteral("所连服务器 127.0.0.1:") + pair.primary), qPrintable(toldInDialog));
    QVERIFY(!f.dm->ADOCn->InTransaction());

    // The idle copy's next action: lost, naming the server it was on.
    QStringList told{toldInDialog};
    try {
        serverPortOf(idle);
        QFAIL("the lost primary went unnoticed");
    } catch (const DataError &e) {
        QCOMPARE(e.kind(), DataError::Kind::Disconnected);
        QVERIFY2(e.text().contains(QStringLiteral("连接已断开")) && e.text().contains(QStringLiteral("所连服务器 127.0.0.1:") + pair.primary),
                 qPrintable(e.text()));
        told << e.text();
    }
    // Before the standby is promoted no server takes writes: connecting again fails, naming the line's servers.
    try {
        f.dm->Tab1->Refresh();
        QFAIL("connected while no server takes writes");
    } catch (const DataError &e) {
        QCOMPARE(e.kind(), DataError::Kind::Disconnected);
        QVERIFY2(e.text().contains(QStringLiteral("无法重新连接数据库服务器（主机 127.0.0.1,127.0.0.1，端口 %1,%2").arg(pair.primary, pair.standby)),
                 qPrintable(e.text()));
        told << e.text();
    }

    // A copy started now is told so, with the line's servers and why each refused.
    try {
        Connection starting;
        starting.SetServer(pair.line());
        starting.Open();
        QFAIL("started while no server takes writes");
    } catch (const DataError &e) {
        QVERIFY2(e.text().startsWith(QStringLiteral("无法连接数据库服务器（主机 127.0.0.1,127.0.0.1，端口 %1,%2").arg(pair.primary, pair.standby))
                     && e.text().contains(QStringLiteral("read-only")),
                 qPrintable(e.text()));
        told << e.text();
    }

    QVERIFY2(pair.promoteStandby(), pair.why());
    // The next action of each copy works, on the new primary.
    QCOMPARE(serverPortOf(idle), pair.standby);
    f.dm->Tab1->Refresh();
    QCOMPARE(f.dm->Tab1->RecordCount(), 4);
    QCOMPARE(serverPortOf(*f.dm->ADOCn), pair.standby);
    QVERIFY2(f.dm->ADOCn->serverWhere().endsWith(QStringLiteral("所连服务器 127.0.0.1:") + pair.standby),
             qPrintable(f.dm->ADOCn->serverWhere()));
    QVERIFY(moveToUnit(f.dm->Tab1, QStringLiteral("丁")));
    f.dm->Tab1->FieldByName(QStringLiteral("电话")).SetAsString(QStringLiteral("022-1"));
    f.dm->Tab1->Post();
    QCOMPARE(f.shell.messages.size(), 1);

    // Everything reported saved is on the new primary; nothing of the dialog the primary's end met.
    const QString units = QStringLiteral("SELECT 单位名称, coalesce(电话, '') FROM 单位信息 ORDER BY ID");
    const QList<QStringList> expected{{QStringLiteral("甲"), QStringLiteral("010-2")},
                                      {QStringLiteral("乙"), QStringLiteral("028-2")},
                                      {QStringLiteral("丙"), QStringLiteral("021-1")},
                                      {QStringLiteral("丁"), QStringLiteral("022-1")}};
    QCOMPARE(StandbyPair::rows(pair.standby, units), expected);
    // A copy started now goes past the dead server to the new primary.
    f.stop();
    {
        TestProgram later;
        startOn(later, pair);
        QVERIFY(later.startData());
        QCOMPARE(later.dm->Tab1->RecordCount(), 4);
        QVERIFY2(later.dm->ADOCn->serverWhere().endsWith(QStringLiteral("所连服务器 127.0.0.1:") + pair.standby),
                 qPrintable(later.dm->ADOCn->serverWhere()));
    }
    // And nothing of it on the old primary either, once it is up again (alone, to be read).
    idle.Close();
    QVERIFY2(pair.restartOldPrimary(), pair.why());
    QCOMPARE(phoneOf(pair.primary, QStringLiteral("丙")), QStringLiteral("021-1"));
    QCOMPARE(phoneOf(pair.primary, QStringLiteral("乙")), QStringLiteral("028-2"));
    for (const QString &t : told) {
        qInfo("told: %s", qPrintable(t));
        QVERIFY2(!t.contains(kPassword), qPrintable(t));
    }
}

void tst_Failover::commitWhoseAnswerIsLost_data()
{
    QTest::addColumn<bool>("inDialog");
    QTest::addColumn<bool>("primaryDies"); // else the standby stays away past the statement bound
    QTest::newRow("确认 in a unit's dialog, the primary dies") << true << true;
    QTest::newRow("a change in the list (a write on its own), the primary dies") << false << true;
    QTest::newRow("确认 in a unit's dialog, past the statement bound") << true << false;
}

// The standby is gone, so the primary's COMMIT waits for it. The primary dies meanwhile: it
// had written the COMMIT itself, so "nothing was saved" would be untrue; the user hears that
// nobody can tell, and the old primary indeed holds the change. Or the standby stays away
// past the session's statement bound, which the server does not apply to a COMMIT's wait for
// its standby: the program's own answer bound ends it, and the user hears the same, never
// that it was saved.
void tst_Failover::commitWhoseAnswerIsLost()
{
    QFETCH(bool, inDialog);
    QFETCH(bool, primaryDies);
    StandbyPair pair;
    QVERIFY2(pair.ready(), pair.why());
    StandbyPair::exec(pair.primary, QStringLiteral("INSERT INTO 单位信息 (单位名称, 电话) VALUES ('乙', '028-1')"));
    TestProgram f;
    startOn(f, pair, primaryDies ? QString() : QStringLiteral(" options='-c statement_timeout=300'"));
    QVERIFY(f.startData());
    f.dm->ADOCn->SetAnswerWait(0); // the statement bound and the margin: 2.3 s
    QVERIFY2(pair.stopStandby(), pair.why());
    // Once the COMMIT has waited a moment: the primary's end.
    bool killed = !primaryDies;
    if (primaryDies)
        connect(f.dm->ADOCn, &Connection::lockWaitStarted, this, [&] { killed = pair.killPrimary(); });
    QString told;
    if (inDialog) {
        f.shell.messageAnswers << QMessageBox::Ok;
        const auto visit = whenDialog<TfrmVisit>([&](TfrmVisit *d) {
            typePhone(f, d, QStringLiteral("028-9"), true);
            QTest::mouseClick(d->Button5, Qt::LeftButton);
            QTRY_VERIFY(!d->isVisible() || f.shell.messages.size() > 0);
        });
        QVERIFY(!openUnitDetail(QStringLiteral("乙")));
        QVERIFY2(visit.ran(), visit.why());
        QCOMPARE(f.shell.messages.size(), 1);
        told = f.shell.messages.first().text;
    } else {
        QVERIFY(moveToUnit(f.dm->Tab1, QStringLiteral("乙")));
        f.dm->Tab1->FieldByName(QStringLiteral("电话")).SetAsString(QStringLiteral("028-9"));
        try {
            f.dm->Tab1->Post();
            QFAIL("the write was reported saved");
        } catch (const DataError &e) {
            QVERIFY(e.outcomeUnknown());
            told = e.text();
        }
    }
    QVERIFY2(killed, pair.why());
    QVERIFY2(told.contains(QStringLiteral("是否已保存无法确定")) && !told.contains(QStringLiteral("未能保存")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("所连服务器 127.0.0.1:") + pair.primary), qPrintable(told));
    QVERIFY(!told.contains(kPassword));
    qInfo("told: %s", qPrintable(told));
    f.stop();
    if (primaryDies) {
        QVERIFY2(pair.restartOldPrimary(), pair.why());
        QCOMPARE(phoneOf(pair.primary, QStringLiteral("乙")), QStringLiteral("028-9"));
    }
}

QTEST_MAIN(tst_Failover)
#include "tst_failover.moc"
