// A team's database as the README sets it up, on the real test server (./test.sh names it in
// ORVANE_PG_TEST): the role SQL of docs/team-roles.sql, run as written by the database's owner,
// gives a user exactly the three tables; and sslmode=verify-full trusts the server's CA only.

#include "common/TestEnv.h"
#include "data/Schema.h"
#include "files/ServerDatabase.h"
#include "platform/db/DataError.h"
#include "platform/db/PgConnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The source tree this build came from, as CMake recorded it beside the tests.
QString sourceDir()
{
    QFile cache(QCoreApplication::applicationDirPath() + QStringLiteral("/../CMakeCache.txt"));
    if (!cache.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QByteArray key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    while (!cache.atEnd()) {
        const QByteArray line = cache.readLine().trimmed();
        if (line.startsWith(key))
            return QString::fromUtf8(line.mid(key.size()));
    }
    return QString();
}

QString textOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The script's statements as lines, comments and blank lines left out.
QStringList statementLines(const QString &sql)
{
    QStringList out;
    for (const QString &line : sql.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(QStringLiteral("--")))
            out << t;
    }
    return out;
}

// What a statement failed with; empty when it ran.
QString refusal(PgConnection &pg, const QString &sql)
{
    try {
        pg.exec(sql);
    } catch (const DataError &e) {
        return e.text();
    }
    return QString();
}

const char *const kDatabase = "orvane_roles_test";
const char *const kOwner = "orvane_admin";

} // namespace

class tst_TeamSecurity : public QObject
{
    Q_OBJECT

    QString m_server; // the test server as its superuser, over its Unix socket
    QString m_rolesSql;

    QString as(const char *role) const
    {
        return m_server + QStringLiteral(" dbname=%1 user=%2").arg(QString::fromUtf8(kDatabase), QString::fromUtf8(role));
    }

    // Roles belong to the whole server: leftovers of a run that was cut off go first.
    void dropAll()
    {
        PgConnection admin;
        admin.open(m_server);
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(QString::fromUtf8(kDatabase)));
        admin.exec(QStringLiteral("DROP ROLE IF EXISTS zhang, fremd, orvane_users, %1").arg(QString::fromUtf8(kOwner)));
    }

    // How the test server is reached over TCP, and the folder of its certificates.
    void tlsPlace(QString *port, QString *tls)
    {
        PgConnection admin;
        admin.open(m_server);
        *port = admin.value(QStringLiteral("SHOW port"));
        *tls = QFileInfo(admin.value(QStringLiteral("SHOW ssl_cert_file"))).absolutePath();
    }

