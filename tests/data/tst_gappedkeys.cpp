// A unit table whose keys have gaps (units deleted over time): on a file the list opens with
// its count and its first and last keys, and the keys between them are read on a thread of
// their own. Whatever is asked meanwhile (the first page, the end, a unit by key or name, the
// detail table, a write of the program or of another one, closing), the list presents exactly
// the keys of the moment it counted, in order, and nothing of the read outlives the list. The
// same runs on the server, where every read is fresh and nothing is read apart.
#include "common/TestProgram.h"
#include "common/UnitNames.h"
#include "data/Datamodule.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/KeyListRead.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

const QString kName = QStringLiteral("单位名称");
// More units than the first and last keys read at once hold, every seventh gone again.
constexpr int kMade = 6000;

void fillWithGaps(SqlFile &f)
{
    f.exec(QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < %1) "
                          "INSERT INTO 单位信息 (单位名称) SELECT '单位' || n FROM s")
               .arg(kMade));
    f.exec(QStringLiteral("DELETE FROM 单位信息 WHERE ID % 7 = 0"));
}

std::vector<qint64> keysInFile(SqlFile &f)
{
    std::vector<qint64> out;
    for (const QStringList &row : f.rows(QStringLiteral("SELECT ID FROM 单位信息 ORDER BY ID")))
        out.push_back(row.value(0).toLongLong());
    return out;
}

// The keys a dataset presents, in order (moving over them reads no values).
std::vector<qint64> keysOf(Dataset *t)
{
    std::vector<qint64> out;
    for (int i = 0; i < t->RecordCount(); ++i) {
        t->MoveTo(i);
        out.push_back(t->CurrentKey().value_or(-1));
    }
    return out;
}

QString nameOf(qint64 key)
{
    return QStringLiteral("单位%1").arg(key);
}

// The read still going on (file), or never begun (server).
int readsExpected(const TestProgram &fx, bool stillReading)
{
    return !fx.onServer() && stillReading ? 1 : 0;
}

} // namespace

class tst_GappedKeys : public QObject
{
    Q_OBJECT
private slots:
    void init() { KeyListRead::holdForTests(true); }
    void cleanup()
    {
        KeyListRead::holdForTests(false);
        QCOMPARE(KeyListRead::running(), 0);
    }
    void askedWhileTheKeysAreRead_data();
    void askedWhileTheKeysAreRead();
    void aWriteWhileTheKeysAreRead_data();
    void aWriteWhileTheKeysAreRead();
    void endedWhileTheKeysAreRead_data();
    void endedWhileTheKeysAreRead();
};

// Asked before the keys between the first and the last are read: what stands among the keys
// known is answered without them, anything else waits for them; either way exactly.
void tst_GappedKeys::askedWhileTheKeysAreRead_data()
{
    QTest::addColumn<QString>("ask");
    QTest::addColumn<bool>("waits"); // needs the keys between the first and the last
    QTest::newRow("the first page") << "first page" << false;
    QTest::newRow("Ctrl+End") << "last" << false;
    QTest::newRow("a unit near the end by its key") << "key near end" << false;
    QTest::newRow("a unit near the end by its name") << "name near end" << false;
    QTest::newRow("a key deleted near the end") << "gone near end" << false;
    QTest::newRow("the detail table on a unit near the end") << "detail" << false;
    QTest::newRow("a row in the middle") << "middle row" << true;
    QTest::newRow("a unit in the middle by its key") << "key in middle" << true;
    QTest::newRow("a key deleted in the middle") << "gone in middle" << true;
    QTest::newRow("every row in turn") << "walk" << true;
}

