// A team's database on a real PostgreSQL server (./test.sh starts one and names it in
// ORVANE_PG_TEST): the tables orvane-db makes, and database files loaded into and dumped from it.

#include "common/TestEnv.h"

#include "files/DataFileCheck.h"
#include "files/ServerDatabase.h"
#include "platform/db/DataError.h"
#include "platform/db/PgConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<QStringList> fileRows(const QString &path, const QString &sql)
{
    SqlFile db(path);
    return db.rows(sql);
}

// A file with what a real one holds: gaps left by deleted units, NULLs beside empty texts,
// tabs, backslashes and line breaks, and a sale whose unit is gone.
void seed(const QString &path)
{
    SqlFile db(path);
    const qint64 a = db.addUnit({{"单位名称", "甲公司"}, {"地址", "北京\t海淀\\中关村\n二层"}, {"手机", "013900001111"}});
    db.addSale(a, "打印机", "1200", "");
    db.addVisit(a, "2026-01-05", "好", "第一行\r\n第二行");
    const qint64 b = db.addUnit("乙公司");
    db.addUnit("丙公司");
    db.exec(QStringLiteral("DELETE FROM 单位信息 WHERE ID = %1").arg(b));
    db.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    db.exec(QStringLiteral("INSERT INTO 销售记录 (单位ID, 产品) VALUES (999, '无主')"));
    db.exec(QStringLiteral("UPDATE 单位信息 SET 电话 = NULL, 传真 = '' WHERE ID = %1").arg(a));
}

const char *const kUnitsInOrder = "SELECT * FROM 单位信息 ORDER BY ID";

} // namespace

class tst_ServerDatabase : public QObject
{
    Q_OBJECT

    QString m_server;   // the test server, from ./test.sh
    QString m_database; // this test's own database on it
    int m_count = 0;

    QString conninfo() const { return m_server + QStringLiteral(" dbname=") + m_database; }

    QList<QStringList> serverRows(const QString &sql)
    {
        PgConnection pg;
        pg.open(conninfo());
        return pg.rows(sql);
    }

    QString tool() const { return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/orvane-db"); }

    int runTool(const QStringList &args, QString *err)
    {
        QProcess p;
        p.start(tool(), args);
        if (!p.waitForFinished(120000))
            return -1;
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private slots:
    void initTestCase()
    {
        m_server = qEnvironmentVariable("ORVANE_PG_TEST");
        if (m_server.isEmpty())
            QFAIL("No PostgreSQL test server: ORVANE_PG_TEST is not set (./test.sh starts one).");
        QVERIFY2(QFileInfo(tool()).isExecutable(), qPrintable(tool()));
    }

    // A database of its own for every test.
    void init()
    {
        m_database = QStringLiteral("orvane_t%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_count);
        PgConnection admin;
        admin.open(m_server);
        admin.exec(QStringLiteral("CREATE DATABASE %1").arg(m_database));
    }

    void cleanup()
    {
        PgConnection admin;
        admin.open(m_server);
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database));
    }

    void initMakesOurTables()
    {
        ServerDatabase::init(conninfo());
        // The columns and their order of every database file, with the server's lower-case id.
        TestEnv env;
        for (const char *table : {"单位信息", "拜访记录", "销售记录"}) {
            QStringList fileColumns;
            for (const QStringList &r : fileRows(env.dbPath(), QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(QString::fromUtf8(table))))
                fileColumns << r.first().toLower();
            QStringList serverColumns;
            for (const QStringList &r : serverRows(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                                                  "WHERE table_name = '%1' ORDER BY ordinal_position").arg(QString::fromUtf8(table))))
                serverColumns << r.first();
            QCOMPARE(serverColumns, fileColumns);
        }
        QCOMPARE(serverRows(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname IN "
                                           "('拜访记录_单位id', '销售记录_单位id', '单位信息_单位名称')")),
                 (QList<QStringList>{{"3"}}));
        // Keys from the server; deleting a unit deletes its visits and sales.
        PgConnection pg;
        pg.open(conninfo());
        const QString id = pg.value(QStringLiteral("INSERT INTO 单位信息 (单位名称) VALUES ($1) RETURNING ID"), {"甲"});
        pg.exec(QStringLiteral("INSERT INTO 拜访记录 (单位ID, 日期) VALUES ($1, '2026-01-01')"), {id});
        pg.exec(QStringLiteral("INSERT INTO 销售记录 (单位ID, 产品) VALUES ($1, 'x')"), {id});
        pg.exec(QStringLiteral("DELETE FROM 单位信息 WHERE ID = $1"), {id});
        QCOMPARE(pg.value(QStringLiteral("SELECT (SELECT count(*) FROM 拜访记录) + (SELECT count(*) FROM 销售记录)")), QStringLiteral("0"));