private slots:
    void initTestCase()
    {
        m_server = qEnvironmentVariable("ORVANE_PG_TEST");
        if (m_server.isEmpty())
            QFAIL("No PostgreSQL test server: ORVANE_PG_TEST is not set (./test.sh starts one).");
        const QString src = sourceDir();
        QVERIFY2(!src.isEmpty(), "CMakeCache.txt does not name the source folder");
        m_rolesSql = textOf(src + QStringLiteral("/docs/team-roles.sql"));
        QVERIFY2(m_rolesSql.contains(QStringLiteral("CREATE ROLE")), qPrintable(src + QStringLiteral("/docs/team-roles.sql")));

        // As the README has it: an owner that may create roles, its database, the tables by
        // orvane-db init, then the role SQL as written, all as that owner.
        dropAll();
        PgConnection admin;
        admin.open(m_server);
        admin.exec(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE").arg(QString::fromUtf8(kOwner)));
        admin.exec(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(QString::fromUtf8(kDatabase), QString::fromUtf8(kOwner)));
        ServerDatabase::init(as(kOwner));
        PgConnection owner;
        owner.open(as(kOwner));
        owner.execScript(m_rolesSql);
        // A table of the same database that is none of ours, and a login role in no group.
        owner.exec(QStringLiteral("CREATE TABLE 工资 (姓名 text, 金额 numeric)"));
        owner.exec(QStringLiteral("INSERT INTO 工资 VALUES ('王', 9000)"));
        admin.exec(QStringLiteral("CREATE ROLE fremd LOGIN"));
    }

    void cleanupTestCase()
    {
        if (!m_server.isEmpty())
            dropAll();
    }

    // The README shows the very statements the test runs, no more, no fewer, in their order.
    void theReadmeQuotesTheRoleSql()
    {
        QStringList quoted;
        const QRegularExpression sqlLine(QStringLiteral("^    (REVOKE|GRANT|CREATE ROLE) "));
        for (const QString &line : textOf(sourceDir() + QStringLiteral("/README.md")).split(QLatin1Char('\n')))
            if (sqlLine.match(line).hasMatch())
                quoted << line.trimmed();
        const QStringList statements = statementLines(m_rolesSql);
        QVERIFY(statements.size() >= 4);
        QCOMPARE(quoted, statements);
    }

    void aUserReadsAndWritesTheThreeTables()
    {
        PgConnection pg;
        pg.open(as("zhang"));
        const QString unit = pg.value(QStringLiteral("INSERT INTO 单位信息 (单位名称) VALUES ($1) RETURNING ID"), {"甲公司"});
        QVERIFY2(unit.toLongLong() > 0, qPrintable(unit));
        // The sequence grant: the ID just handed out can be asked for again.
        QCOMPARE(pg.value(QStringLiteral("SELECT currval(pg_get_serial_sequence('单位信息', 'id'))")), unit);
        // Quick find's note of the new unit, made with the trigger's rights, is the user's to take in.
        QCOMPARE(pg.value(QStringLiteral("DELETE FROM 单位查找待办 WHERE 单位ID = $1 RETURNING 单位ID"), {unit}), unit);
        const QString visit = pg.value(QStringLiteral("INSERT INTO 拜访记录 (单位ID, 日期) VALUES ($1, '2026-12-01') RETURNING ID"), {unit});
        const QString sale = pg.value(QStringLiteral("INSERT INTO 销售记录 (单位ID, 产品) VALUES ($1, '打印机') RETURNING ID"), {unit});
        QVERIFY(visit.toLongLong() > 0 && sale.toLongLong() > 0);
        QCOMPARE(pg.value(QStringLiteral("SELECT lastval()")), sale);

        pg.exec(QStringLiteral("UPDATE 单位信息 SET 电话 = $1 WHERE ID = $2"), {"010-1234", unit});
        pg.exec(QStringLiteral("UPDATE 拜访记录 SET 评定 = '好' WHERE ID = $1"), {visit});
        pg.exec(QStringLiteral("UPDATE 销售记录 SET 价格 = '1200' WHERE ID = $1"), {sale});
        QCOMPARE(pg.rows(QStringLiteral("SELECT u.电话, v.评定, s.价格 FROM 单位信息 u JOIN 拜访记录 v ON v.单位ID = u.ID "
                                        "JOIN 销售记录 s ON s.单位ID = u.ID WHERE u.ID = $1"), {unit}),
                 (QList<QStringList>{{"010-1234", "好", "1200"}}));
        // The Excel export keeps its list of units in a temporary table of its session.
        pg.exec(QStringLiteral("CREATE TEMP TABLE 导出单位 (序号 integer PRIMARY KEY, 单位ID integer)"));

        // Deleting a unit takes its visits and sales along, with the user's rights alone.
        pg.exec(QStringLiteral("DELETE FROM 单位信息 WHERE ID = $1"), {unit});
        QCOMPARE(pg.value(QStringLiteral("SELECT (SELECT count(*) FROM 拜访记录 WHERE 单位ID = $1) + "
                                         "(SELECT count(*) FROM 销售记录 WHERE 单位ID = $1)"), {unit}),
                 QStringLiteral("0"));
        // Every function the tables' SQL may call (the queries' matching) is open to the user.
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM pg_proc WHERE pronamespace = 'public'::regnamespace "
                                         "AND NOT has_function_privilege(oid, 'EXECUTE')")),
                 QStringLiteral("0"));
    }

    // A server made before quick find: its group was granted the three tables only. The upgrade
    // adds the index and gives it to that group, so a user's next search can take notes in.
    void anOlderServerUpgradedGivesTheGroupTheIndex()
    {
        {
            PgConnection owner;
            owner.open(as(kOwner));
            owner.exec(QStringLiteral("DROP TRIGGER 单位查找_记下 ON 单位信息"));
            owner.exec(QStringLiteral("DROP FUNCTION 单位查找_记下()"));
            owner.exec(QStringLiteral("DROP TABLE 单位查找, 单位查找待办"));
        }
        ServerDatabase::upgrade(as(kOwner));
        PgConnection pg;
        pg.open(as("zhang"));
        const QString unit = pg.value(QStringLiteral("INSERT INTO 单位信息 (单位名称) VALUES ($1) RETURNING ID"), {"乙公司"});
        QCOMPARE(pg.value(QStringLiteral("DELETE FROM 单位查找待办 WHERE 单位ID = $1 RETURNING 单位ID"), {unit}), unit);
        pg.exec(QStringLiteral("INSERT INTO 单位查找 VALUES ($1, 'yi', '')"), {unit});
        QCOMPARE(pg.value(QStringLiteral("SELECT 文本 FROM 单位查找 WHERE 单位ID = $1"), {unit}), QStringLiteral("yi"));
        pg.exec(QStringLiteral("DELETE FROM 单位信息 WHERE ID = $1"), {unit});
        pg.exec(QStringLiteral("DELETE FROM 单位查找 WHERE 单位ID = $1"), {unit});
    }

    void aUserCanDoNothingElse_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("why");
        QTest::newRow("make a table") << "CREATE TABLE 备忘 (内容 text)" << "permission denied for schema public";
        QTest::newRow("read another table") << "SELECT * FROM 工资" << "permission denied for table 工资";
        QTest::newRow("empty a table") << "TRUNCATE 销售记录" << "permission denied for table 销售记录";
        QTest::newRow("drop a table") << "DROP TABLE 拜访记录" << "must be owner of table 拜访记录";
        QTest::newRow("change a table") << "ALTER TABLE 单位信息 ADD COLUMN 备注 text" << "must be owner of table 单位信息";
        QTest::newRow("reset a sequence") << "SELECT setval('单位信息_id_seq', 1)" << "permission denied for sequence 单位信息_id_seq";
        QTest::newRow("make a role") << "CREATE ROLE li LOGIN" << "permission denied to create role";
    }

    void aUserCanDoNothingElse()
    {
        QFETCH(QString, sql);
        QFETCH(QString, why);
        PgConnection owner;
        owner.open(as(kOwner));
        owner.exec(QStringLiteral("INSERT INTO 销售记录 (产品) VALUES ('留下')"));
        const QString state = QStringLiteral("SELECT (SELECT count(*) FROM 销售记录) || '/' || (SELECT last_value FROM 单位信息_id_seq)");
        const QString before = owner.value(state);
        PgConnection pg;
        pg.open(as("zhang"));
        const QString text = refusal(pg, sql);
        QVERIFY2(text.contains(why), qPrintable(text));
        // Refused means nothing happened.
        QCOMPARE(owner.value(state), before);
        QCOMPARE(owner.value(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname = '备忘'")), QStringLiteral("0"));
    }

    // The rights come from the group, not from everyone: a login role outside it sees nothing,
    // and a user cannot hand theirs on.
    void aRoleOutsideTheGroupSeesNothing_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("units") << "单位信息";
        QTest::newRow("visits") << "拜访记录";
        QTest::newRow("sales") << "销售记录";
    }

    void aRoleOutsideTheGroupSeesNothing()
    {
        QFETCH(QString, table);
        PgConnection user;
        user.open(as("zhang"));
        refusal(user, QStringLiteral("GRANT SELECT ON %1 TO fremd").arg(table)); // a warning at most
        PgConnection pg;
        pg.open(as("fremd"));
        const QString text = refusal(pg, QStringLiteral("SELECT count(*) FROM ") + table);
        QVERIFY2(text.contains(QStringLiteral("permission denied for table ") + table), qPrintable(text));
    }

    // 恢复 by a user: a file whose IDs and counters stay below what the server has handed out
    // replaces the server's rows; one that would move a counter is the administrator's, refused
    // before anything is written (no snapshot either). The server has handed out 100 of each.
    void restoreMovesACounterOnlyForTheAdministrator_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("fileSql");
        QTest::addColumn<QString>("after");
        const QString kept = QStringLiteral("服务器上的|0|0|100/100/100");
        QTest::newRow("user, every ID below") << "zhang" << "" << "甲,乙|1|1|100/100/100";
        QTest::newRow("user, a unit past the counter") << "zhang" << "INSERT INTO 单位信息 (ID, 单位名称) VALUES (150, '远')" << kept;
        QTest::newRow("user, a sale past the counter") << "zhang" << "INSERT INTO 销售记录 (ID, 单位ID, 产品) VALUES (101, 1, '远')" << kept;
        QTest::newRow("user, the file's visit counter past") << "zhang" << "UPDATE sqlite_sequence SET seq = 120 WHERE name = '拜访记录'" << kept;
        QTest::newRow("administrator, a unit past the counter")
            << kOwner << "INSERT INTO 单位信息 (ID, 单位名称) VALUES (150, '远')" << "甲,乙,远|1|1|150/100/100";
    }

    void restoreMovesACounterOnlyForTheAdministrator()
    {
        QFETCH(QString, role);
        QFETCH(QString, fileSql);
        QFETCH(QString, after);
        PgConnection owner;
        owner.open(as(kOwner));
        owner.execScript(QStringLiteral("DELETE FROM 销售记录; DELETE FROM 拜访记录; DELETE FROM 单位信息; "
                                        "INSERT INTO 单位信息 (ID, 单位名称) VALUES (90, '服务器上的'); "
                                        "SELECT setval('单位信息_id_seq', 100); SELECT setval('拜访记录_id_seq', 100); "
                                        "SELECT setval('销售记录_id_seq', 100)"));
        const QString state = QStringLiteral(
            "SELECT (SELECT string_agg(单位名称, ',' ORDER BY ID) FROM 单位信息) || '|' || (SELECT count(*) FROM 拜访记录) "
            "|| '|' || (SELECT count(*) FROM 销售记录) || '|' || (SELECT last_value FROM 单位信息_id_seq) || '/' "
            "|| (SELECT last_value FROM 拜访记录_id_seq) || '/' || (SELECT last_value FROM 销售记录_id_seq)");
        const QString before = owner.value(state);

        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("chosen.kdx"));
        Schema::createEmptyDatabase(chosen);
        {
            SqlFile file(chosen);
            file.exec(QStringLiteral("INSERT INTO 单位信息 (ID, 单位名称) VALUES (1, '甲'), (2, '乙')"));
            file.exec(QStringLiteral("INSERT INTO 拜访记录 (ID, 单位ID, 日期) VALUES (1, 1, '2026-01-02')"));
            file.exec(QStringLiteral("INSERT INTO 销售记录 (ID, 单位ID, 产品) VALUES (1, 2, '水泵')"));
            if (!fileSql.isEmpty())
                file.exec(fileSql);
        }
        const QString snapshot = dir.filePath(QStringLiteral("before.kdx"));
        QString refusal;
        try {
            ServerDatabase::replace(as(role.toUtf8().constData()), chosen, snapshot);
        } catch (const DataError &e) {
            refusal = e.text();
        }
        QCOMPARE(owner.value(state), after);
        if (after == before) {
            QCOMPARE(refusal, QStringLiteral("这个文件只有管理员可以恢复：其中的编号超过了服务器上已分配的编号，"
                                             "恢复须调高编号计数器，当前用户无权调整。"));
            QVERIFY(!QFileInfo::exists(snapshot));
        } else {
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
            QVERIFY(QFileInfo::exists(snapshot));
        }
    }

    // sslmode=verify-full over TCP: only a certificate the given CA signed, for the very name
    // connected to, is accepted; a refusal names the server and never the password.
    void verifyFull_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("rootCert");
        QTest::addColumn<QString>("failure");
        QTest::newRow("the server's CA") << "localhost" << "ca.crt" << QString();
        QTest::newRow("another CA of the same name") << "localhost" << "other-ca.crt" << "certificate verify failed";
        QTest::newRow("an address the certificate does not name") << "127.0.0.1" << "ca.crt" << "does not match host name \"127.0.0.1\"";
        QTest::newRow("no CA file") << "localhost" << "missing.crt" << "root certificate file";
    }

    void verifyFull()
    {
        QFETCH(QString, host);
        QFETCH(QString, rootCert);
        QFETCH(QString, failure);
        QString port, tls;
        tlsPlace(&port, &tls);
        // The settings line as the README writes it, with a password libpq would otherwise send.
        const QString conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=zhang sslmode=verify-full sslrootcert=%4/%5 password=geheim")
                                     .arg(host, port, QString::fromUtf8(kDatabase), tls, rootCert);
        PgConnection pg;
        QString text;
        try {
            pg.open(conninfo);
        } catch (const DataError &e) {
            text = e.text();
        }
        if (failure.isEmpty()) {
            QVERIFY2(text.isEmpty(), qPrintable(text));
            QCOMPARE(pg.value(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")), QStringLiteral("t"));
            QCOMPARE(pg.value(QStringLiteral("SELECT current_user")), QStringLiteral("zhang"));
            pg.exec(QStringLiteral("SELECT count(*) FROM 单位信息"));
            return;
        }
        QVERIFY(!pg.connected());
        QVERIFY2(text.contains(QStringLiteral("主机 %1，端口 %2，数据库 %3").arg(host, port, QString::fromUtf8(kDatabase))), qPrintable(text));
        QVERIFY2(text.contains(failure), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("geheim")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(tst_TeamSecurity)
#include "tst_teamsecurity.moc"
