// The import: which units, visits and sales of another file reach the live database, what
// the user is told, and what is left open or changed when something fails.

#include "FilesHelpers.h"

#include "common/ProgressWatch.h"
#include "files/CustomerImport.h"
#include "files/FileCommands.h"
#include "files/UnitNameIndex.h"
#include "platform/db/Filter.h"

#include <QRegularExpression>
#include <QtTest>

using namespace FilesFixture;

// Runs FileCommands::importData on real database files and checks the live file, the message boxes
// and the connections afterwards. Most tests take the same path: write the live file through a
// short-lived SqlFile, build a second file, call startData, queue that file's path as the dialog's
// answer, run the import, then read the live file back by its path. A test that expects an error
// queues one Ok as well before the import starts. The shared check at the end is notClosed, which
// looks at the datasets and both connections. The last test leaves the program out and compares
// the index key with the name filter directly.
class tst_import : public QObject
{
    Q_OBJECT

private:
    // Live and imported files in text form, the import run, the live file read back.
    QString mergeOf(TestProgram &p, const QString &live, const QString &imported)
    {
        {
            // The inner scope ends this SqlFile before startData runs, so the fixture's connection
            // is gone when the program opens the file.
            SqlFile db(p.env.dbPath());
            fill(db, live);
        }
        const QString file = p.env.makeDatabase(QStringLiteral("import.ctm"));
        {
            SqlFile db(file);
            fill(db, imported);
        }
        // QVERIFY returns without a value, so it cannot stand in a function that returns a
        // QString. This text matches no expected dump, so a failed start shows up in the caller's
        // comparison.
        if (!p.startData())
            return QStringLiteral("(the program did not start)");
        // The path has to be in the queue before the call, since importData takes it as the file
        // dialog's answer.
        p.shell.fileAnswers.enqueue(file);
        FileCommands::importData(p.OpenDlg);
        // The result is read by path and not through the program's datasets, so the comparison is
        // about what reached the file.
        return dump(p.env.dbPath());
    }

    // Everything the import opened is closed again and the live file's list is open: the
    // first thing that is not so, or an empty text.
    QString notClosed(TestProgram &p)
    {
        // Tab1 is left out on purpose: it is the one dataset that has to be open again, and it is
        // checked last.
        for (Dataset *d : {p.dm->Tab2, p.dm->Tab3, p.dm->Tab4, p.dm->ImportTab1, p.dm->ImportTab2, p.dm->ImportTab3}) {
            if (d->Active())
                return d->objectName() + QStringLiteral(" is open");
        }
        // Asked separately from Active(), because a closed dataset can still have its filter
        // switched on, and the filter would then hide rows at the next opening.
        if (p.dm->Tab2->Filtered())
            return QStringLiteral("Tab2 is filtered");
        if (p.dm->importCN->Connected())
            return QStringLiteral("importCN is connected");
        // Closed and not kept open are two states: with the setting left on, the next use of
        // importCN could hold the user's file open.
        if (p.dm->importCN->KeepConnection())
            return QStringLiteral("importCN keeps its connection");
        if (!p.dm->ADOCn->Connected())
            return QStringLiteral("ADOCn is not connected");
        // A transaction left open here would take in the user's later edits, and they would be
        // lost if it were never committed.
        if (p.dm->ADOCn->InTransaction())
            return QStringLiteral("ADOCn is in a transaction");
        if (!p.dm->Tab1->Active())
            return QStringLiteral("Tab1 is closed");
        // Empty means all is well, so callers compare with QString() and a failure prints the
        // sentence that applies.
        return QString();
    }

    // Returns the path of a filled import file. The SqlFile ends with the function, so the caller
    // gets a file that nobody here is still writing. The name is fixed, so one test can have one
    // such file at a time.
    QString importFileOf(TestProgram &p, const QString &imported)
    {
        const QString file = p.env.makeDatabase(QStringLiteral("import.ctm"));
        SqlFile db(file);
        fill(db, imported);
        return file;
    }

private slots:
    // The rows come from the fixture. They have to supply the three texts fetched below: live,
    // imported and expected.
    void mergeRules_data() { mergeRuleCases(); }

    void mergeRules()
    {
        QFETCH(QString, live);
        QFETCH(QString, imported);
        QFETCH(QString, expected);
        TestProgram p;
        // mergeOf must come first, because the two checks after it look at the state the import
        // left in p.
        QCOMPARE(mergeOf(p, live, imported), expected);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QCOMPARE(notClosed(p), QString());
    }

