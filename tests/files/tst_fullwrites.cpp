// Every file the program writes for the user, on a full disk: the CSV and Excel exports, the
// backup, the export of the data file and the daily copy either reach the disk whole or leave
// the old file as it was, and the user reads one message that names the file and the reason.

#include "common/FileBytes.h"
#include "common/FullDisk.h"
#include "common/TestProgram.h"

#include "data/Datamodule.h"
#include "files/AutoBackup.h"
#include "files/FileCommands.h"
#include "files/SpreadsheetCommands.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using FileBytes::bytesOf;
using FileBytes::put;
using FileBytes::namesIn;


class tst_FullWrites : public QObject
{
    Q_OBJECT

private slots:
    void fullDisk_data();
    void fullDisk();
};

void tst_FullWrites::fullDisk_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("kind");
    const struct
    {
        const char *writer;
        const char *fileName;
    } writers[] = {
        {"csv", "单位列表.csv"},   {"xlsx", "单位列表.xlsx"},     {"backup", "备份.kdx"},
        {"export", "客户数据.ctm"}, {"daily", "kdx-2027-01-01.dat"},
    };
    for (const auto &w : writers) {
        QTest::addRow("%s, full tmpfs", w.writer) << QString::fromUtf8(w.writer) << QString::fromUtf8(w.fileName)
                                                  << int(FullDisk::Kind::Tmpfs);
        QTest::addRow("%s, size limit", w.writer) << QString::fromUtf8(w.writer) << QString::fromUtf8(w.fileName)
                                                  << int(FullDisk::Kind::SizeLimit);
    }
}

void tst_FullWrites::fullDisk()
{
    QFETCH(QString, writer);
    QFETCH(QString, fileName);
    QFETCH(int, kind);

    TestProgram p;
    // Small enough for one buffer: a writer that buffers meets the full disk only at its last flush.
    p.db().exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                               "INSERT INTO 单位信息 (单位名称, 地址) SELECT '公司' || i, printf('%.200c', '路') FROM n"));
    // The daily copies have their own folder beside the live file; the others go where the
    // user says.
    QTemporaryDir away;
    const QString folder = writer == QLatin1String("daily") ? AutoBackup::folderFor(p.env.dbPath())
                                                            : away.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(folder));
    FullDisk disk(FullDisk::Kind(kind), folder);
    const QString target = folder + QLatin1Char('/') + fileName;
    const QByteArray old = "what the file held before: " + fileName.toUtf8();
    put(target, old);
    QVERIFY(p.startData());

    disk.fill();
    QString told;
    if (writer == QLatin1String("daily")) {
        // Yesterday's copy stays; today's is not made.
        told = AutoBackup::runDaily(p.env.dbPath(), QDate(2027, 1, 2));
    } else {
        p.shell.fileAnswers << target;
        p.shell.messageAnswers << QMessageBox::Ok;
        if (writer == QLatin1String("csv"))
            SpreadsheetCommands::exportCsv(nullptr);
        else if (writer == QLatin1String("xlsx"))
            SpreadsheetCommands::exportExcel(nullptr);
        else if (writer == QLatin1String("backup"))
            FileCommands::backup(p.SaveDlg);
        else
            FileCommands::exportData(p.SaveDlg);
        QCOMPARE(p.shell.messages.size(), 1);
        told = p.shell.messages.constFirst().text;
    }
    disk.empty();

    QCOMPARE(bytesOf(target), old);
    QCOMPARE(namesIn(folder), QStringList{fileName});
    const QString reason = disk.kind() == FullDisk::Kind::Tmpfs ? QStringLiteral("磁盘空间不足") : QStringLiteral("文件太大");
    QVERIFY2(told.contains(reason), qPrintable(told));
    QVERIFY2(told.contains(writer == QLatin1String("daily") ? QDir::toNativeSeparators(folder) : QDir::toNativeSeparators(target)),
             qPrintable(told));
    // The program goes on with its database as it was.
    QVERIFY(p.dm->Tab1->Active());
    QCOMPARE(p.dm->Tab1->RecordCount(), 20);
}

QTEST_MAIN(tst_FullWrites)
#include "tst_fullwrites.moc"
