// A whole table of a million rows, known by key and read in blocks: position, count, append,
// delete and filter where a block cache could go wrong (a block's edge, a row deleted from a
// cached block, a filter changed while positioned). The file is the truth every check asks.
#include "common/TestProgram.h"
#include "data/Datamodule.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int kRows = 1000000;
const QString kName = QStringLiteral("单位名称");

} // namespace

class tst_DatasetBlocks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void positionAndCount_data();
    void positionAndCount();
    void movingAcrossBlockEdges();
    void farRowsAndBackAgain();
    void storedValuesOfRowsNotReadYet();
    void deleteInACachedBlock_data();
    void deleteInACachedBlock();
    void appendAtTheEnd();
    void filterChangedWhilePositioned();
    void detailReadAheadWhileWalking();
    void readColumnsHint();
    void walkSeesWhatWasWrittenMeanwhile_data();
    void walkSeesWhatWasWrittenMeanwhile();
    void cleanupTestCase() { m_fx.reset(); }

private:
    // The name of the unit at `offset` in key order, as the file has it.
    QString nameAt(int offset) const
    {
        return m_file->value(QStringLiteral("SELECT 单位名称 FROM 单位信息 ORDER BY ID LIMIT 1 OFFSET %1").arg(offset));
    }
    int rowsInFile() const { return m_file->value("SELECT count(*) FROM 单位信息").toInt(); }
    QString current() const { return m_fx->dm->Tab1->FieldByName(kName).AsString(); }
    // Every presented row in [from, to) shows what the file has there.
    void checkRows(int from, int to)
    {
        Dataset *t = m_fx->dm->Tab1;
        const int col = t->FieldIndex(kName);
        for (int i = from; i < to; ++i)
            QCOMPARE(t->DisplayValue(i, col), nameAt(i));
    }

    std::unique_ptr<TestProgram> m_fx;
    std::unique_ptr<SqlFile> m_file;
};

void tst_DatasetBlocks::initTestCase()
{
    m_fx = std::make_unique<TestProgram>();
    QVERIFY(m_fx->startData([](SqlFile &f) {
        f.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                              "INSERT INTO 单位信息 (单位名称, 地址) SELECT '单位' || i, '地址' || i FROM n")
                   .arg(kRows));
        // Keys with gaps, as deletions leave them.
        f.exec("DELETE FROM 单位信息 WHERE ID % 1000 = 0");
    }));
    m_file = std::make_unique<SqlFile>(m_fx->env.dbPath());
    QCOMPARE(m_fx->dm->Tab1->RecordCount(), kRows - kRows / 1000);
}

void tst_DatasetBlocks::positionAndCount_data()
{
    QTest::addColumn<int>("row");
    for (int row : {0, 255, 256, 257, 511, 512, 998, 999, 500000, kRows - kRows / 1000 - 1})
        QTest::addRow("row %d", row) << row;
}

void tst_DatasetBlocks::positionAndCount()
{
    QFETCH(int, row);
    Dataset *t = m_fx->dm->Tab1;
    t->MoveTo(row);
    QCOMPARE(t->RecNo(), row);
    QCOMPARE(current(), nameAt(row));
    QCOMPARE(QString::number(*t->CurrentKey()),
             m_file->value(QStringLiteral("SELECT ID FROM 单位信息 ORDER BY ID LIMIT 1 OFFSET %1").arg(row)));
    QCOMPARE(t->RecordCount(), rowsInFile());
}

void tst_DatasetBlocks::movingAcrossBlockEdges()
{
    Dataset *t = m_fx->dm->Tab1;
    t->MoveTo(254);
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        t->Next();
        seen << current();
    }
    QCOMPARE(seen, (QStringList{nameAt(255), nameAt(256), nameAt(257), nameAt(258)}));
    for (int i = 0; i < 4; ++i)
        t->Prior();
    QCOMPARE(t->RecNo(), 254);
    QCOMPARE(current(), nameAt(254));
    QVERIFY(!t->Bof() && !t->Eof());
    t->Last();
    QVERIFY(t->Eof());
    t->Next();
    QVERIFY(t->Eof());
    QCOMPARE(current(), nameAt(t->RecordCount() - 1));
}

// More blocks than the cache holds are read; the first is read again when it is needed.
void tst_DatasetBlocks::farRowsAndBackAgain()
{
    Dataset *t = m_fx->dm->Tab1;
    const int col = t->FieldIndex(kName);
    QCOMPARE(t->DisplayValue(3, col), nameAt(3));
    for (int b = 1; b <= 200; ++b)
        QCOMPARE(t->DisplayValue(b * 4000 + 17, col), nameAt(b * 4000 + 17));
    checkRows(0, 8);
}

