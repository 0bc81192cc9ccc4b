// A copy of an open database made a few pages at a time while the program goes on using it.

#include "common/FaultyDisk.h"
#include "common/ManyUnits.h"
#include "common/TestEnv.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/OnlineCopy.h"
#include "platform/db/PageCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <memory>
#include <optional>

namespace {

using ManyUnits::fill;

using ManyUnits::unitsIn;

std::unique_ptr<Connection> openOn(const QString &path)
{
    auto cn = std::make_unique<Connection>();
    cn->SetConnectionString(QStringLiteral("Data Source=") + path);
    cn->Open();
    return cn;
}

// One step that copied or was refused, past the moments the disk has not caught up.
OnlineCopy::Step stepOnce(OnlineCopy &copy, int pages)
{
    OnlineCopy::Step result;
    while ((result = copy.step(pages)) == OnlineCopy::Step::Behind)
        QThread::msleep(1);
    return result;
}

// Steps to the end; how often the file was busy.
int stepToTheEnd(OnlineCopy &copy)
{
    int busy = 0;
    for (;;) {
        switch (copy.step(64)) {
        case OnlineCopy::Step::Done: return busy;
        case OnlineCopy::Step::Busy: ++busy; break;
        case OnlineCopy::Step::SourceClosed: return -1;
        case OnlineCopy::Step::More:
        case OnlineCopy::Step::Behind: break;
        }
    }
}

} // namespace

class tst_OnlineCopy : public QObject
{
    Q_OBJECT

private slots:
    // Whatever happens to the file half-way, the copy is the database as it stands at the end.
    void theCopyIsTheFileAtTheEnd_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << QStringLiteral("nothing");
        QTest::newRow("the connection writes") << QStringLiteral("own");
        QTest::newRow("another program writes") << QStringLiteral("other");
        QTest::newRow("the connection's transaction is open") << QStringLiteral("open");
    }
    void theCopyIsTheFileAtTheEnd()
    {
        QFETCH(QString, meanwhile);
        TestEnv env;
        {
            SqlFile db(env.dbPath());
            fill(db, 2000);
        }
        auto cn = openOn(env.dbPath());
        const QString target = env.dir() + QStringLiteral("/copy.dat");
        OnlineCopy copy(*cn, target);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(stepOnce(copy, 8), OnlineCopy::Step::More);
        QVERIFY(copy.remaining() > 0);
        QCOMPARE(copy.pageCount() - copy.remaining(), 32);

        // A change to pages already copied (the first, the table's first leaves) and to later ones.
        const char *change = "UPDATE 单位信息 SET 单位名称 = 单位名称 || '（改）' WHERE ID IN (1, 2, 1999)";
        if (meanwhile == QLatin1String("own")) {
            cn->exec(change);
        } else if (meanwhile == QLatin1String("other")) {
            SqlFile other(env.dbPath());
            other.exec(QString::fromUtf8(change));
        } else if (meanwhile == QLatin1String("open")) {
            cn->BeginTrans();
            cn->exec(change);
            QCOMPARE(stepOnce(copy, 8), OnlineCopy::Step::Busy);
            cn->CommitTrans();
        }
        QCOMPARE(stepToTheEnd(copy), 0);
        copy.close();

        QCOMPARE(unitsIn(target), unitsIn(env.dbPath()));
        if (meanwhile != QLatin1String("nothing"))
            QVERIFY(unitsIn(target).at(1).at(1).endsWith(QStringLiteral("（改）")));
        const std::atomic<bool> stop{false};
        const PageCheck::Result check = PageCheck::run(target, stop);
        QVERIFY(check.finished);
        QCOMPARE(check.problem, QString());
    }

    // The connection closes half-way (the file is replaced, the program ends): the copy is given
    // up and nothing of it is left.
    void theConnectionClosesHalfWay()
    {
        TestEnv env;
        {
            SqlFile db(env.dbPath());
            fill(db, 2000);
        }
        auto cn = openOn(env.dbPath());
        const QString target = env.dir() + QStringLiteral("/copy.dat");
        OnlineCopy copy(*cn, target);
        QCOMPARE(stepOnce(copy, 8), OnlineCopy::Step::More);
        QVERIFY(QFileInfo::exists(target));
        cn->Close();
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(copy.step(8), OnlineCopy::Step::SourceClosed);
    }

    // The copy's disk fills up: the failure says so, the copy goes, the live file is untouched.
    void theCopysDiskIsFull()
    {
        TestEnv env;
        {
            SqlFile db(env.dbPath());
            fill(db, 2000);
        }
        QFile live(env.dbPath());
        QVERIFY(live.open(QIODevice::ReadOnly));
        const QByteArray before = live.readAll();
        const QString target = env.dir() + QStringLiteral("/copy.dat");
        FaultyDisk disk(target, FaultyDisk::Op::Write, SQLITE_FULL);
        auto cn = openOn(env.dbPath());
        std::optional<DataError> failure;
        {
            OnlineCopy copy(*cn, target);
            disk.arm();
            try {
                stepToTheEnd(copy);
                copy.close();
            } catch (const DataError &e) {
                failure = e;
            }
        }
        disk.disarm();
        QVERIFY(failure.has_value());
        QCOMPARE(failure->kind(), DataError::Kind::Full);
        QVERIFY(disk.failures() > 0);
        live.seek(0);
        QCOMPARE(live.readAll(), before);
    }

    void aCheckToldToStopStops()
    {
        TestEnv env;
        const std::atomic<bool> stop{true};
        QVERIFY(!PageCheck::run(env.dbPath(), stop).finished);
        const std::atomic<bool> go{false};
        const PageCheck::Result r = PageCheck::run(env.dbPath(), go);
        QVERIFY(r.finished);
        QCOMPARE(r.problem, QString());
    }
};

QTEST_MAIN(tst_OnlineCopy)
#include "tst_onlinecopy.moc"