void tst_GappedKeys::askedWhileTheKeysAreRead()
{
    QFETCH(QString, ask);
    QFETCH(bool, waits);
    TestProgram fx;
    QVERIFY(fx.startData(fillWithGaps));
    Dataset *tab1 = fx.dm->Tab1;
    const std::vector<qint64> keys = keysInFile(fx.db());
    const int n = int(keys.size());
    QCOMPARE(n, kMade - kMade / 7);
    // The count comes at once.
    QCOMPARE(tab1->RecordCount(), n);
    QCOMPARE(KeyListRead::running(), readsExpected(fx, true));

    const int col = tab1->FieldIndex(kName);
    if (ask == QLatin1String("first page")) {
        for (int i = 0; i < 30; ++i)
            QCOMPARE(tab1->DisplayValue(i, col), nameOf(keys[size_t(i)]));
    } else if (ask == QLatin1String("last")) {
        tab1->Last();
        QCOMPARE(tab1->RecNo(), n - 1);
        QCOMPARE(tab1->FieldByName(kName).AsString(), nameOf(keys.back()));
        QVERIFY(tab1->Eof());
        tab1->Prior();
        QCOMPARE(tab1->FieldByName(kName).AsString(), nameOf(keys[size_t(n - 2)]));
    } else if (ask == QLatin1String("key near end") || ask == QLatin1String("key in middle")) {
        const int at = ask == QLatin1String("key near end") ? n - 5 : n / 2;
        QVERIFY(tab1->MoveToKey(keys[size_t(at)]));
        QCOMPARE(tab1->RecNo(), at);
        QCOMPARE(tab1->FieldByName(kName).AsString(), nameOf(keys[size_t(at)]));
    } else if (ask == QLatin1String("name near end")) {
        tab1->MoveToFirstMatch(kName, nameOf(keys[size_t(n - 3)]));
        QCOMPARE(tab1->RecNo(), n - 3);
        QCOMPARE(*tab1->CurrentKey(), keys[size_t(n - 3)]);
    } else if (ask == QLatin1String("gone near end") || ask == QLatin1String("gone in middle")) {
        const qint64 gone = ask == QLatin1String("gone near end") ? (kMade / 7) * 7 : (kMade / 14) * 7;
        QVERIFY(!tab1->MoveToKey(gone));
        QCOMPARE(tab1->RecNo(), 0);
    } else if (ask == QLatin1String("detail")) {
        Dataset *tab2 = fx.dm->Tab2;
        tab2->Open();
        QCOMPARE(tab2->RecordCount(), n);
        QCOMPARE(tab2->SharesKeysWith(*tab1), !fx.onServer());
        tab2->MoveToFirstMatch(kName, nameOf(keys[size_t(n - 2)]));
        QCOMPARE(*tab2->CurrentKey(), keys[size_t(n - 2)]);
        QCOMPARE(KeyListRead::running(), readsExpected(fx, true));
        QCOMPARE(keysOf(tab2), keys);
        tab2->Close();
    } else if (ask == QLatin1String("middle row")) {
        tab1->MoveTo(n / 2);
        QCOMPARE(tab1->FieldByName(kName).AsString(), nameOf(keys[size_t(n / 2)]));
    } else {
        tab1->First();
        std::vector<qint64> walked;
        while (!tab1->Eof()) {
            walked.push_back(*tab1->CurrentKey());
            tab1->Next();
        }
        QCOMPARE(walked, keys);
    }
    if (ask != QLatin1String("detail"))
        QCOMPARE(KeyListRead::running(), readsExpected(fx, !waits));
    // Then every key and every row's values, in order.
    QCOMPARE(keysOf(tab1), keys);
    QCOMPARE(KeyListRead::running(), 0);
    QCOMPARE(namesOf(tab1), namesInFile(fx.db()));
    QCOMPARE(tab1->RecordCount(), n);
}

// A write while the keys are read: the program's own waits for the read (it would find the file
// held) and lands after it; another program's lands after it too. The list presents the keys of
// the moment it counted until it is read anew, then the file as it is.
void tst_GappedKeys::aWriteWhileTheKeysAreRead_data()
{
    QTest::addColumn<QString>("write");
    QTest::newRow("a statement of the program deletes a unit in the middle") << "statement";
    // The action has no lock wait left: the write must not have to meet the read's lock.
    QTest::newRow("a statement of the program, with no lock wait left") << "statement, no wait";
    QTest::newRow("the list adds a unit") << "list adds";
    QTest::newRow("the list deletes its last unit") << "list deletes last";
    QTest::newRow("the dialog's table deletes a unit, rolled back") << "dialog deletes";
    QTest::newRow("the dialog's table renames a unit, committed") << "dialog renames";
    QTest::newRow("another program deletes a unit in the middle") << "other";
}