// The stored bytes of a row (what the import's name look-up reads) are fetched as its text
// is: rows not read yet, and rows whose block the cache has let go.
void tst_DatasetBlocks::storedValuesOfRowsNotReadYet()
{
    Dataset *t = m_fx->dm->Tab1;
    const int col = t->FieldIndex(kName);
    for (int b = 1; b <= 200; ++b)
        QCOMPARE(QString::fromUtf8(t->StoredValue(b * 4000 + 29, col)), nameAt(b * 4000 + 29));
    QCOMPARE(QString::fromUtf8(t->StoredValue(1, col)), nameAt(1));
}

void tst_DatasetBlocks::deleteInACachedBlock_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("inside a block") << 300;
    QTest::newRow("last of a block") << 511;
    QTest::newRow("first of a block") << 768;
}

void tst_DatasetBlocks::deleteInACachedBlock()
{
    QFETCH(int, row);
    Dataset *t = m_fx->dm->Tab1;
    const int before = t->RecordCount();
    checkRows(row - 3, row + 3); // its block and the next are cached
    t->MoveTo(row);
    const QString gone = current();
    t->Delete();
    QCOMPARE(m_file->value(QStringLiteral("SELECT count(*) FROM 单位信息 WHERE 单位名称 = '%1'").arg(gone)),
             QStringLiteral("0"));
    QCOMPARE(t->RecordCount(), before - 1);
    QCOMPARE(t->RecordCount(), rowsInFile());
    QCOMPARE(t->RecNo(), row);
    QCOMPARE(current(), nameAt(row));
    // The rows after it moved up one, across the block's edge too.
    checkRows(row - 3, row + 300);
}

void tst_DatasetBlocks::appendAtTheEnd()
{
    Dataset *t = m_fx->dm->Tab1;
    t->MoveTo(1000);
    t->Append();
    QCOMPARE(t->RecNo(), t->RecordCount() - 1);
    t->FieldByName(kName).SetAsString(QStringLiteral("新单位"));
    t->Post();
    QCOMPARE(t->RecordCount(), rowsInFile());
    QCOMPARE(nameAt(t->RecordCount() - 1), QStringLiteral("新单位"));
    QCOMPARE(current(), QStringLiteral("新单位"));
    t->Prior();
    QCOMPARE(current(), nameAt(t->RecordCount() - 2));
    t->Refresh();
    t->Last();
    QCOMPARE(current(), QStringLiteral("新单位"));
    QCOMPARE(t->RecordCount(), rowsInFile());
}

void tst_DatasetBlocks::filterChangedWhilePositioned()
{
    Dataset *t = m_fx->dm->Tab1;
    const int all = t->RecordCount();
    t->MoveTo(600000);
    t->SetFilter(QStringLiteral("单位名称 like '单位99%9' or 地址 = '地址257'"));
    t->SetFiltered(true);
    const QString expected = m_file->value(
        "SELECT count(*) FROM 单位信息 WHERE 单位名称 LIKE '单位99%9' OR 地址 = '地址257'");
    QCOMPARE(QString::number(t->RecordCount()), expected);
    QCOMPARE(t->RecNo(), 0);
    QVERIFY(t->Bof());
    QCOMPARE(current(), QStringLiteral("单位257"));
    t->MoveTo(40);
    QCOMPARE(current(), m_file->value("SELECT 单位名称 FROM 单位信息 WHERE 单位名称 LIKE '单位99%9' OR 地址 = '地址257' "
                                      "ORDER BY ID LIMIT 1 OFFSET 40"));
    // Changed while positioned: the new filter from its first row.
    t->SetFilter(QStringLiteral("单位名称 = '单位500001'"));
    QCOMPARE(t->RecordCount(), 1);
    QCOMPARE(t->RecNo(), 0);
    QCOMPARE(current(), QStringLiteral("单位500001"));
    t->SetFiltered(false);
    QCOMPARE(t->RecordCount(), all);
}

