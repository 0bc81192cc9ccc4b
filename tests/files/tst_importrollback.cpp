// An import that the disk cuts off is undone, and the user is told so only once it is: while
// the message is up the live file holds its old bytes and no journal lies beside it.

#include "common/FileBytes.h"
#include "common/FullDisk.h"
#include "common/TestProgram.h"

#include "data/Datamodule.h"
#include "files/CsvImport.h"
#include "files/FileCommands.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

using FileBytes::bytesOf;
using FileBytes::put;

// More than the engine's page cache holds, so pages reach the file before the commit.
constexpr int kUnits = 3000;
constexpr qint64 kRoom = 256 * 1024;

} // namespace

class tst_ImportRollback : public QObject
{
    Q_OBJECT

private slots:
    void toldAfterTheRollback_data();
    void toldAfterTheRollback();
};

void tst_ImportRollback::toldAfterTheRollback_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<int>("kind");
    QTest::newRow("数据导入, full tmpfs") << false << int(FullDisk::Kind::Tmpfs);
    QTest::newRow("数据导入, size limit") << false << int(FullDisk::Kind::SizeLimit);
    QTest::newRow("CSV import, full tmpfs") << true << int(FullDisk::Kind::Tmpfs);
    QTest::newRow("CSV import, size limit") << true << int(FullDisk::Kind::SizeLimit);
}

void tst_ImportRollback::toldAfterTheRollback()
{
    QFETCH(bool, csv);
    QFETCH(int, kind);
    TestProgram p;
    const QString live = p.env.dbPath();
    const QString journal = live + QStringLiteral("-journal");
    {
        SqlFile db(live);
        for (int i = 0; i < 30; ++i)
            db.addUnit(QStringLiteral("原有单位%1").arg(i));
    }
    const QByteArray before = bytesOf(live);
    // The live file's folder on a disk of its own.
    QVERIFY(QFile::remove(live));
    FullDisk disk(FullDisk::Kind(kind), QFileInfo(live).absolutePath());
    put(live, before);

    const QString bulky = QString(400, QChar(0x8def));
    const QString file = p.env.makeDatabase(QStringLiteral("import.ctm"));
    QByteArray csvText = "单位名称,地址\r\n";
    {
        SqlFile db(file);
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "INSERT INTO 单位信息 (单位名称, 地址) SELECT '新单位' || i, '%2' FROM n")
                    .arg(kUnits)
                    .arg(bulky));
        for (int i = 1; i <= kUnits; ++i)
            csvText += QStringLiteral("新单位%1,%2\r\n").arg(i).arg(bulky).toUtf8();
    }
    QVERIFY(p.startData());
    // The file is read before the disk fills: its scratch database is in the temporary folder.
    CsvImport::Plan plan;
    if (csv) {
        QBuffer csvFile(&csvText);
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        plan = CsvImport::plan(csvFile, CsvImport::namesIn(*p.dm->ADOCn));
    }
    disk.fill(disk.kind() == FullDisk::Kind::Tmpfs ? kRoom : before.size() + kRoom);

    if (csv) {
        QCOMPARE(plan.error, QString());
        QCOMPARE(plan.toAdd(), kUnits);
        // The caller tells its message as soon as this throws.
        QVERIFY_THROWS_EXCEPTION(DataError, CsvImport::apply(plan, *p.dm->ADOCn));
        QVERIFY2(!QFile::exists(journal), "the journal is still there");
        QVERIFY(bytesOf(live) == before);
    } else {
        bool journalThere = true;
        bool sameBytes = false;
        p.shell.onMessage = [&](const ScriptedShell::Message &) {
            journalThere = QFile::exists(journal);
            sameBytes = bytesOf(live) == before;
        };
        p.shell.fileAnswers << file;
        p.shell.messageAnswers << QMessageBox::Ok;
        FileCommands::importData(p.OpenDlg);
        QCOMPARE(p.shell.messages.size(), 1);
        QVERIFY2(p.shell.messages.constFirst().text.endsWith(QStringLiteral("本次导入的数据已全部撤销。")),
                 qPrintable(p.shell.messages.constFirst().text));
        QVERIFY2(!journalThere, "the journal was still there while the message was up");
        QVERIFY2(sameBytes, "the live file had not its old bytes while the message was up");
    }
    QVERIFY(!p.dm->ADOCn->InTransaction());
    disk.empty();
    QVERIFY(bytesOf(live) == before);
    QCOMPARE(p.db().count(QStringLiteral("单位信息")), 30);
}

QTEST_MAIN(tst_ImportRollback)
#include "tst_importrollback.moc"