    // Each column except the key gets a text made from its own position, so a value that is
    // dropped or lands in a neighbouring column shows up in the comparison.
    void newUnitCopiesEveryColumn()
    {
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            // This unit takes ID 1 in the live file, so the imported one is expected to become 2.
            db.addUnit(QStringLiteral("甲公司"));
        }
        const QString file = p.env.makeDatabase(QStringLiteral("import.ctm"));
        QStringList columns;
        {
            SqlFile db(file);
            // The column names are read from the file in table order, so an index into the list is
            // also the position in a SELECT * row.
            for (const QStringList &r : db.rows(QStringLiteral("SELECT name FROM pragma_table_info('单位信息')")))
                columns.append(r.at(0));
            // The loops below count to 28. With fewer columns columns.at(c) would run past the
            // end, and with more the extra ones would go unchecked.
            QCOMPARE(columns.size(), 28);
            // A key far from the live ones: the live unit must get one of its own.
            QList<QPair<QString, QString>> values{{QStringLiteral("ID"), QStringLiteral("500")}};
            // Starts at 1 because the key is set above. Index 1 gets 值2 and index 27 gets 值28.
            for (int c = 1; c < 28; ++c)
                values.append({columns.at(c), QStringLiteral("值%1").arg(c + 1)});
            // Index 1 is the name column. It gets a real name, so the SELECT below can find the
            // unit, and the comparison loop therefore starts at 2.
            values[1].second = QStringLiteral("新公司");
            db.addUnit(values);
            // The visit and the sale refer to 500, the unit's key in the imported file. The import
            // has to translate that to the key the unit gets in the live file.
            db.addVisit(500, QStringLiteral("2024-05-06"), QStringLiteral("很好"), QStringLiteral("长谈"));
            db.addSale(500, QStringLiteral("电机"), QStringLiteral("99.5"), QStringLiteral("含税"));
        }
        QVERIFY(p.startData());
        p.shell.fileAnswers.enqueue(file);
        FileCommands::importData(p.OpenDlg);