// A detail walked forward with its master reads a block of masters' rows at once; what it
// presents is what the file has for each master, in the same order, also after a write.
void tst_DatasetBlocks::detailReadAheadWhileWalking()
{
    TestProgram fx;
    QVERIFY(fx.startData([](SqlFile &f) {
        f.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
               "INSERT INTO 单位信息 (单位名称) SELECT '单位' || i FROM n");
        // 0 to 3 sales a unit, entered out of unit order.
        f.exec("WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < 3) "
               "INSERT INTO 销售记录 (单位ID, 产品) SELECT u.ID, '产品' || u.ID || '-' || k.j FROM 单位信息 u, k "
               "WHERE k.j <= u.ID % 4 ORDER BY k.j DESC, u.ID DESC");
    }));
    SqlFile file(fx.env.dbPath());
    Dataset *units = fx.dm->Tab2;
    Dataset *sales = fx.dm->Tab4;
    units->Open();
    sales->Open();
    const auto salesInFile = [&](const QString &unitId) {
        QStringList out;
        for (const QStringList &r : file.rows(QStringLiteral("SELECT 产品 FROM 销售记录 WHERE 单位ID = %1 ORDER BY ID").arg(unitId)))
            out << r.at(0);
        return out;
    };
    const auto presented = [&]() {
        QStringList out;
        for (sales->First(); !sales->Eof(); sales->Next())
            out << sales->FieldByName(QStringLiteral("产品")).AsString();
        return out;
    };
    for (units->First(); !units->Eof(); units->Next()) {
        const QString id = units->FieldByName(QStringLiteral("ID")).AsString();
        QCOMPARE(presented(), salesInFile(id));
        if (id == QStringLiteral("300")) {
            // A row written through the detail is seen when the walk comes back past it.
            sales->Append();
            sales->FieldByName(QStringLiteral("产品")).SetAsString(QStringLiteral("新产品"));
            sales->Post();
            file.exec("UPDATE 销售记录 SET 单位ID = 301 WHERE 产品 = '新产品'");
        }
    }
    QCOMPARE(salesInFile(QStringLiteral("301")).size(), 2);
}

// A walk that reads only some columns fetches only those; any other column of such a row is
// fetched when read, during the walk and after it.
void tst_DatasetBlocks::readColumnsHint()
{
    Dataset *t = m_fx->dm->Tab1;
    t->Refresh(); // nothing cached
    const int name = t->FieldIndex(kName);
    const int address = t->FieldIndex(QStringLiteral("地址"));
    const auto addressAt = [&](int offset) {
        return m_file->value(QStringLiteral("SELECT 地址 FROM 单位信息 ORDER BY ID LIMIT 1 OFFSET %1").arg(offset));
    };
    t->SetReadColumns({name});
    for (int i = 700000; i < 700600; i += 7)
        QCOMPARE(t->DisplayValue(i, name), nameAt(i));
    QCOMPARE(t->DisplayValue(700300, address), addressAt(700300));
    QCOMPARE(t->DisplayValue(700301, name), nameAt(700301));
    t->SetReadColumns({});
    QCOMPARE(t->DisplayValue(700500, address), addressAt(700500));
    t->MoveTo(700555);
    QCOMPARE(t->FieldByName(QStringLiteral("地址")).AsString(), addressAt(700555));
    QVERIFY(!t->FieldByName(QStringLiteral("地址")).IsNull());
}

void tst_DatasetBlocks::walkSeesWhatWasWrittenMeanwhile_data()
{
    QTest::addColumn<int>("ahead"); // rows past the walk's block edge
    QTest::newRow("the next block's first row") << 0;
    QTest::newRow("inside the next block") << 77;
    QTest::newRow("two blocks on") << 256 + 3;
    QTest::newRow("eight blocks on") << 7 * 256 + 3;
    QTest::newRow("ten blocks on") << 9 * 256 + 200;
}

// A report's walk reads its next blocks ahead: a row written meanwhile through the program
// (another dataset on the same table) is read as written, not as it was.
void tst_DatasetBlocks::walkSeesWhatWasWrittenMeanwhile()
{
    QFETCH(int, ahead);
    Dataset *t = m_fx->dm->Tab1;
    Dataset *other = m_fx->dm->Tab2;
    t->Refresh();
    const int name = t->FieldIndex(kName);
    t->SetReadColumns({name});
    const auto stop = qScopeGuard([t] { t->SetReadColumns({}); });
    const int at = 300000;
    const int changed = (at / 256 + 1) * 256 + ahead;
    const QString before = nameAt(changed);
    for (int i = at - 5; i <= at; ++i)
        QCOMPARE(t->DisplayValue(i, name), nameAt(i));
    const qint64 key = m_file->value(QStringLiteral("SELECT ID FROM 单位信息 ORDER BY ID LIMIT 1 OFFSET %1").arg(changed)).toLongLong();
    other->Open();
    QVERIFY(other->MoveToKey(key));
    other->FieldByName(kName).SetAsString(QStringLiteral("写过的名字"));
    other->Post();
    for (int i = at + 1; i <= changed; ++i)
        QCOMPARE(t->DisplayValue(i, name), nameAt(i));
    QCOMPARE(t->DisplayValue(changed, name), QStringLiteral("写过的名字"));
    other->FieldByName(kName).SetAsString(before);
    other->Post();
    other->Close();
}

QTEST_MAIN(tst_DatasetBlocks)
#include "tst_datasetblocks.moc"
