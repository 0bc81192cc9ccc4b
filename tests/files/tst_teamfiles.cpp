// The file commands in team mode, against the real PostgreSQL server ./test.sh starts: backup
// and export write a snapshot of the server, import merges a file into it by the import's
// rules, restore replaces its data after asking and keeps what it replaced.

#include "TeamHelpers.h"

#include "common/ProgressWatch.h"
#include "files/DataFileCheck.h"
#include "files/FileCommands.h"
#include "files/Frm_autobackup.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest>

using namespace FilesFixture;
using namespace TeamFixture;

namespace {

// A trigger on the server that refuses a sale of 产品 "坏": what makes a write fail half-way.
const char *const kRefuseBadSales =
    "CREATE FUNCTION no_bad() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
    "IF NEW.产品 = '坏' THEN RAISE EXCEPTION '不收'; END IF; RETURN NEW; END $$; "
    "CREATE TRIGGER no_bad BEFORE INSERT ON 销售记录 FOR EACH ROW EXECUTE FUNCTION no_bad()";

} // namespace

class tst_teamfiles : public QObject
{
    Q_OBJECT

private:
    // The program on the server's database, as the settings line puts it there.
    bool start(TestProgram &p, ServerDb &s)
    {
        p.writeSettings(teamSettings(s.conninfo()));
        return s.ready() && p.startData() && p.dm->ADOCn->OnServer();
    }

    QString fileOf(TestProgram &p, const QString &text, const QString &name = QStringLiteral("import.ctm"))
    {
        const QString file = p.env.makeDatabase(name);
        SqlFile db(file);
        fill(db, text);
        return file;
    }

    // A file the commands must refuse, made as `setup` says; `why` is what the message names.
    QString badFile(TestProgram &p, const QString &setup)
    {
        const QString file = p.env.dir() + QStringLiteral("/offered/bad.kdx");
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (setup == QLatin1String("missing"))
            return file;
        if (setup == QLatin1String("junk")) {
            writeBytes(file, QByteArray(4096, 'x'));
            return file;
        }
        QFile::copy(fileOf(p, QStringLiteral("U|乙公司|上海\nS|水泵|1|\nV|2024-01-02|好|"), QStringLiteral("bad-source.kdx")), file);
        SqlFile(file).exec(setup);
        return file;
    }