        SqlFile live(p.env.dbPath());
        const auto rows = live.rows(QStringLiteral("SELECT * FROM 单位信息 WHERE 单位名称 = '新公司'"));
        QCOMPARE(rows.size(), 1);
        const QStringList row = rows.at(0);
        // The new key is 2, the next after 甲公司, and not the 500 from the file.
        QCOMPARE(row.at(0), QStringLiteral("2"));
        for (int c = 2; c < 28; ++c)
            QCOMPARE(row.at(c), QStringLiteral("值%1").arg(c + 1));
        // The whole table is compared, not one row of it, so a visit added twice or left with 单位ID
        // 500 would fail here too.
        QCOMPARE(live.rows(QStringLiteral("SELECT 单位ID, 日期, 评定, 拜访小结 FROM 拜访记录")),
                 (QList<QStringList>{{QStringLiteral("2"), QStringLiteral("2024-05-06"), QStringLiteral("很好"), QStringLiteral("长谈")}}));
        QCOMPARE(live.rows(QStringLiteral("SELECT 单位ID, 产品, 价格, 备注 FROM 销售记录")),
                 (QList<QStringList>{{QStringLiteral("2"), QStringLiteral("电机"), QStringLiteral("99.5"), QStringLiteral("含税")}}));
        QVERIFY(p.shell.messages.isEmpty());
    }

    // Exports through the program and imports the result. Each unit, visit and sale is then
    // already there, so the live file has to keep its contents.
    void ownExportAddsNothing()
    {
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            // The units differ in what hangs on them: both kinds of detail, a sale alone, and
            // nothing. The quote in O'Neil would end an SQL or filter text early if the name were
            // put in unquoted.
            fill(db, QStringLiteral("U|甲公司|北京\nV|2024-01-02|好|谈妥\nS|电机|100|\nU|乙公司|上海\nS|水泵|80|备注\nU|O'Neil|x"));
        }
        QVERIFY(p.startData());
        const QString exported = p.env.dir() + QStringLiteral("/own.ctm");
        // The save dialog and the open dialog take their answers from the same queue, so each path
        // is queued just before the command that uses it.
        p.shell.fileAnswers.enqueue(exported);
        FileCommands::exportData(p.SaveDlg);
        // Taken after the export, so the comparison shows the effect of the import alone.
        const QString before = contents(p.env.dbPath());

        p.shell.fileAnswers.enqueue(exported);
        FileCommands::importData(p.OpenDlg);
        QCOMPARE(contents(p.env.dbPath()), before);
        QVERIFY(p.shell.messages.isEmpty());
        QCOMPARE(notClosed(p), QString());
    }

    // Both connections on one file: the import's reading must not keep the live commit waiting.
    void importOfTheLiveFileItself()
    {
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲公司|北京\nV|2024-01-02|好|\nU|乙公司|上海\nS|电机|1|"));
        }
        QVERIFY(p.startData());
        const QString before = contents(p.env.dbPath());
        // With no busy timeout SQLite reports a lock at once. If importCN still held its read lock
        // at the commit, this test would get an error message instead of a delay. The setting
        // belongs to the connection, so it is made after startData has opened it.
        p.dm->ADOCn->exec("PRAGMA busy_timeout = 0");
        p.shell.fileAnswers.enqueue(p.env.dbPath());
        FileCommands::importData(p.OpenDlg);
        // Checked before the contents, so that a failed commit shows the text of its message.
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QCOMPARE(contents(p.env.dbPath()), before);
        QCOMPARE(notClosed(p), QString());
    }

    void cancelChangesNothing()
    {
        TestProgram p;
        QVERIFY(p.startData());
        // A marker: an import that went on past the dialog would point importCN at a file and
        // replace this string.
        p.dm->importCN->SetConnectionString(QStringLiteral("Data Source=/nowhere"));
        // An empty answer plays the cancelled file dialog.
        p.shell.fileAnswers.enqueue(QString());
        FileCommands::importData(p.OpenDlg);
        QCOMPARE(p.dm->importCN->ConnectionString(), QStringLiteral("Data Source=/nowhere"));
        QVERIFY(p.shell.messages.isEmpty());
        QVERIFY(!p.dm->Tab2->Active());
    }

    // A long import says how far it is, by units, and 取消 undoes all of it without a word.
    void progressAndCancel_data()
    {
        QTest::addColumn<int>("cancelAt"); // units done when 取消 is pressed; 0 never
        QTest::newRow("to the end") << 0;
        QTest::newRow("取消 after the first unit") << 1;
        QTest::newRow("取消 halfway") << 20;
        // By now all 40 units have been handled and 取消 must still undo them, so the commit has to
        // come after the last progress report at which the user can press it.
        QTest::newRow("取消 after the last unit") << 40;
    }
    void progressAndCancel()
    {
        QFETCH(int, cancelAt);
        TestProgram p;
        // Live units 0 to 9; the file below brings 5 to 44, so five units are in both.
        fillMany(p.env.dbPath(), 0, 10, 2);
        const QString file = p.env.makeDatabase(QStringLiteral("import.ctm"));
        fillMany(file, 5, 45, 3); // 40 units, 35 of them new, and new visits and sales for the others
        QVERIFY(p.startData());
        const QString before = contents(p.env.dbPath());
        p.shell.fileAnswers.enqueue(file);
        // The watch has to exist before the import begins. The callback answers true when 取消 is to
        // be pressed. Without the test for cancelAt > 0, the run to the end would be cancelled at
        // once, since 0 >= 0. The >= also catches a report that skips the exact number.
        ProgressWatch watch([&](const ProgressWatch::Seen &s) { return cancelAt > 0 && s.value >= cancelAt; });
        FileCommands::importData(p.OpenDlg);
        QVERIFY(watch.last().cancel);
        // The maximum counts the units of the imported file, the five known ones included, and not
        // just the 35 that are added.
        QCOMPARE(watch.last().maximum, 40);
        QVERIFY(p.shell.messages.isEmpty());
        QCOMPARE(notClosed(p), QString());
        if (cancelAt == 0) {
            QCOMPARE(watch.last().text, QStringLiteral("正在导入客户数据：40 / 40 个单位……"));
            QCOMPARE(watch.last().value, 40);
            // 10 live units plus 35 new ones make 45. The five shared units must not appear twice.
            QCOMPARE(SqlFile(p.env.dbPath()).count(QStringLiteral("单位信息")), 45);
        } else {
            QVERIFY(watch.cancelled);
            QCOMPARE(contents(p.env.dbPath()), before);
            // The list on screen must be back to the old ten as well; rows that were rolled back
            // must not linger in it.
            QCOMPARE(p.dm->Tab1->RecordCount(), 10);
        }
    }

    // The list is filtered when the import starts. Afterwards it must show the added units the
    // filter lets through, and hide the others without losing them.
    void unitListShowsAddedUnits()
    {
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲公司|北京\nU|乙公司|上海"));
        }
        QVERIFY(p.startData());
        p.dm->Tab1->SetFilter(QStringLiteral("单位名称 like '%公司'"));
        p.dm->Tab1->SetFiltered(true);
        QCOMPARE(p.dm->Tab1->RecordCount(), 2);
        // One name ends in 公司 and one does not. The filtered count therefore goes from 2 to 3,
        // while the table itself grows from 2 to 4.
        p.shell.fileAnswers.enqueue(importFileOf(p, QStringLiteral("U|丙公司|广州\nU|丁厂|深圳")));
        FileCommands::importData(p.OpenDlg);
        // The list's own filter stays in force.
        QVERIFY(p.dm->Tab1->Filtered());
        QCOMPARE(p.dm->Tab1->RecordCount(), 3);
        // With the filter off 丁厂 appears too, which shows that it was added and merely hidden.
        p.dm->Tab1->SetFiltered(false);
        QCOMPARE(p.dm->Tab1->RecordCount(), 4);
    }

    // A trigger stands in for whatever makes an append fail. A file that cannot be merged
    // cleanly is not merged at all, and the user hears it once, whatever the number of rows.
    void failedAppendUndoesTheWholeImport_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("imported");
        // The record the message has to name, as it stands directly before 无法添加：.
        QTest::addColumn<QString>("what");
        // The first unit is already in the live file and its good sale comes before the bad one,
        // so there is something to undo. All three units hold a bad sale, so an import that
        // carried on would show more than one box.
        QTest::newRow("sales, one of them in every unit")
            << "CREATE TRIGGER no_bad BEFORE INSERT ON 销售记录 WHEN NEW.产品 = '坏' BEGIN SELECT RAISE(ABORT, '不收'); END"
            << "U|甲公司|北京\nS|好货|2|\nS|坏|1|\nU|乙公司|上海\nS|坏|1|\nV|2024-01-02|好|\nU|丙公司|广州\nS|坏|1|"
            << "单位“甲公司”的销售记录";
        // 乙公司 and its sale go in before 坏 is refused, and both must disappear again. The visit and
        // the sale of 坏 have no unit to go to and must not cause messages of their own.
        QTest::newRow("a unit, before its visits and sales")
            << "CREATE TRIGGER no_bad BEFORE INSERT ON 单位信息 WHEN NEW.单位名称 = '坏' BEGIN SELECT RAISE(ABORT, '不收'); END"
            << "U|乙公司|上海\nS|水泵|2|\nU|坏|北京\nV|2024-01-02|好|\nS|电机|1|"
            << "单位“坏”";
    }

    void failedAppendUndoesTheWholeImport()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, imported);
        QFETCH(QString, what);
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲公司|北京"));
            // The trigger goes into the live file, where the appends happen. RAISE(ABORT) undoes
            // just the failing statement and leaves the transaction open, so the rows added
            // earlier disappear only if the import rolls back itself.
            db.exec(trigger);
        }
        QVERIFY(p.startData());
        const QString before = contents(p.env.dbPath());
        p.shell.messageAnswers << QMessageBox::Ok; // the one error
        p.shell.fileAnswers.enqueue(importFileOf(p, imported));
        FileCommands::importData(p.OpenDlg);
        QCOMPARE(contents(p.env.dbPath()), before);
        // One box for the whole import, even though the first data row has three sales that would
        // fail.
        QCOMPARE(p.shell.messages.size(), 1);
        const auto &m = p.shell.messages.at(0);
        QVERIFY(m.text.startsWith(QStringLiteral("导入过程中发生错误！\n")));
        QVERIFY2(m.text.contains(what + QStringLiteral("无法添加：")), qPrintable(m.text));
        QVERIFY2(m.text.contains(QStringLiteral("不收")), qPrintable(m.text)); // the engine's reason
        QVERIFY2(m.text.contains(QStringLiteral("撤销")), qPrintable(m.text));
        QCOMPARE(m.caption, appTitle());
        QCOMPARE(m.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(notClosed(p), QString());
        // The reopened list must agree with the file: 甲公司 alone.
        QCOMPARE(p.dm->Tab1->RecordCount(), 1);
    }

    // Names in another encoding (here GBK bytes) are told apart by what the file stores, as
    // the name filter tells them apart, and copied as they are: importing again adds nothing.
    void namesInAnotherEncoding()
    {
        TestProgram p;
        // Neither name is valid UTF-8, and the two differ only in their first two bytes. Decoded
        // with replacement characters they could be taken for the same unit.
        const QString bei = QStringLiteral("CAST(x'b1b1b9abcbbe' AS TEXT)"); // 北公司
        const QString a = QStringLiteral("CAST(x'b0a1b9abcbbe' AS TEXT)");   // 啊公司
        {
            SqlFile db(p.env.dbPath());
            // CAST of a blob to TEXT stores the bytes unchanged. A name passed as a QString would
            // be encoded anew on its way into the file.
            db.exec(QStringLiteral("INSERT INTO 单位信息 (单位名称, 地址) VALUES (%1, '北京')").arg(bei));
        }
        const QString file = p.env.makeDatabase(QStringLiteral("gbk.ctm"));
        {
            SqlFile db(file);
            db.exec(QStringLiteral("INSERT INTO 单位信息 (单位名称, 地址) VALUES (%1, '安徽')").arg(a));
            db.exec(QStringLiteral("INSERT INTO 拜访记录 (单位ID, 日期, 评定) VALUES (last_insert_rowid(), '2024-05-06', %1)").arg(a));
            // The unit is named by its key, 1, as the first row of a new file; last_insert_rowid()
            // would now give the visit's ID.
            db.exec(QStringLiteral("INSERT INTO 销售记录 (单位ID, 产品) VALUES (1, CAST(x'b5e7bbfa' AS TEXT))")); // 电机
        }
        QVERIFY(p.startData());
        p.shell.fileAnswers.enqueue(file);
        FileCommands::importData(p.OpenDlg);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        // Names and texts are compared as hex, so a byte changed in copying cannot hide behind a
        // replacement character.
        const QString expected = QStringLiteral("1|b1b1b9abcbbe|北京\n2|b0a1b9abcbbe|安徽|2024-05-06|b0a1b9abcbbe|b5e7bbfa");
        // The LEFT JOINs keep a unit that has no details, and a visit or sale added a second time
        // would give a second line for its unit. Missing details become empty fields, so the
        // expression strips the bars left at the end: 1|b1b1b9abcbbe|北京||| becomes
        // 1|b1b1b9abcbbe|北京. The connection lives for one call and does not stay open during the
        // second import.
        const auto rows = [&] {
            SqlFile db(p.env.dbPath());
            QStringList out;
            for (const QStringList &r : db.rows(QStringLiteral(
                     "SELECT u.ID, hex(u.单位名称), u.地址, v.日期, hex(v.评定), hex(s.产品) FROM 单位信息 u "
                     "LEFT JOIN 拜访记录 v ON v.单位ID = u.ID LEFT JOIN 销售记录 s ON s.单位ID = u.ID ORDER BY u.ID")))
                out.append(r.join(QLatin1Char('|')).toLower().remove(QRegularExpression(QStringLiteral("\\|+$"))));
            return out.join(QLatin1Char('\n'));
        };
        QCOMPARE(rows(), expected);
        // The second run has to find 啊公司 by its stored bytes; otherwise it would add a third unit.
        p.shell.fileAnswers.enqueue(file);
        FileCommands::importData(p.OpenDlg);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QCOMPARE(rows(), expected);
    }

    // The appends succeed and the commit fails, so the error comes at the last step, when the
    // import has nothing left to read.
    void finalWriteFailureLeavesLiveAsBefore()
    {
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲公司|北京\nV|2024-01-02|好|"));
        }
        QVERIFY(p.startData());
        p.shell.messageAnswers << QMessageBox::Ok; // the error
        const QString file = importFileOf(p, QStringLiteral("U|甲公司|北京\nV|2024-03-04|好|\nU|乙公司|上海\nS|电机|1|"));
        const QString before = contents(p.env.dbPath());
        // Another program reading the file keeps the commit from getting it; no waiting for it.
        p.dm->ADOCn->exec("PRAGMA busy_timeout = 0");
        SqlFile reader(p.env.dbPath());
        // A plain BEGIN takes no lock yet in SQLite.
        reader.exec(QStringLiteral("BEGIN"));
        // More than a check: this first read takes the shared lock, and the open transaction holds
        // it. A writer can still prepare its changes beside it, but the commit needs the file to
        // itself.
        QCOMPARE(reader.count(QStringLiteral("单位信息")), 1);
        p.shell.fileAnswers.enqueue(file);
        FileCommands::importData(p.OpenDlg);
        // The lock is held until the import has given up, so that no later attempt within the
        // import could slip through.
        reader.exec(QStringLiteral("COMMIT"));

        QCOMPARE(p.shell.messages.size(), 1);
        QVERIFY(p.shell.messages.at(0).text.startsWith(QStringLiteral("导入过程中发生错误！")));
        QCOMPARE(contents(p.env.dbPath()), before);
        QCOMPARE(notClosed(p), QString());
        // The list has to show the one old unit again, not 乙公司, which was appended and then
        // undone.
        QCOMPARE(p.dm->Tab1->RecordCount(), 1);
    }

    void diskFullRollsBackWithOneMessage()
    {
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲公司|北京"));
        }
        const QString file = p.env.makeDatabase(QStringLiteral("big.ctm"));
        // 400 units need far more room than the few pages allowed below, so the limit is reached
        // while rows are being added.
        fillMany(file, 0, 400, 3);
        QVERIFY(p.startData());
        p.shell.messageAnswers << QMessageBox::Ok; // the error
        const QString before = contents(p.env.dbPath());
        const int pages = SqlFile(p.env.dbPath()).value(QStringLiteral("PRAGMA page_count")).toInt();
        // SQLite answers with its disk-full error when the file would grow past this limit: a file
        // of 20 pages may reach 23 and no more. The limit holds for the connection it is set on,
        // so it has to be set on ADOCn, the one the import writes through.
        p.dm->ADOCn->exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 3).toUtf8().constData());
        p.shell.fileAnswers.enqueue(file);
        FileCommands::importData(p.OpenDlg);

        QCOMPARE(p.shell.messages.size(), 1);
        QVERIFY(p.shell.messages.at(0).text.startsWith(QStringLiteral("导入过程中发生错误！")));
        QVERIFY2(p.shell.messages.at(0).text.contains(QStringLiteral("撤销")), qPrintable(p.shell.messages.at(0).text));
        // Why, in Chinese; the engine's own words only in brackets.
        QVERIFY2(p.shell.messages.at(0).text.contains(QStringLiteral("磁盘已满（或数据库文件已达到允许的大小）。\n（database or disk is full）")),
                 qPrintable(p.shell.messages.at(0).text));
        QCOMPARE(contents(p.env.dbPath()), before);
        // Equal contents do not prove that the pages and indexes still fit together after the
        // rollback, so the file's structure is checked too.
        QCOMPARE(integrity(p.env.dbPath()), QStringLiteral("ok"));
        QCOMPARE(notClosed(p), QString());
    }

    // The imported file is cut short under the import (another program overwrites it, a stick
    // is pulled): reading it fails after the transaction began.
    void errorReadingTheFileRollsBack()
    {
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            fill(db, QStringLiteral("U|甲公司|北京"));
        }
        const QString file = p.env.makeDatabase(QStringLiteral("import.ctm"));
        // The file has to be large enough that much of it is still unread when it is cut.
        fillMany(file, 0, 300, 3);
        QVERIFY(p.startData());
        p.shell.messageAnswers << QMessageBox::Ok; // the error
        const QString before = contents(p.env.dbPath());
        bool cut = false;
        // The signal serves as a hook into the running import: Tab2 moving to a row means that
        // reading has begun. It is connected after startData, so the start cannot set it off.
        QObject::connect(p.dm->Tab2, &Dataset::keyChanged, p.dm.get(), [&] {
            // The signal can come again, and each time the file would be cut to a quarter of what
            // is left.
            if (cut)
                return;
            cut = true;
            // What the import had read so far is forgotten, so the rest must come from the file.
            p.dm->importCN->exec("PRAGMA cache_size = 1");
            // Three quarters of the pages are gone, so a later read finds nothing where it looks.
            // A QVERIFY that fails here leaves the lambda, not the test.
            QFile f(file);
            QVERIFY(f.resize(f.size() / 4));
        });
        p.shell.fileAnswers.enqueue(file);
        FileCommands::importData(p.OpenDlg);

        // Without this, an import that never moved Tab2 could fail for some other reason and still
        // look like the case meant here.
        QVERIFY(cut);
        QCOMPARE(p.shell.messages.size(), 1);
        QVERIFY(p.shell.messages.at(0).text.startsWith(QStringLiteral("导入过程中发生错误！")));
        QCOMPARE(contents(p.env.dbPath()), before);
        QCOMPARE(notClosed(p), QString());
    }

    void refusedFiles_data()
    {
        // Either a keyword (missing, junk, TYPE), SQL that builds or alters the offered file, or,
        // after LIVE:, SQL for the live file. refusedFiles tells them apart by how the text
        // begins.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing file") << "missing" << "找不到";
        // An empty text is contained in any message, so this row asks for a refusal and leaves the
        // reason open.
        QTest::newRow("not a database") << "junk" << "";
        QTest::newRow("another schema: a unit column fewer") << "CREATE TABLE 单位信息 (ID INTEGER PRIMARY KEY, 单位名称 TEXT);"
                                                              "CREATE TABLE 拜访记录 (ID INTEGER PRIMARY KEY, 单位ID, 日期, 评定, 拜访小结);"
                                                              "CREATE TABLE 销售记录 (ID INTEGER PRIMARY KEY, 单位ID, 产品, 价格, 备注);"
                                                           << "缺少字段";
        QTest::newRow("lacking the sales table") << "DROP TABLE 销售记录" << "缺少表“销售记录”";
        // The view offers the same five column names in the same order as the table, so comparing
        // columns would not be enough to notice it.
        QTest::newRow("a view in place of the visits") << "DROP TABLE 拜访记录; CREATE VIEW 拜访记录 AS SELECT ID, ID AS 单位ID, "
                                                          "单位名称 AS 日期, 地址 AS 评定, 省市 AS 拜访小结 FROM 单位信息"
                                                       << "视图";
        // Number and order of the columns stay the same; one name alone is different.
        QTest::newRow("visits without 评定") << "ALTER TABLE 拜访记录 RENAME COLUMN 评定 TO 等级" << "等级";
        QTest::newRow("a generated column more") << "ALTER TABLE 销售记录 ADD COLUMN 多 TEXT GENERATED ALWAYS AS (产品 || '!')"
                                                 << "多出字段“多”";
        // Copied by position, the name would land in 地址.
        QTest::newRow("unit columns in another order") << "ALTER TABLE 单位信息 RENAME COLUMN 单位名称 TO x; "
                                                          "ALTER TABLE 单位信息 RENAME COLUMN 单位性质 TO 单位名称; "
                                                          "ALTER TABLE 单位信息 RENAME COLUMN x TO 单位性质"
                                                       << "第 2 个字段是“单位性质”，本程序的是“单位名称”（字段的名称或顺序不同）";
        QTest::newRow("a damaged declared type") << "TYPE" << "声明的类型是“VEXT”";
        // The live file with no IDs left: every add would fail as if the disk were full.
        QTest::newRow("live units' counter at its end")
            << "LIVE:UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = '单位信息'"
            << "本程序的数据库文件中表“单位信息”的编号已经用到 9223372036854775807，没有余地再添加记录";
        // The counter is set back to 1 and looks harmless, but an AUTOINCREMENT table also looks
        // at its highest existing ID. Both have to be examined before the first append.
        QTest::newRow("a live sale of the highest ID")
            << "LIVE:INSERT INTO 销售记录 (ID, 单位ID, 产品) VALUES (9223372036854775807, 1, 'x');"
               "UPDATE sqlite_sequence SET seq = 1 WHERE name = '销售记录'"
            << "表“销售记录”中有 ID 为 9223372036854775807 的记录";
    }

    void refusedFiles()
    {
        QFETCH(QString, setup);
        QFETCH(QString, why);
        TestProgram p;
        {
            SqlFile db(p.env.dbPath());
            // The unit gives the live sale its 单位ID 1. The inserts also create the rows in
            // sqlite_sequence that the LIVE: statements update; without them those updates would
            // change nothing.
            fill(db, QStringLiteral("U|甲公司|北京\nS|电机|1|"));
        }
        // For "missing" no branch below writes this path, so the import is given a name without a
        // file.
        QString file = p.env.dir() + QStringLiteral("/other.ctm");
        if (setup == QLatin1String("junk")) {
            writeBytes(file, QByteArray(4096, 'x'));
        } else if (setup.startsWith(QLatin1String("CREATE"))) {
            writeBytes(file, QByteArray()); // an empty file is an empty database
            SqlFile db(file);
            db.exec(setup);
            // A unit to import, so that a file wrongly accepted would change the live one.
            db.exec(QStringLiteral("INSERT INTO 单位信息 (单位名称) VALUES ('乙公司')"));
        } else if (setup == QLatin1String("TYPE")) {
            file = importFileOf(p, QStringLiteral("U|乙公司|上海"));
            QByteArray bytes = bytesOf(file);
            // The patch depends on the exact spacing of the stored CREATE TABLE text. One match
            // shows that the text is there and that nothing else gets changed.
            QCOMPARE(bytes.count("地址        TEXT"), 1);
            // Both texts have the same length, so everything in the file keeps its position and
            // just the declared type differs.
            writeBytes(file, bytes.replace("地址        TEXT", "地址        VEXT"));
        } else if (setup.startsWith(QLatin1String("LIVE:"))) {
            file = importFileOf(p, QStringLiteral("U|乙公司|上海\nS|水泵|1|"));
            // mid(5) drops the LIVE: prefix. This has to happen before the program starts and
            // before the bytes are recorded.
            SqlFile(p.env.dbPath()).exec(setup.mid(5));
        } else if (setup != QLatin1String("missing")) {
            file = importFileOf(p, QStringLiteral("U|乙公司|上海\nS|水泵|1|\nV|2024-01-02|好|"));
            SqlFile db(file);
            db.exec(setup);
        }
        QVERIFY(p.startData());
        p.shell.messageAnswers << QMessageBox::Ok; // the error
        // Taken after startData, so that nothing the start may write is blamed on the import.
        const QByteArray before = bytesOf(p.env.dbPath());
        p.shell.fileAnswers.enqueue(file);
        FileCommands::importData(p.OpenDlg);

        QCOMPARE(p.shell.messages.size(), 1);
        const auto &m = p.shell.messages.at(0);
        QCOMPARE(m.icon, Shell::Icon::Stop);
        QCOMPARE(m.caption, appTitle());
        QVERIFY2(m.text.contains(file), qPrintable(m.text));
        QVERIFY2(m.text.contains(why), qPrintable(m.text));
        // Byte for byte and not by contents: a refusal must come before anything is written, while
        // a rolled back change could leave equal rows in a different file.
        QCOMPARE(bytesOf(p.env.dbPath()), before);
        QCOMPARE(notClosed(p), QString());
    }

    // A file in write-ahead mode is read where it lies, and its folder stays as it was.
    void writeAheadFileLeavesItsFolderAlone()
    {
        TestProgram p;
        const QString folder = p.env.dir() + QStringLiteral("/offered");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/wal.ctm");
        // Copied into a folder of its own, so the listing shows this file and whatever SQLite puts
        // beside it, and nothing from the program's folder.
        QVERIFY(QFile::copy(importFileOf(p, QStringLiteral("U|乙公司|上海\nS|水泵|1|")), file));
        // The mode is stored in the file and outlasts this connection, which ends with the
        // statement.
        SqlFile(file).exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // Closing the last connection removes the -wal and -shm files, and this confirms it. A
        // leftover would otherwise count as the starting state and hide one that the import leaves
        // behind.
        QCOMPARE(before, QStringList{QStringLiteral("wal.ctm")});
        const QByteArray bytes = bytesOf(file);
        QVERIFY(p.startData());
        p.shell.fileAnswers.enqueue(file);
        FileCommands::importData(p.OpenDlg);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QCOMPARE(dump(p.env.dbPath()), QStringLiteral("U|乙公司|上海\nS|水泵|1|"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), before);
        // The file must not be switched back to another journal mode either, as that would rewrite
        // its header.
        QCOMPARE(bytesOf(file), bytes);
        QCOMPARE(notClosed(p), QString());
    }

    // Each imported unit's visits and sales go to the live unit its name finds, or to the one
    // it became; on a large live file as on a small one.
    void namesFindTheirUnit_data() { nameMatchCases(); }
    void namesFindTheirUnit()
    {
        QFETCH(QStringList, live);
        QFETCH(QStringList, imported);
        QFETCH(QStringList, expected);
        QFETCH(bool, large);
        TestProgram p;
        // The keys of the live units are recorded before the import, so that the placement can be
        // judged against them afterwards.
        const QList<qint64> ids = makeNameMatchLive(p.env.dbPath(), live, large);
        const QString file = p.env.makeDatabase(QStringLiteral("names.ctm"));
        makeNameMatchImport(file, imported);
        QVERIFY(p.startData());
        p.shell.fileAnswers.enqueue(file);
        FileCommands::importData(p.OpenDlg);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QCOMPARE(nameMatchPlacement(p.env.dbPath(), ids, imported), nameMatchExpected(expected));
    }

    // The import finds units through an index; it must pick the unit the name filter picks:
    // `单位名称 like '<name>'`, or `=` where the name holds the filter's wildcard.
    void nameIndexAgreesWithFilter_data()
    {
        // The rows give names and no expected result; the test asks the filter itself and holds
        // the index to that answer.
        QTest::addColumn<QString>("imported");
        QTest::addColumn<QString>("live");
        QTest::newRow("equal") << "甲公司" << "甲公司";
        QTest::newRow("Latin case") << "Abc公司" << "aBC公司";
        QTest::newRow("full-width letters keep case") << "Ａ公司" << "ａ公司";
        QTest::newRow("accented letters keep case") << "É" << "é";
        QTest::newRow("quote") << "O'Neil" << "O'Neil";
        // Used as a like pattern, 50% would also match 50X, which is why such names are compared
        // with = instead.
        QTest::newRow("percent vs other") << "50%" << "50X";
        QTest::newRow("percent vs itself") << "50%" << "50%";
        QTest::newRow("percent vs longer") << "a%b" << "a%%b";
        // In SQL's LIKE the underscore stands for any one character. Whatever Filter makes of it,
        // the key has to agree.
        QTest::newRow("underscore") << "a_b" << "axb";
        QTest::newRow("star") << "a*" << "ab";
        QTest::newRow("prefix") << "甲" << "甲公司";
        QTest::newRow("space") << "甲 " << "甲";
        QTest::newRow("empty") << "" << "";
    }

    void nameIndexAgreesWithFilter()
    {
        QFETCH(QString, imported);
        QFETCH(QString, live);
        // Builds the condition the way the rule above says: 甲公司 gives 单位名称 like '甲公司', and 50%
        // gives 单位名称 = '50%'.
        const QString op = imported.contains(QLatin1Char('%')) ? QStringLiteral(" = ") : QStringLiteral(" like ");
        const Filter f = Filter::parse(QStringLiteral("单位名称") + op + Filter::quote(imported), {QStringLiteral("单位名称")});
        // The filter knows a single field, so the callback can ignore the index it is given and
        // return the live name.
        const bool filterMatches = f.accepts([&](int) { return live.toUtf8(); });
        // Compares two truth values, so it fails both when the index misses a unit the filter
        // finds and when it finds one the filter would not.
        QCOMPARE(UnitNameIndex::key(imported) == UnitNameIndex::key(live), filterMatches);
        if (!imported.contains(QLatin1Char('%'))) {
            // Without a wildcard in it, the name used whole as a like pattern is the same test.
            QCOMPARE(Filter::likeMatch(imported.toUtf8(), live.toUtf8()), filterMatches);
        }
    }
};

// The moc output is included below because a class with Q_OBJECT is defined in this .cpp and not
// in a header.
QTEST_MAIN(tst_import)
#include "tst_import.moc"
