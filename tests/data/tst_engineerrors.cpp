// What an engine's failure carries, on the file and (with ORVANE_TEST_ENGINE=server) on the
// server: its kind, and the engine's own code for support (SQLite's extended result code, or
// the server's SQLSTATE).
#include "common/TestEnv.h"
#include "common/TestServer.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Statement.h"

#include <QtTest>

#include <sqlite3.h>

// Runs one failing statement per data row on a fresh connection and compares the DataError it
// throws with the expected kind and code. Qt calls init and cleanup around every row, so each gets
// its own database, either a local file or one newly created on the server. A row holds the SQLite
// code and the SQLSTATE side by side; the run checks the one its engine supplies and requires the
// other to be zero or empty. The metatype lets the kind travel through a test column.
Q_DECLARE_METATYPE(DataError::Kind)

class tst_EngineErrors : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void failureCarriesKindAndCode_data();
    void failureCarriesKindAndCode();

private:
    std::unique_ptr<TestEnv> m_env;
    // Stays empty on a file run, which is how cleanup knows there is no database to drop.
    QString m_server;
    std::unique_ptr<Connection> m_cn;
};

void tst_EngineErrors::init()
{
    m_env = std::make_unique<TestEnv>();
    m_cn = std::make_unique<Connection>();
    if (TestServer::wanted()) {
        m_server = TestServer::createDatabase();
        m_cn->SetServer(m_server);
    } else {
        m_cn->SetConnectionString(QStringLiteral("Data Source=") + m_env->dbPath());
    }
    m_cn->Open();
}

void tst_EngineErrors::cleanup()
{
    // The connection goes before the database it is using is dropped and before the environment
    // that gave its file path.
    m_cn.reset();
    if (!m_server.isEmpty())
        TestServer::dropDatabase(m_server);
    m_server.clear();
    m_env.reset();
}

// `setup` runs first (statements separated by "|"), then `sql` fails.
void tst_EngineErrors::failureCarriesKindAndCode_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("inTransaction");
    QTest::addColumn<DataError::Kind>("kind");
    QTest::addColumn<int>("fileCode");
    QTest::addColumn<QByteArray>("sqlState");

    // The fixed ID makes the second run collide: setup stores key 7, then the same text fails on
    // the primary key.
    const QString unit = QStringLiteral("INSERT INTO 单位信息 (ID, 单位名称) VALUES (7, '甲')");
    QTest::newRow("key taken") << QStringList{unit} << unit << false << DataError::Kind::Constraint
                               << SQLITE_CONSTRAINT_PRIMARYKEY << QByteArray("23505");
    QTest::newRow("key taken, in a transaction") << QStringList{unit} << unit << true << DataError::Kind::Constraint
                                                 << SQLITE_CONSTRAINT_PRIMARYKEY << QByteArray("23505");
    QTest::newRow("visit of no unit")
        << QStringList{} << QStringLiteral("INSERT INTO 拜访记录 (单位ID, 日期) VALUES (99, '2024-01-01')") << false
        << DataError::Kind::Constraint << SQLITE_CONSTRAINT_FOREIGNKEY << QByteArray("23503");
    // A trigger raises this refusal, so SQLite reports its trigger code and the server the state
    // of a raised exception, yet both must map to Constraint.
    QTest::newRow("refused by a rule")
        << QStringList{SqlFile::refusal(QStringLiteral("拒收"), QStringLiteral("INSERT"), QStringLiteral("单位信息"),
                                        QString(), QStringLiteral("不收"))}
        << QStringLiteral("INSERT INTO 单位信息 (单位名称) VALUES ('乙')") << true << DataError::Kind::Constraint
        << SQLITE_CONSTRAINT_TRIGGER << QByteArray("P0001");
    // SQLite gives the same general code here and for the missing table below; only the SQLSTATE
    // tells them apart.
    QTest::newRow("syntax") << QStringList{} << QStringLiteral("SELEC 1") << false << DataError::Kind::Engine
                            << SQLITE_ERROR << QByteArray("42601");
    QTest::newRow("no such table") << QStringList{} << QStringLiteral("SELECT * FROM 无此表") << true
                                   << DataError::Kind::Engine << SQLITE_ERROR << QByteArray("42P01");
}

void tst_EngineErrors::failureCarriesKindAndCode()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, sql);
    QFETCH(bool, inTransaction);
    QFETCH(DataError::Kind, kind);
    QFETCH(int, fileCode);
    QFETCH(QByteArray, sqlState);

    if (!setup.isEmpty()) {
        SqlFile direct = TestServer::wanted() ? SqlFile(SqlFile::Server{m_server}) : SqlFile(m_env->dbPath());
        for (const QString &s : setup)
            direct.exec(s);
    }
    if (inTransaction)
        m_cn->BeginTrans();
    try {
        // Constructed inside the try, so an error found while preparing is caught like one found
        // while running.
        Statement st(*m_cn, sql);
        st.run();
        // QFAIL returns from the function, so the rollback below is skipped.
        QFAIL("the statement ran");
    } catch (const DataError &e) {
        QCOMPARE(e.kind(), kind);
        QVERIFY2(!e.engineText().isEmpty(), qPrintable(e.text()));
        if (TestServer::wanted()) {
            QCOMPARE(e.sqlState(), sqlState);
            QCOMPARE(e.engineCode(), 0);
        } else {
            QCOMPARE(e.engineCode(), fileCode);
            QCOMPARE(e.sqlState(), QByteArray());
        }
        // A failed statement leaves the transaction open on both engines.
        QVERIFY(!e.transactionEnded());
    }
    if (inTransaction) {
        QVERIFY(m_cn->InTransaction());
        m_cn->RollbackTrans();
    }
}

QTEST_GUILESS_MAIN(tst_EngineErrors)
#include "tst_engineerrors.moc"