        QVERIFY_THROWS_EXCEPTION(DataError, ServerDatabase::init(conninfo()));
    }

    void loadKeepsIdsAndNeverReusesOne()
    {
        TestEnv env;
        seed(env.dbPath());
        ServerDatabase::init(conninfo());
        ServerDatabase::load(conninfo(), env.dbPath());

        QCOMPARE(serverRows(QString::fromUtf8(kUnitsInOrder)), fileRows(env.dbPath(), QString::fromUtf8(kUnitsInOrder)));
        QCOMPARE(serverRows(QStringLiteral("SELECT * FROM 拜访记录 ORDER BY ID")),
                 fileRows(env.dbPath(), QStringLiteral("SELECT * FROM 拜访记录 ORDER BY ID")));
        // The sale of the vanished unit 999 stays behind.
        QCOMPARE(serverRows(QStringLiteral("SELECT * FROM 销售记录 ORDER BY ID")),
                 fileRows(env.dbPath(), QStringLiteral("SELECT * FROM 销售记录 WHERE 单位ID <> 999 ORDER BY ID")));
        // NULL stays NULL and an empty text stays empty.
        QCOMPARE(serverRows(QStringLiteral("SELECT 电话 IS NULL, 传真 = '' FROM 单位信息 ORDER BY ID LIMIT 1")),
                 (QList<QStringList>{{"t", "t"}}));
        // Unit 2 was deleted and unit 3 is the highest: the next one is 4, the next sale 3.
        PgConnection pg;
        pg.open(conninfo());
        QCOMPARE(pg.value(QStringLiteral("INSERT INTO 单位信息 (单位名称) VALUES ('丁') RETURNING ID")), QStringLiteral("4"));
        QCOMPARE(pg.value(QStringLiteral("INSERT INTO 销售记录 (单位ID, 产品) VALUES (1, 'y') RETURNING ID")), QStringLiteral("3"));
    }

    void loadRefusesAndChangesNothing()
    {
        TestEnv env;
        seed(env.dbPath());
        ServerDatabase::init(conninfo());
        const QString notADatabase = env.dir() + QStringLiteral("/notes.kdx");
        {
            QFile f(notADatabase);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("just some text, no database here\n");
        }
        QVERIFY_THROWS_EXCEPTION(DataError, ServerDatabase::load(conninfo(), notADatabase));
        QCOMPARE(serverRows(QStringLiteral("SELECT count(*) FROM 单位信息")), (QList<QStringList>{{"0"}}));

        ServerDatabase::load(conninfo(), env.dbPath());
        // Into tables that are not empty: refused before anything is copied, nothing added twice.
        QString refusal;
        try {
            ServerDatabase::load(conninfo(), env.dbPath());
        } catch (const DataError &e) {
            refusal = e.text();
        }
        QVERIFY2(refusal.contains(QStringLiteral("不是空的")), qPrintable(refusal));
        QCOMPARE(serverRows(QStringLiteral("SELECT count(*) FROM 单位信息")), (QList<QStringList>{{"2"}}));
    }

    void dumpIsAFileTheProgramOpens()
    {
        TestEnv env;
        seed(env.dbPath());
        ServerDatabase::init(conninfo());
        ServerDatabase::load(conninfo(), env.dbPath());
        PgConnection pg;
        pg.open(conninfo());
        pg.exec(QStringLiteral("INSERT INTO 单位信息 (单位名称) VALUES ('丁')"));
        pg.exec(QStringLiteral("DELETE FROM 单位信息 WHERE 单位名称 = '丁'"));

        const QString dumped = env.dir() + QStringLiteral("/快照.kdx");
        ServerDatabase::dump(conninfo(), dumped);
        QCOMPARE(DataFileCheck::forRestore(dumped), QString());
        QCOMPARE(fileRows(dumped, QString::fromUtf8(kUnitsInOrder)), serverRows(QString::fromUtf8(kUnitsInOrder)));
        QCOMPARE(fileRows(dumped, QStringLiteral("SELECT * FROM 拜访记录 ORDER BY ID")),
                 serverRows(QStringLiteral("SELECT * FROM 拜访记录 ORDER BY ID")));
        // The deleted unit 4's ID is not handed out again by the file either.
        QCOMPARE(fileRows(dumped, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = '单位信息'")),
                 (QList<QStringList>{{"4"}}));
        // Counters are numbers, as the program's own files keep them.
        QCOMPARE(fileRows(dumped, QStringLiteral("SELECT name, typeof(seq) FROM sqlite_sequence ORDER BY name")),
                 (QList<QStringList>{{"单位信息", "integer"}, {"拜访记录", "integer"}, {"销售记录", "integer"}}));
        QCOMPARE(fileRows(dumped, QStringLiteral("SELECT typeof(ID), typeof(单位ID) FROM 销售记录 LIMIT 1")),
                 (QList<QStringList>{{"integer", "integer"}}));
        QCOMPARE(QDir(env.dir()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("快照")),
                 QStringList{QStringLiteral("快照.kdx")});
    }

    // A dump that cannot be made leaves the file it would have replaced as it was.
    void aFailedDumpLeavesTheTargetAlone()
    {
        TestEnv env;
        const QString target = env.dir() + QStringLiteral("/old.kdx");
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the old bytes");
        }
        // The tables were never made: the copy fails half-way into the snapshot.
        QVERIFY_THROWS_EXCEPTION(DataError, ServerDatabase::dump(conninfo(), target));
        QCOMPARE(bytesOf(target), QByteArray("the old bytes"));
        QCOMPARE(QDir(env.dir()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("old")), QStringList{"old.kdx"});
    }

    void theCommandLine()
    {
        QString err;
        QCOMPARE(runTool({QStringLiteral("init")}, &err), 2);
        QVERIFY(err.contains(QStringLiteral("用法")));
        QCOMPARE(runTool({QStringLiteral("init"), conninfo()}, &err), 0);
        QCOMPARE(runTool({QStringLiteral("init"), conninfo()}, &err), 1);
        QVERIFY2(err.contains(QStringLiteral("已有表")), qPrintable(err));

        // A server that cannot be reached is named, its password never.
        const QString bad = QStringLiteral("host=/nonexistent port=5999 dbname=客户 user=u password=geheim");
        QCOMPARE(runTool({QStringLiteral("dump"), bad, QDir::tempPath() + QStringLiteral("/x.kdx")}, &err), 1);
        QVERIFY2(err.contains(QStringLiteral("主机 /nonexistent，端口 5999，数据库 客户")), qPrintable(err));
        QVERIFY(!err.contains(QStringLiteral("geheim")));
    }
};

QTEST_GUILESS_MAIN(tst_ServerDatabase)
#include "tst_serverdatabase.moc"
