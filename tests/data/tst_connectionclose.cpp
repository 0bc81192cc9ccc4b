// A connection closed while one of its statements is still alive: the file is let go as
// soon as that statement goes, and the next connection to it runs the same text afresh.
#include "common/OpenHandles.h"
#include "common/TestEnv.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

#include <QtTest>

class tst_ConnectionClose : public QObject
{
    Q_OBJECT
private slots:
    void fileLetGoWhenTheLastStatementGoes_data();
    void fileLetGoWhenTheLastStatementGoes();
};

void tst_ConnectionClose::fileLetGoWhenTheLastStatementGoes_data()
{
    // How far the statement got before its connection was closed.
    QTest::addColumn<int>("steps");
    QTest::newRow("never run") << 0;
    QTest::newRow("one row, then reset") << 1;
    QTest::newRow("read to the end") << 3;
}

void tst_ConnectionClose::fileLetGoWhenTheLastStatementGoes()
{
    QFETCH(int, steps);
    TestEnv env;
    const QString sql = QStringLiteral("select ID from 单位信息 order by ID");
    SqlFile(env.dbPath()).exec(QStringLiteral("insert into 单位信息 (ID, 单位名称) values (1, '甲'), (2, '乙')"));
    {
        Connection cn;
        cn.SetConnectionString(QStringLiteral("Data Source=") + env.dbPath());
        cn.Open();
        QVERIFY(openHandlesOf(env.dbPath()) > 0);
        {
            Statement st(cn, sql);
            for (int i = 0; i < steps && st.step(); ++i) {
            }
            st.reset();
            cn.Close();
        }
        QCOMPARE(openHandlesOf(env.dbPath()), 0);
    }
    Connection again;
    again.SetConnectionString(QStringLiteral("Data Source=") + env.dbPath());
    again.Open();
    Statement st(again, sql);
    QVERIFY(st.step());
    QCOMPARE(st.columnInt64(0), 1);
}

QTEST_GUILESS_MAIN(tst_ConnectionClose)
#include "tst_connectionclose.moc"
