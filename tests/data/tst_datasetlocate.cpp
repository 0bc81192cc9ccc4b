// Finding a row without walking to it: by its key, and by a value where the index finds
// what a walk from the first row would.
#include "common/TestProgram.h"
#include "data/Datamodule.h"

#include <QtTest>

namespace {

const QString kName = QStringLiteral("单位名称");

struct Place
{
    int recNo;
    bool bof;
    bool eof;
    bool operator==(const Place &o) const { return recNo == o.recNo && bof == o.bof && eof == o.eof; }
};

char *toString(const Place &p)
{
    return qstrdup(qPrintable(QStringLiteral("row %1 bof %2 eof %3").arg(p.recNo).arg(p.bof).arg(p.eof)));
}

Place placeOf(Dataset *t) { return {t->RecNo(), t->Bof(), t->Eof()}; }

// The walk that the opening of a unit once did, as the reference.
Place walk(Dataset *t, const QString &value)
{
    const Field f = t->FieldByName(kName);
    t->First();
    while (f.AsString() != value && !t->Eof())
        t->Next();
    return placeOf(t);
}

void seed(SqlFile &f)
{
    for (const char *n : {"乙", "甲", "丙", "甲", "", "丁"})
        f.addUnit(QString::fromUtf8(n));
    f.exec("INSERT INTO 单位信息 (地址) VALUES ('无名')"); // a NULL name
    f.addUnit(QStringLiteral("Abc"));
}

} // namespace

class tst_DatasetLocate : public QObject
{
    Q_OBJECT
private slots:
    void firstMatchStopsWhereTheWalkStops_data();
    void firstMatchStopsWhereTheWalkStops();
    void firstMatchOnEmptyTable();
    void firstMatchSeesRowsWrittenSinceOpening();
    void moveToKey();
};

void tst_DatasetLocate::firstMatchStopsWhereTheWalkStops_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("value");
    const QString none;
    QTest::newRow("first row") << none << "乙";
    QTest::newRow("two of one name: the first") << none << "甲";
    QTest::newRow("later row") << none << "丁";
    QTest::newRow("no such name: the last row") << none << "戊";
    QTest::newRow("empty text: the first empty or NULL") << none << "";
    QTest::newRow("letter case counts") << none << "abc";
    QTest::newRow("exact case") << none << "Abc";
    QTest::newRow("filtered: walks the presented rows") << "单位名称 = '甲' or 单位名称 = '丁'" << "丁";
    QTest::newRow("filtered, not presented") << "单位名称 = '甲'" << "乙";
}

void tst_DatasetLocate::firstMatchStopsWhereTheWalkStops()
{
    QFETCH(QString, filter);
    QFETCH(QString, value);
    TestProgram fx;
    QVERIFY(fx.startData(seed));
    Dataset *t = fx.dm->Tab2;
    t->SetFilter(filter);
    t->SetFiltered(!filter.isEmpty());
    t->Open();
    const Place walked = walk(t, value);
    const QString walkedAddress = t->FieldByName(QStringLiteral("地址")).AsString();
    t->Last();
    t->MoveToFirstMatch(kName, value);
    QCOMPARE(placeOf(t), walked);
    QCOMPARE(t->FieldByName(QStringLiteral("地址")).AsString(), walkedAddress);
}

void tst_DatasetLocate::firstMatchOnEmptyTable()
{
    TestProgram fx;
    QVERIFY(fx.startData());
    Dataset *t = fx.dm->Tab2;
    t->Open();
    for (const QString &value : {QStringLiteral("甲"), QString()}) {
        t->MoveToFirstMatch(kName, value);
        QCOMPARE(placeOf(t), (Place{-1, true, true}));
    }
}

// Rows appended and renamed through the dataset are in the file at once; the look-up finds
// them where the walk would.
void tst_DatasetLocate::firstMatchSeesRowsWrittenSinceOpening()
{
    TestProgram fx;
    QVERIFY(fx.startData(seed));
    Dataset *t = fx.dm->Tab2;
    t->Open();
    t->Append();
    t->FieldByName(kName).SetAsString(QStringLiteral("新"));
    t->Post();
    t->First();
    t->FieldByName(kName).SetAsString(QStringLiteral("甲")); // the first row is now a 甲 too
    t->Post();
    for (const QString &value : {QStringLiteral("新"), QStringLiteral("甲"), QStringLiteral("乙")}) {
        const Place walked = walk(t, value);
        t->Last();
        t->MoveToFirstMatch(kName, value);
        QCOMPARE(placeOf(t), walked);
    }
    // A pending new row is settled first, as the walk's First settles it.
    t->Append();
    t->FieldByName(kName).SetAsString(QStringLiteral("未存"));
    t->MoveToFirstMatch(kName, QStringLiteral("丙"));
    QCOMPARE(t->FieldByName(kName).AsString(), QStringLiteral("丙"));
    QCOMPARE(t->RecordCount(), 10); // the pending row was written by the move
}

void tst_DatasetLocate::moveToKey()
{
    TestProgram fx;
    QVERIFY(fx.startData(seed));
    SqlFile &f = fx.db();
    const QString thirdKey = f.value("SELECT ID FROM 单位信息 ORDER BY ID LIMIT 1 OFFSET 3");
    Dataset *t = fx.dm->Tab2;
    t->Open();
    QVERIFY(t->MoveToKey(thirdKey.toLongLong()));
    QCOMPARE(placeOf(t), (Place{3, false, false}));
    QCOMPARE(QString::number(*t->CurrentKey()), thirdKey);
    // Not presented (filtered out, or no such key): no move.
    QVERIFY(!t->MoveToKey(99999));
    QCOMPARE(t->RecNo(), 3);
    t->SetFilter(QStringLiteral("单位名称 = '丙' or 单位名称 = '丁'"));
    t->SetFiltered(true);
    QVERIFY(!t->MoveToKey(thirdKey.toLongLong()));
    const QString dingKey = f.value("SELECT ID FROM 单位信息 WHERE 单位名称 = '丁'");
    QVERIFY(t->MoveToKey(dingKey.toLongLong()));
    QCOMPARE(t->RecNo(), 1);
    QCOMPARE(t->FieldByName(kName).AsString(), QStringLiteral("丁"));
}

QTEST_MAIN(tst_DatasetLocate)
#include "tst_datasetlocate.moc"