    // Each bad file, offered to 导入 and to 恢复.
    static void badFileCases()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("why");
        const QList<std::pair<const char *, QString>> files{
            {"missing file", QStringLiteral("missing")},
            {"not a database", QStringLiteral("junk")},
            {"lacking the sales table", QStringLiteral("DROP TABLE 销售记录")},
            {"unit columns in another order", QStringLiteral("ALTER TABLE 单位信息 RENAME COLUMN 单位名称 TO x; "
                                                             "ALTER TABLE 单位信息 RENAME COLUMN 单位性质 TO 单位名称; "
                                                             "ALTER TABLE 单位信息 RENAME COLUMN x TO 单位性质")},
            // An old program's GBK bytes: the server holds UTF-8 only, and nothing is changed in silence.
            {"a text in GBK", QStringLiteral("UPDATE 销售记录 SET 备注 = CAST(x'b5e7bbfa' AS TEXT)")},
            {"a text with a NUL", QStringLiteral("UPDATE 单位信息 SET 地址 = CAST(x'410042' AS TEXT)")},
        };
        const QStringList whys{QStringLiteral("找不到"), QString(), QStringLiteral("缺少表“销售记录”"),
                               QStringLiteral("第 2 个字段是“单位性质”"),
                               QStringLiteral("表“销售记录”中 ID 为 1 的记录，字段“备注”不是 UTF-8 编码的文本"),
                               QStringLiteral("字段“地址”不是 UTF-8 编码的文本")};
        for (const bool restore : {false, true}) {
            for (int i = 0; i < files.size(); ++i)
                QTest::addRow("%s: %s", restore ? "恢复" : "导入", files.at(i).first) << restore << files.at(i).second << whys.at(i);
        }
        // What a restore refuses beyond them: IDs at their end, rows of no unit (which the
        // import leaves out and tells).
        QTest::newRow("恢复: the units' counter at its end")
            << true << QStringLiteral("UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = '单位信息'")
            << QStringLiteral("表“单位信息”的编号已经用到 9223372036854775807");
        QTest::newRow("恢复: a visit whose unit is a BLOB")
            << true << QStringLiteral("PRAGMA foreign_keys = OFF; UPDATE 拜访记录 SET 单位ID = CAST(单位ID AS BLOB)")
            << QStringLiteral("表“拜访记录”中有 1 条记录的单位ID不是任何单位的 ID（第一条的 ID 为 1，单位ID 为 X'31'）");
    }

    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("ORVANE_PG_TEST").isEmpty())
            QFAIL("No PostgreSQL test server: ORVANE_PG_TEST is not set (./test.sh starts one).");
    }

    void cleanup() { QVERIFY2(noTopLevelLeft(), leftOver()); }

    // The single-user import's table of cases, run on the server.
    void mergeRules_data() { mergeRuleCases(); }
    void mergeRules()
    {
        QFETCH(QString, live);
        QFETCH(QString, imported);
        QFETCH(QString, expected);
        ServerDb s;
        s.seed(live);
        TestProgram p;
        QVERIFY(start(p, s));
        p.shell.fileAnswers.enqueue(fileOf(p, imported));
        FileCommands::importData(p.OpenDlg);
        QCOMPARE(s.text(), expected);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        // The list reads the server again and shows what the import added.
        QCOMPARE(p.dm->Tab1->RecordCount(), s.rows(QStringLiteral("SELECT count(*) FROM 单位信息")).value(0).value(0).toInt());
    }

    // One file merged by both engines leaves the same rows, keys included: every column, NULL
    // beside empty texts, escapes COPY must carry, names of one key in other cases, a visit or
    // sale whose unit the file lacks, a replacement character the file really holds.
    void sameRowsAsTheFileImport()
    {
        TestProgram f;
        fill(f.db(), QStringLiteral("U|ABC公司|北京\nV|2024-01-02|好|谈妥\nS|电机|100|\nU|乙公司|上海"));
        f.db().exec(QStringLiteral("UPDATE 拜访记录 SET 日期 = NULL; UPDATE 销售记录 SET 产品 = NULL; "
                                   "INSERT INTO 单位信息 (单位名称) VALUES ('丙'); DELETE FROM 单位信息 WHERE 单位名称 = '丙'"));
        const QString imported = f.env.makeDatabase(QStringLiteral("import.ctm"));
        {
            SqlFile db(imported);
            QStringList columns;
            for (const QStringList &r : db.rows(QStringLiteral("SELECT name FROM pragma_table_info('单位信息') ORDER BY cid")))
                columns << r.value(0);
            QStringList values{QStringLiteral("50")};
            for (int c = 1; c < columns.size(); ++c)
                values << QStringLiteral("'值%1'").arg(c + 1);
            values[1] = QStringLiteral("'新公司'");
            values[3] = QStringLiteral("'a' || char(9) || 'b\\c' || char(10) || 'd' || char(13) || '\uFFFD'");
            db.exec(QStringLiteral("INSERT INTO 单位信息 (%1) VALUES (%2)").arg(columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))));
            db.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
            db.exec(QStringLiteral(
                "INSERT INTO 单位信息 (ID, 单位名称, 地址) VALUES (40, 'abc公司', '别处'), (60, NULL, NULL), (61, '', '空名'), (62, '新公司', 'x');"
                "INSERT INTO 拜访记录 (单位ID, 日期, 评定, 拜访小结) VALUES (40, '', '好', '已有'), (40, NULL, NULL, '新的'), "
                "(40, '2024-01-02', '好', NULL), (60, '2024-05-06', '差', NULL), (61, '2024-05-06', '差', '重复'), "
                "(50, 'A', 'b', 'c'), (62, 'a', 'b', '大小写不同'), (999, '2024-01-01', '好', '无主');"
                "INSERT INTO 销售记录 (单位ID, 产品, 价格, 备注) VALUES (40, '', '1', NULL), (40, '水泵', NULL, NULL), "
                "(61, NULL, '2', '无产品'), (62, 'x', '3', NULL), (50, 'x', '4', '重复');"));
        }
        // The server starts from the same live rows.
        ServerDb s;
        QVERIFY(s.ready());
        ServerDatabase::load(s.conninfo(), f.env.dbPath());
        QCOMPARE(s.contents(), fileContents(f.env.dbPath()));

        // The visit of no unit is told, in the same words by both.
        const QStringList leftOut{QStringLiteral("文件“%1”中的一些记录没有导入：表“拜访记录”中有 1 条记录的单位ID不是任何单位的 ID"
                                                 "（第一条的 ID 为 8，单位ID 为 999）。").arg(imported)};
        QVERIFY(f.startData());
        f.shell.fileAnswers.enqueue(imported);
        f.shell.messageAnswers << QMessageBox::Ok;
        FileCommands::importData(f.OpenDlg);
        QCOMPARE(f.shell.messageTexts(), leftOut);

        TestProgram p;
        QVERIFY(start(p, s));
        p.shell.fileAnswers.enqueue(imported);
        p.shell.messageAnswers << QMessageBox::Ok;
        FileCommands::importData(p.OpenDlg);
        QCOMPARE(p.shell.messageTexts(), leftOut);
        QCOMPARE(s.contents(), fileContents(f.env.dbPath()));
        QVERIFY(s.contents().contains(QStringLiteral("a\tb\\c\nd\r\uFFFD")));
    }

    // The file import's name cases on the server: the same unit found, or the same one added;
    // bytes the server cannot hold are refused with nothing changed.
    void namesFindTheirUnit_data() { nameMatchCases(); }
    void namesFindTheirUnit()
    {
        QFETCH(QStringList, live);
        QFETCH(QStringList, imported);
        QFETCH(QStringList, expected);
        QFETCH(bool, gbk);
        QFETCH(bool, large);
        ServerDb s;
        QVERIFY(s.ready());
        TestProgram p;
        const QString liveFile = p.env.makeDatabase(QStringLiteral("live.kdx"));
        const QList<qint64> ids = makeNameMatchLive(liveFile, gbk ? QStringList() : live, large);
        ServerDatabase::load(s.conninfo(), liveFile);
        const QString file = p.env.makeDatabase(QStringLiteral("names.ctm"));
        makeNameMatchImport(file, imported);
        QVERIFY(start(p, s));
        const QString before = s.contents();
        if (gbk)
            p.shell.messageAnswers << QMessageBox::Ok;
        p.shell.fileAnswers.enqueue(file);
        FileCommands::importData(p.OpenDlg);
        if (gbk) {
            QCOMPARE(p.shell.messages.size(), 1);
            QVERIFY2(p.shell.messages.at(0).text.contains(QStringLiteral("不是 UTF-8 编码的文本")), qPrintable(p.shell.messages.at(0).text));
            QCOMPARE(s.contents(), before);
            return;
        }
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QCOMPARE(nameMatchPlacement(s.dumpFile(), ids, imported), nameMatchExpected(expected));
    }

    // Nothing reaches the server, the user hears why, nothing is left beside the file.
    void refusesFile_data() { badFileCases(); }
    void refusesFile()
    {
        QFETCH(bool, restore);
        QFETCH(QString, setup);
        QFETCH(QString, why);
        ServerDb s;
        s.seed(QStringLiteral("U|甲公司|北京\nS|电机|1|"));
        TestProgram p;
        QVERIFY(start(p, s));
        const QString before = s.contents();
        const QString file = badFile(p, setup);
        const QStringList files = entries(QFileInfo(file).absolutePath());
        if (restore)
            p.shell.messageAnswers << QMessageBox::Yes;
        p.shell.messageAnswers << QMessageBox::Ok;
        p.shell.fileAnswers.enqueue(file);
        if (restore)
            FileCommands::restore(p.OpenDlg);
        else
            FileCommands::importData(p.OpenDlg);
        QCOMPARE(p.shell.messages.size(), restore ? 2 : 1);
        const auto &m = p.shell.messages.constLast();
        QCOMPARE(m.icon, Shell::Icon::Stop);
        QCOMPARE(m.caption, appTitle());
        const QString opening = restore ? QStringLiteral("数据恢复失败，服务器上的数据没有改变。\n")
                                        : QStringLiteral("无法导入文件“%1”：").arg(file);
        QVERIFY2(m.text.startsWith(opening), qPrintable(m.text));
        QVERIFY2(m.text.contains(file), qPrintable(m.text));
        QVERIFY2(m.text.contains(why), qPrintable(m.text));
        QCOMPARE(s.contents(), before);
        QCOMPARE(entries(QFileInfo(file).absolutePath()), files);
    }

    // Units and visits are in when a sale is refused: the one transaction takes them back.
    void importFailureMidwayChangesNothing()
    {
        ServerDb s;
        s.seed(QStringLiteral("U|甲公司|北京\nV|2024-01-02|好|"));
        s.exec(QString::fromUtf8(kRefuseBadSales));
        TestProgram p;
        QVERIFY(start(p, s));
        const QString before = s.contents();
        p.shell.messageAnswers << QMessageBox::Ok;
        p.shell.fileAnswers.enqueue(fileOf(p, QStringLiteral("U|甲公司|北京\nV|2024-03-04|好|\nU|乙公司|上海\nV|2024-01-02|好|\n"
                                                               "S|好货|1|\nS|坏|1|")));
        FileCommands::importData(p.OpenDlg);
        QCOMPARE(p.shell.messages.size(), 1);
        const auto &m = p.shell.messages.at(0);
        QVERIFY2(m.text.startsWith(QStringLiteral("导入过程中发生错误！\n")), qPrintable(m.text));
        QVERIFY2(m.text.contains(QStringLiteral("不收")), qPrintable(m.text)); // the server's reason
        QVERIFY2(m.text.contains(QStringLiteral("本次导入的数据已全部撤销。")), qPrintable(m.text));
        QCOMPARE(m.caption, appTitle());
        QCOMPARE(m.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(s.contents(), before);
    }

    // A long import says what it is doing; 取消 at any step undoes all of it without a word.
    void importProgressAndCancel_data()
    {
        QTest::addColumn<int>("cancelAt"); // the dialog's updates seen when 取消 is pressed; 0 never
        QTest::newRow("to the end") << 0;
        QTest::newRow("取消 at once") << 1;
        QTest::newRow("取消 while reading") << 3;
    }
    void importProgressAndCancel()
    {
        QFETCH(int, cancelAt);
        ServerDb s;
        s.seed(QString());
        TestProgram p;
        QVERIFY(start(p, s));
        const QString file = p.env.makeDatabase(QStringLiteral("import.ctm"));
        fillMany(file, 0, 40, 3);
        const QString before = s.contents();
        p.shell.fileAnswers.enqueue(file);
        int updates = 0;
        ProgressWatch watch([&](const ProgressWatch::Seen &) { return cancelAt > 0 && ++updates >= cancelAt; });
        FileCommands::importData(p.OpenDlg);
        QVERIFY(watch.last().cancel);
        QVERIFY(watch.last().modal);
        QCOMPARE(p.shell.messageTexts(), QStringList());
        if (cancelAt == 0) {
            QCOMPARE(watch.last().text, QStringLiteral("正在导入客户数据：合并到服务器……"));
            QVERIFY(std::any_of(watch.seen.begin(), watch.seen.end(), [](const ProgressWatch::Seen &w) {
                return w.text == QStringLiteral("正在导入客户数据：拜访记录 120 / 120 行……") && w.value == 120 && w.maximum == 120;
            }));
            QCOMPARE(s.rows(QStringLiteral("SELECT count(*) FROM 单位信息")), (QList<QStringList>{{"40"}}));
        } else {
            QVERIFY(watch.cancelled);
            QCOMPARE(s.contents(), before);
        }
    }

    void backupAndExport_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("ext");
        QTest::newRow("数据备份") << true << "数据备份" << "Orvane客户管理系统数据文件(*.kdx)|*.kdx|所有文件(*.*)|*.*" << "kdx";
        QTest::newRow("数据导出") << false << "导出客户数据" << "Orvane客户数据数据文件(*.ctm)|*.ctm|所有文件(*.*)|*.*" << "ctm";
    }
    void backupAndExport()
    {
        QFETCH(bool, backup);
        QFETCH(QString, title);
        QFETCH(QString, filter);
        QFETCH(QString, ext);
        ServerDb s;
        s.seed(QStringLiteral("U|甲公司|北京\nV|2024-01-02|好|谈妥\nS|电机|100|\nU|乙公司|上海\nS|水泵|2|"));
        s.exec(QStringLiteral("UPDATE 单位信息 SET 电话 = '', 传真 = NULL"));
        TestProgram p;
        QVERIFY(start(p, s));
        const QString folder = p.env.dir() + QStringLiteral("/copies");
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/copy.") + ext;
        writeBytes(target, "an older copy");
        p.shell.fileAnswers.enqueue(target);
        if (backup)
            FileCommands::backup(p.SaveDlg);
        else
            FileCommands::exportData(p.SaveDlg);
        QCOMPARE(p.shell.dialogs.size(), 1);
        const auto &d = p.shell.dialogs.at(0);
        QCOMPARE(d.mode, FileDialog::Mode::Save);
        QCOMPARE(d.title, title);
        QCOMPARE(d.filter, filter);
        QCOMPARE(d.defaultExt, ext);
        QCOMPARE(d.fileName, QString());
        QCOMPARE(p.shell.messageTexts(), QStringList());
        QCOMPARE(fileContents(target), s.contents());
        // A file the single-user program takes back: restore accepts it, nothing beside it.
        QCOMPARE(DataFileCheck::forRestore(target), QString());
        QCOMPARE(entries(folder), QStringList{QFileInfo(target).fileName()});
        QVERIFY(p.dm->Tab1->Active());
    }

    void backupFailureIsTold()
    {
        ServerDb s;
        s.seed(QStringLiteral("U|甲公司|北京"));
        TestProgram p;
        QVERIFY(start(p, s));
        p.shell.messageAnswers << QMessageBox::Ok;
        // A folder that cannot be: a file of that name is there.
        writeBytes(p.env.dir() + QStringLiteral("/taken"), "x");
        p.shell.fileAnswers.enqueue(p.env.dir() + QStringLiteral("/taken/copy.kdx"));
        FileCommands::backup(p.SaveDlg);
        QCOMPARE(p.shell.messages.size(), 1);
        QCOMPARE(p.shell.messages.at(0).icon, Shell::Icon::Stop);
        QVERIFY2(p.shell.messages.at(0).text.startsWith(QStringLiteral("数据备份失败。\n")), qPrintable(p.shell.messages.at(0).text));
        QVERIFY(p.dm->Tab1->Active());
    }

    void restoreReplacesAndKeepsSnapshot()
    {
        ServerDb s;
        s.seed(QStringLiteral("U|甲公司|北京\nV|2024-01-02|好|\nS|电机|1|\nU|乙公司|上海"));
        // Colleagues added units since, and deleted two: the server has handed out IDs up to 5.
        s.exec(QStringLiteral("INSERT INTO 单位信息 (单位名称) VALUES ('丙'), ('丁'), ('戊'); DELETE FROM 单位信息 WHERE 单位名称 IN ('丁', '戊')"));
        TestProgram p;
        QVERIFY(start(p, s));
        const QString before = s.contents();
        const QString folder = p.env.dir() + QStringLiteral("/offered");
        QVERIFY(QDir().mkpath(folder));
        const QString chosen = folder + QStringLiteral("/chosen.kdx");
        QVERIFY(QFile::copy(fileOf(p, QStringLiteral("U|己公司|广州\nS|水泵|2|\nV|2024-07-08|一般|再访\nU|庚|深圳")), chosen));
        SqlFile(chosen).exec(QStringLiteral("UPDATE 单位信息 SET 电话 = '' WHERE ID = 1"));
        p.shell.messageAnswers << QMessageBox::Yes << QMessageBox::Ok;
        p.shell.fileAnswers.enqueue(chosen);
        FileCommands::restore(p.OpenDlg);

        QCOMPARE(p.shell.messages.size(), 2);
        const auto &ask = p.shell.messages.at(0);
        QCOMPARE(ask.text, QStringLiteral("恢复将用所选文件替换服务器上的全部数据，其他用户的修改也会丢失。继续吗？"));
        QCOMPARE(ask.icon, Shell::Icon::Question);
        QCOMPARE(ask.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(ask.caption, appTitle());
        const auto &done = p.shell.messages.at(1);
        QCOMPARE(done.icon, Shell::Icon::Information);
        const QRegularExpressionMatch where =
            QRegularExpression(QStringLiteral("^数据已恢复。\n恢复前服务器上的数据已保存为“(.+)”。$")).match(done.text);
        QVERIFY2(where.hasMatch(), qPrintable(done.text));
        const QString snapshot = where.captured(1);
        QCOMPARE(QFileInfo(snapshot).absolutePath(), QFileInfo(chosen).absolutePath());
        QVERIFY2(QFileInfo(snapshot).fileName().startsWith(QStringLiteral("恢复前的服务器数据-")), qPrintable(snapshot));

        QCOMPARE(fileContents(snapshot), before);
        QCOMPARE(DataFileCheck::forRestore(snapshot), QString());
        QCOMPARE(s.contents(), fileContents(chosen));
        QCOMPARE(entries(folder), (QStringList{QStringLiteral("chosen.kdx"), QFileInfo(snapshot).fileName()}));
        // Never an ID handed out before: the next unit comes after 5.
        // The list shows the restored units.
        QCOMPARE(p.dm->Tab1->RecordCount(), 2);
        p.dm->Tab1->First();
        QCOMPARE(p.dm->Tab1->FieldByName(QStringLiteral("单位名称")).AsString(), QStringLiteral("己公司"));
        QCOMPARE(s.rows(QStringLiteral("INSERT INTO 单位信息 (单位名称) VALUES ('新') RETURNING id")), (QList<QStringList>{{"6"}}));
    }

    void restoreAnsweredNoChangesNothing()
    {
        ServerDb s;
        s.seed(QStringLiteral("U|甲公司|北京\nS|电机|1|"));
        TestProgram p;
        QVERIFY(start(p, s));
        const QString before = s.contents();
        const QString chosen = fileOf(p, QStringLiteral("U|己公司|广州"), QStringLiteral("chosen.kdx"));
        const QStringList files = entries(p.env.dir());
        p.shell.messageAnswers << QMessageBox::No;
        p.shell.fileAnswers.enqueue(chosen);
        FileCommands::restore(p.OpenDlg);
        QCOMPARE(p.shell.messageTexts(), QStringList{FileCommands::serverRestoreQuestion()});
        QCOMPARE(s.contents(), before);
        QCOMPARE(entries(p.env.dir()), files);
    }

    // The server refuses a row of the chosen file after everything was deleted and half the
    // file was in: all of it is taken back, and no snapshot is left to mislead.
    void restoreFailureMidwayChangesNothing()
    {
        ServerDb s;
        s.seed(QStringLiteral("U|甲公司|北京\nV|2024-01-02|好|\nS|电机|1|"));
        s.exec(QString::fromUtf8(kRefuseBadSales));
        TestProgram p;
        QVERIFY(start(p, s));
        const QString before = s.contents();
        const QString chosen = fileOf(p, QStringLiteral("U|己公司|广州\nV|2024-07-08|一般|\nS|水泵|2|\nS|坏|1|"), QStringLiteral("chosen.kdx"));
        const QStringList files = entries(p.env.dir());
        p.shell.messageAnswers << QMessageBox::Yes << QMessageBox::Ok;
        p.shell.fileAnswers.enqueue(chosen);
        FileCommands::restore(p.OpenDlg);
        QCOMPARE(p.shell.messages.size(), 2);
        QVERIFY2(p.shell.messages.at(1).text.startsWith(QStringLiteral("数据恢复失败，服务器上的数据没有改变。\n")),
                 qPrintable(p.shell.messages.at(1).text));
        QVERIFY2(p.shell.messages.at(1).text.contains(QStringLiteral("不收")), qPrintable(p.shell.messages.at(1).text));
        QCOMPARE(s.contents(), before);
        QCOMPARE(entries(p.env.dir()), files);
    }

    // A colleague's detail dialog holds changes not confirmed yet: the restore waits as long
    // as the program waits for any lock, then says why and changes nothing.
    void restoreWaitsForAColleague()
    {
        ServerDb s;
        s.seed(QStringLiteral("U|甲公司|北京\nS|电机|1|"));
        TestProgram p;
        QVERIFY(start(p, s));
        const QString before = s.contents();
        PgConnection colleague;
        colleague.open(s.conninfo());
        colleague.exec(QStringLiteral("BEGIN"));
        colleague.exec(QStringLiteral("UPDATE 单位信息 SET 地址 = '上海' WHERE 单位名称 = '甲公司'"));
        p.dm->ADOCn->SetLockWait(300);
        const QString chosen = fileOf(p, QStringLiteral("U|己公司|广州"), QStringLiteral("chosen.kdx"));
        const QStringList files = entries(p.env.dir());
        p.shell.messageAnswers << QMessageBox::Yes << QMessageBox::Ok;
        p.shell.fileAnswers.enqueue(chosen);
        FileCommands::restore(p.OpenDlg);
        colleague.exec(QStringLiteral("ROLLBACK"));
        QCOMPARE(p.shell.messages.size(), 2);
        const QString text = p.shell.messages.at(1).text;
        QVERIFY2(text.startsWith(QStringLiteral("数据恢复失败，服务器上的数据没有改变。\n其他用户正在修改服务器上的数据，请等他们确认或取消后再试。")),
                 qPrintable(text));
        QCOMPARE(s.contents(), before);
        QCOMPARE(entries(p.env.dir()), files);
    }

    // No daily copies in team mode: the window says so and offers none of a local file's.
    void autoBackupWindowInTeamMode()
    {
        ServerDb s;
        TestProgram p;
        QVERIFY(start(p, s));
        const QString folder = p.env.dir() + QStringLiteral("/data/自动备份");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(p.env.dbPath(), folder + QStringLiteral("/kdx-2026-01-02.dat")));
        TfrmAutoBackup dlg;
        dlg.show();
        QCOMPARE(dlg.lblFolder->text(), QStringLiteral("团队模式下数据在服务器上，不做每日自动备份；请用“数据备份”保存快照。"));
        QCOMPARE(dlg.lstCopies->rowCount(), 0);
        QVERIFY(!dlg.btnRestore->isEnabled());
        dlg.close();
    }
};

QTEST_MAIN(tst_teamfiles)
#include "tst_teamfiles.moc"