void tst_GappedKeys::aWriteWhileTheKeysAreRead()
{
    QFETCH(QString, write);
    TestProgram fx;
    QVERIFY(fx.startData(fillWithGaps));
    Dataset *tab1 = fx.dm->Tab1;
    Dataset *tab2 = fx.dm->Tab2;
    const std::vector<qint64> counted = keysInFile(fx.db());
    const int n = int(counted.size());
    QCOMPARE(tab1->RecordCount(), n);
    QCOMPARE(KeyListRead::running(), readsExpected(fx, true));
    const qint64 middle = counted[size_t(n / 2)];
    const qint64 nearEnd = counted[size_t(n - 4)];

    std::vector<qint64> presented = counted; // what the list presents before it is read anew
    if (write.startsWith(QLatin1String("statement"))) {
        if (write.endsWith(QLatin1String("no wait")))
            fx.dm->ADOCn->SetLockWait(0);
        fx.dm->adoCMD->SetCommandText(QStringLiteral("delete from 单位信息 where ID = %1").arg(middle));
        fx.dm->adoCMD->Execute();
        QCOMPARE(fx.db().value(QStringLiteral("SELECT count(*) FROM 单位信息")).toInt(), n - 1);
    } else if (write == QLatin1String("list adds")) {
        tab1->Append();
        tab1->FieldByName(kName).SetAsString(QStringLiteral("新单位"));
        tab1->Post();
        presented.push_back(*tab1->CurrentKey());
        QVERIFY(presented.back() > counted.back());
    } else if (write == QLatin1String("list deletes last")) {
        tab1->Last();
        tab1->Delete();
        presented.pop_back();
    } else if (write == QLatin1String("dialog deletes") || write == QLatin1String("dialog renames")) {
        fx.dm->ADOCn->BeginTrans();
        tab2->Open();
        QVERIFY(tab2->MoveToKey(nearEnd));
        if (write == QLatin1String("dialog deletes")) {
            tab2->Delete();
            QCOMPARE(tab2->RecordCount(), n - 1);
        } else {
            tab2->Edit();
            tab2->FieldByName(kName).SetAsString(QStringLiteral("改名"));
            tab2->Post();
        }
        QCOMPARE(tab1->RecordCount(), n);
        QCOMPARE(keysOf(tab1), counted);
        if (write == QLatin1String("dialog deletes"))
            fx.dm->ADOCn->RollbackTrans();
        else
            fx.dm->ADOCn->CommitTrans();
        tab2->Close();
    } else {
        // Another program deletes a unit whose key is among those still being read; a file
        // held by the read makes it wait, as any program's write waits for a reader.
        std::atomic<bool> done{false};
        std::thread other([&] {
            std::unique_ptr<SqlFile> f = fx.onServer() ? std::make_unique<SqlFile>(SqlFile::Server{fx.server()})
                                                       : std::make_unique<SqlFile>(fx.env.dbPath());
            f->exec(QStringLiteral("DELETE FROM 单位信息 WHERE ID = %1").arg(middle));
            done = true;
        });
        // Time for it to land, were the file not held.
        static_cast<void>(QTest::qWaitFor([&] { return done.load(); }, 500));
        std::vector<qint64> got;
        QString last;
        QString failed;
        try {
            // Values not read yet, while that program's commit waits for the file.
            last = tab1->DisplayValue(n - 1, tab1->FieldIndex(kName));
            got = keysOf(tab1);
        } catch (const DataError &e) {
            failed = e.text();
        }
        other.join();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(last, nameOf(counted.back()));
        QCOMPARE(got, counted);
    }
    QCOMPARE(keysOf(tab1), presented);
    QCOMPARE(KeyListRead::running(), 0);
    tab1->Refresh();
    QCOMPARE(keysOf(tab1), keysInFile(fx.db()));
    QCOMPARE(namesOf(tab1), namesInFile(fx.db()));
    if (write == QLatin1String("dialog renames"))
        QVERIFY(namesInFile(fx.db()).contains(QStringLiteral("改名")));
    if (write == QLatin1String("dialog deletes"))
        QCOMPARE(keysInFile(fx.db()), counted);
}

// The list closed, the data module gone (the program quits) or its connection closed while
// the keys are read: the read ends with it, at once, and the file is free for any writer.
void tst_GappedKeys::endedWhileTheKeysAreRead_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("the list closed") << "close";
    QTest::newRow("the program quits") << "quit";
    QTest::newRow("the connection closed") << "connection";
    QTest::newRow("the list closed with the detail table open") << "close with detail";
}

void tst_GappedKeys::endedWhileTheKeysAreRead()
{
    QFETCH(QString, end);
    TestProgram fx;
    QVERIFY(fx.startData(fillWithGaps));
    const int n = kMade - kMade / 7;
    QCOMPARE(fx.dm->Tab1->RecordCount(), n);
    QCOMPARE(KeyListRead::running(), readsExpected(fx, true));
    if (end == QLatin1String("close")) {
        fx.dm->Tab1->Close();
    } else if (end == QLatin1String("quit")) {
        fx.dm.reset();
    } else if (end == QLatin1String("connection")) {
        fx.dm->ADOCn->Close();
        QVERIFY(!fx.dm->Tab1->Active());
    } else {
        fx.dm->Tab2->Open();
        fx.dm->Tab1->Close();
        // The detail table still holds the keys: the read goes on for it.
        QCOMPARE(KeyListRead::running(), readsExpected(fx, true));
        QCOMPARE(keysOf(fx.dm->Tab2), keysInFile(fx.db()));
        fx.dm->Tab2->Close();
    }
    QCOMPARE(KeyListRead::running(), 0);
    // Nothing holds the file any more: another program writes without waiting.
    if (!fx.onServer())
        fx.db().exec(QStringLiteral("PRAGMA busy_timeout = 0"));
    fx.db().exec(QStringLiteral("DELETE FROM 单位信息 WHERE ID = 1"));
    QCOMPARE(fx.db().count(QStringLiteral("单位信息")), n - 1);
}

QTEST_GUILESS_MAIN(tst_GappedKeys)
#include "tst_gappedkeys.moc"
