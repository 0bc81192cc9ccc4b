// 工具: the unit list to Excel and CSV, and units from CSV merged in by name.

#include "common/DialogDriver.h"
#include "common/ProgressWatch.h"
#include "common/TestProgram.h"

#include "data/Datamodule.h"
#include "files/CsvImport.h"
#include "files/CsvFormat.h"
#include "files/Frm_csvimport.h"
#include "files/SpreadsheetCommands.h"
#include "files/UnitNameIndex.h"
#include "platform/db/DataError.h"
#include "platform/shell/AppPaths.h"
#include "platform/shell/FileDialog.h"
#include "platform/shell/Shell.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike here. The callers compare the result with known bytes or a known start, where a missing
// file shows up as a mismatch.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held. A file that cannot be opened ends the whole test program
// through qFatal, not just the running test. The QFile goes out of scope on return, which flushes
// and closes it, so the import that follows can read all of it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// GB18030 gives the characters of GBK the same bytes that GBK gives them, so for ordinary Chinese
// text the result also serves as a GBK file. encode() returns a proxy that does its work when it
// becomes the QByteArray, which happens in the return statement while enc is still alive.
QByteArray gbk(const QString &text)
{
    QStringEncoder enc("GB18030");
    return enc.encode(text);
}

// Twenty columns, the same number that excelWorkbook expects in the header of the unit sheet. ID
// is not among them, so unitsOf can compare two databases that number their units differently; the
// order of the units still counts.
const QStringList &storedColumns()
{
    static const QStringList c{"单位名称", "单位性质", "地址", "省市", "邮编", "联系人", "职务", "手机", "联系人1",
                               "职务1", "手机1", "联系人2", "职务2", "手机2", "电话", "传真", "开户行", "账号",
                               "税务登记号", "类型"};
    return c;
}

// Every unit of a file, its named columns joined, in ID order.
QStringList unitsOf(const QString &path)
{
    SqlFile db(path);
    QStringList out;
    for (const QStringList &row : db.rows(QStringLiteral("SELECT %1 FROM 单位信息 ORDER BY ID").arg(storedColumns().join(QLatin1Char(',')))))
        out << row.join(QLatin1Char('|'));
    return out;
}

// ORVANE_TEST_FIXTURES has to expand to a string literal, because it is joined to "/csv/" by the
// compiler inside QStringLiteral.
QString fixture(const QString &name)
{
    return QStringLiteral(ORVANE_TEST_FIXTURES "/csv/") + name;
}

// The text another program reads from `bytes`: `program` gets them on its standard input.
QString readBy(const QString &program, const QStringList &args, const QByteArray &bytes)
{
    QProcess p;
    // start() returns before the program runs; QProcess keeps the written bytes and passes them on
    // while waitForFinished turns its loop.
    p.start(program, args);
    p.write(bytes);
    // A reader that reads to the end of its input waits until this channel is closed; without it
    // the wait below would run into its 60 seconds.
    p.closeWriteChannel();
    // A timeout, a crash and a non-zero exit code all end in a text that starts with "<" and
    // carries the program's error output. It cannot match the expected file text, so the caller's
    // comparison fails and shows the reason.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<%1 refused: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Drives the spreadsheet commands as a user would, with a new TestProgram for each test and data
// row. A test seeds units, starts the data module, queues the answers to file and message dialogs,
// and sets up a DialogDriver for the preview, all before the command runs, since the command
// returns only when its dialogs are done. Then it checks the messages shown, the files on disk and
// the database. The planning tests skip all this and call CsvImport::plan directly on bytes.
class tst_Spreadsheets : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;

    // The tests write through db() only before this call; afterwards they just read with it. The
    // result must be checked, as nothing that uses dm can work when the start fails.
    [[nodiscard]] bool startProgram() { return m_program->startData(); }

    // Presses 导入 in the preview.
    static DialogDriver pressImport()
    {
        // Returned as a prvalue, so the driver is built directly in the caller's variable and is
        // neither copied nor moved. The caller must hold it before it runs the import, because the
        // preview is modal and nothing after the command runs until it closes.
        return DialogDriver("TfrmCsvImport", [](QWidget *w) {
            QTest::mouseClick(Modal::child<QPushButton>(w, "btnImport"), Qt::LeftButton);
        });
    }

    // Seeds units whose texts a spreadsheet would spoil: leading zeros, long digit strings,
    // separators, quotes and line breaks, a character outside the BMP.
    void seedTrickyUnits()
    {
        // The three units divide the cases: the first has a sale and a visit, the second only a
        // sale, the third neither. So a full export counts 3 units, and the filtered workbook has
        // 2 units, 2 sales and 1 visit.
        SqlFile &db = m_program->db();
        const qint64 a = db.addUnit({{"单位名称", "甲,乙贸易公司"}, {"地址", "北京市\n海淀区"}, {"手机", "013900001111"},
                                     {"账号", "6222000012345678901"}, {"税务登记号", "91110108MA0012345X"},
                                     {"电话", "010-12345678-1234"}, {"邮编", "010010"}, {"类型", "重点"}});
        db.addSale(a, "打印机", "1200.00", "含\"税\"");
        db.addVisit(a, "2026-01-05", "好", "谈了新合同");
        const qint64 b = db.addUnit({{"单位名称", "𠀀字号公司"}, {"联系人", "张三"}, {"职务", "经理"}});
        db.addSale(b, "墨盒", "35", "");
        db.addUnit({{"单位名称", "ABC公司"}, {"地址", "上海"}});
    }

    // Returns the JSON on success and Python's error output on failure. The callers parse either
    // one: an error text is no JSON and gives an empty object, and their QVERIFY2 then prints the
    // text itself.
    QString runXlsxReader(const QString &path)
    {
        // openpyxl reads the workbook as Excel would show it; the _xHHHH_ escapes of inline
        // texts, which it leaves as they are, are read as the format says, with its own helper.
        const char *script = R"PY(
import json, sys, openpyxl
from openpyxl.utils.escape import unescape
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames}
for ws in wb.worksheets:
    rows = [[unescape(c.value) if isinstance(c.value, str) else c.value for c in r] for r in ws.iter_rows()]
    types = [[c.data_type for c in r] for r in ws.iter_rows()]
    formats = [[c.number_format for c in r] for r in ws.iter_rows()]
    out[ws.title] = {"rows": rows, "types": types, "formats": formats, "freeze": ws.freeze_panes,
                     "filter": ws.auto_filter.ref, "bold": ws.cell(1, 1).font.b,
                     "widthA": ws.column_dimensions["A"].width}
print(json.dumps(out))  # escaped: the JSON reader drops a U+FEFF that starts a string
)PY";
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
        if (!py.waitForFinished(60000) || py.exitCode() != 0)
            return QString::fromUtf8(py.readAllStandardError());
        return QString::fromUtf8(py.readAllStandardOutput());
    }

private slots:
    // Qt Test calls this before each test function and again for each of its data rows, so no row
    // sees the units, files or queued answers of the one before.
    void init() { m_program = std::make_unique<TestProgram>(); }

    // Runs after each data row, also after a failed one. finish() comes first because it needs the
    // program, and its complaint is read while the program still exists.
    void cleanup()
    {
        if (m_program)
            QVERIFY2(m_program->finish(), m_program->complaint());
        // Destroyed before the check for leftover windows, so that windows which the program
        // itself owns are gone by then and do not count.
        m_program.reset();
        QVERIFY2(noTopLevelLeft(), leftOver());
    }

    void mapsHeadersPeopleWrite()
    {
        // The last two columns have no header, as Excel writes cells once used.
        const QByteArray csv = QStringLiteral("公司名称,联系电话,手机号,银行账号,省份,ID,备注2,客户名称, 税号 ,, \r\nA,1,2,3,4,5,6,7,8,,\r\n").toUtf8();
        const CsvImport::Plan p = CsvImport::plan(csv, {});
        QCOMPARE(p.error, QString());
        // One entry for each of the 11 header fields, empty where the column is not imported.
        // Blanks around a header do not matter: " 税号 " becomes 税务登记号.
        QCOMPARE(p.columns, (QStringList{"单位名称", "电话", "手机", "账号", "省市", "", "", "", "税务登记号", "", ""}));
        // 客户名称 does stand for 单位名称 when it is alone, as importsAnExcelGbkFile shows, but here 公司名称
        // has taken that column first. The two columns without a header are dropped without being
        // listed.
        QCOMPARE(p.ignored, (QStringList{"ID", "备注2", "客户名称"}));
        QCOMPARE(p.rowCount, 1);
        // Values exist only for the mapped columns, in file order: fields 1 to 5 and field 9 of
        // the row, which gives A, 1, 2, 3, 4 and 8.
        QCOMPARE(p.firstRows.first().values, (QStringList{"A", "1", "2", "3", "4", "8"}));
    }

    void decidesEachRow()
    {
        const QByteArray csv = QStringLiteral(
            "单位名称,地址,电话\n"
            "abc公司,上海,1\n"        // 2: ABC公司 is in the database (Latin letters without case)
            "新公司,,\n"              // 3: added; what it leaves empty the next row of its name fills
            ",北京,2\n"               // 4: no name
            "新公司,广州,3\n"         // 5: merged into line 3
            "多字段,a,b,c\n"          // 6: more fields than the header
            "少字段\n"                // 7: fewer: the rest is empty
            "  \n").toUtf8();          // 8: a name of blanks only
        // The plan is given keys, not names as typed. The key of ABC公司 equals that of abc公司, which
        // is why the first row counts as present.
        const CsvImport::Plan p = CsvImport::plan(csv, {UnitNameIndex::key(QStringLiteral("ABC公司"))});
        QCOMPARE(p.error, QString());
        const QList<CsvImport::PlannedRow> rows = p.allRows();
        QCOMPARE(p.rowCount, 7);
        QCOMPARE(rows.size(), 7);
        QCOMPARE(rows.at(0).fate, CsvImport::RowFate::Present);
        QCOMPARE(rows.at(1).fate, CsvImport::RowFate::Add);
        QCOMPARE(rows.at(1).values, (QStringList{"新公司", "广州", "3"}));
        QCOMPARE(rows.at(2).fate, CsvImport::RowFate::Rejected);
        QCOMPARE(rows.at(2).reason, QStringLiteral("没有单位名称"));
        QCOMPARE(rows.at(3).fate, CsvImport::RowFate::Merged);
        QCOMPARE(rows.at(4).fate, CsvImport::RowFate::Rejected);
        QCOMPARE(rows.at(4).line, 6);
        QVERIFY(rows.at(4).reason.contains(QStringLiteral("字段比表头多")));
        QCOMPARE(rows.at(5).fate, CsvImport::RowFate::Add);
        QCOMPARE(rows.at(5).values, (QStringList{"少字段", "", ""}));
        QCOMPARE(rows.at(6).fate, CsvImport::RowFate::Rejected);
        QCOMPARE(p.toAdd(), 2);
        QCOMPARE(p.count(CsvImport::RowFate::Rejected), 3);
    }

    void refusesFilesItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("文件是空的");
        QTest::newRow("no name column") << QByteArray("a,b\n1,2\n") << QStringLiteral("单位名称");
        // The length is given because the bytes contain zeros; without it the array would end at
        // the first of them.
        QTest::newRow("binary") << QByteArray("PK\x03\x04\0\0\x08\0", 8) << QStringLiteral("不是文本文件");
        QTest::newRow("unterminated quote") << QStringLiteral("单位名称\n\"甲\n").toUtf8() << QStringLiteral("第 2 行");
    }

    // Through the command: one message, nothing written, no safety copy left.
    void refusesFilesItCannotRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        QVERIFY(startProgram());
        const QString csv = m_program->env.dir() + QStringLiteral("/bad.csv");
        writeFile(csv, bytes);
        // Read after the start, so that whatever opening the database writes is already in it and
        // only the import could make a difference.
        const QByteArray before = bytesOf(m_program->env.dbPath());
        m_program->shell.fileAnswers << csv;
        m_program->shell.messageAnswers << QMessageBox::Ok;
        SpreadsheetCommands::importCsv(nullptr);
        QCOMPARE(m_program->shell.messages.size(), 1);
        QVERIFY2(m_program->shell.messages.first().text.contains(says), qPrintable(m_program->shell.messages.first().text));
        QVERIFY(m_program->shell.messages.first().text.contains(QStringLiteral("数据库没有改变")));
        QCOMPARE(bytesOf(m_program->env.dbPath()), before);
        // The listing shows every visible file in the data folder, so a safety copy or a journal
        // that stayed behind would fail this check as well.
        QCOMPARE(QDir(m_program->env.dir() + QStringLiteral("/data")).entryList(QDir::Files), QStringList{"kdx.dat"});
    }

    // A file as Excel saves it on a Chinese Windows, imported through the preview.
    void importsAnExcelGbkFile()
    {
        // This unit makes the second data row one that is already present, next to one row to add
        // and one without a name.
        m_program->db().addUnit(QStringLiteral("已有公司"));
        QVERIFY(startProgram());
        const QString csv = m_program->env.dir() + QStringLiteral("/客户.csv");
        writeFile(csv, gbk(QStringLiteral("客户名称,地址,联系电话,银行账号\r\n"
                                          "\"华北,东方公司\",北京市,010-12345678,0622200001234567890\r\n"
                                          "已有公司,上海,,\r\n"
                                          ",无名,,\r\n")));
        const QByteArray before = bytesOf(m_program->env.dbPath());
        m_program->shell.fileAnswers << csv;
        m_program->shell.messageAnswers << QMessageBox::Ok;
        // QVERIFY and QCOMPARE return from the lambda only. A failed check is recorded and skips
        // the click on 导入, while the test function itself goes on once importCsv returns.
        DialogDriver preview("TfrmCsvImport", [&](QWidget *w) {
            auto *dlg = static_cast<TfrmCsvImport *>(w);
            QVERIFY(dlg->lblFormat->text().contains(QStringLiteral("GBK")));
            QVERIFY(dlg->lblFormat->text().contains(QStringLiteral("逗号")));
            QVERIFY(dlg->lblMapping->text().contains(QStringLiteral("客户名称 → 单位名称")));
            QCOMPARE(dlg->grdPreview->rowCount(), 3);
            // The grid has two columns of its own before those of the file: the name, field 0, is
            // in column 2, and the account, field 3, is in column 5. The comma inside the quotes
            // must not have split the name.
            QCOMPARE(dlg->grdPreview->item(0, 2)->text(), QStringLiteral("华北,东方公司"));
            QCOMPARE(dlg->grdPreview->item(0, 5)->text(), QStringLiteral("0622200001234567890"));
            QVERIFY(dlg->lblCounts->text().contains(QStringLiteral("将新增 1 个单位")));
            QVERIFY(dlg->memRejected->toPlainText().contains(QStringLiteral("第 4 行：没有单位名称")));
            QTest::mouseClick(dlg->btnImport, Qt::LeftButton);
        });
        SpreadsheetCommands::importCsv(nullptr);
        QVERIFY2(preview.ran(), preview.why());

        // 已有公司 keeps its empty address although the file gives 上海 for it: a unit that is present
        // is left alone, not filled in. The account keeps its leading zero and all its digits.
        QCOMPARE(m_program->db().rows(QStringLiteral("SELECT 单位名称, 地址, 电话, 账号 FROM 单位信息 ORDER BY ID")),
                 (QList<QStringList>{{"已有公司", "", "", ""}, {"华北,东方公司", "北京市", "010-12345678", "0622200001234567890"}}));
        // The dataset the program has open must show the new unit too, not just the file.
        QCOMPARE(m_program->dm->Tab1->RecordCount(), 2);
        QCOMPARE(m_program->shell.messages.size(), 1);
        const QString summary = m_program->shell.messages.first().text;
        QVERIFY2(summary.startsWith(QStringLiteral("导入完成：新增 1 个单位。")), qPrintable(summary));
        QVERIFY(summary.contains(QStringLiteral("第 4 行（没有单位名称）")));
        // The safety copy is named in the summary and holds the file as it was.
        const QStringList copies = QDir(m_program->env.dir() + QStringLiteral("/data")).entryList({"kdx-导入CSV前-*.dat"});
        // The copy's name has a part that changes from run to run, so it is found by pattern.
        // Exactly one must exist.
        QCOMPARE(copies.size(), 1);
        QVERIFY(summary.contains(copies.first()));
        // Equal to the bytes read before the command, so the copy was made before the import wrote
        // its first unit.
        QCOMPARE(bytesOf(m_program->env.dir() + QStringLiteral("/data/") + copies.first()), before);
    }

    void cancelInThePreviewChangesNothing()
    {
        QVERIFY(startProgram());
        const QString csv = m_program->env.dir() + QStringLiteral("/a.csv");
        writeFile(csv, QByteArray("单位名称\n甲\n"));
        const QByteArray before = bytesOf(m_program->env.dbPath());
        m_program->shell.fileAnswers << csv;
        // No message answer is queued here, because giving up in the preview is not reported to
        // the user.
        DialogDriver preview("TfrmCsvImport", [](QWidget *w) {
            QTest::mouseClick(Modal::child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
        });
        SpreadsheetCommands::importCsv(nullptr);
        QVERIFY2(preview.ran(), preview.why());
        QVERIFY(m_program->shell.messages.isEmpty());
        QCOMPARE(bytesOf(m_program->env.dbPath()), before);
        QCOMPARE(QDir(m_program->env.dir() + QStringLiteral("/data")).entryList(QDir::Files), QStringList{"kdx.dat"});
    }

    // The keyboard alone: from the grid, Tab reaches the rejected lines, then 导入, then 取消,
    // however many cells the grid has, and Enter presses the button reached.
    void keyboardReachesTheButtons()
    {
        QVERIFY(startProgram());
        const QString csv = m_program->env.dir() + QStringLiteral("/a.csv");
        writeFile(csv, QByteArray("单位名称,地址,电话,账号\n甲,北京,1,2\n乙,上海,3,4\n丙,,5,6\n,无名,,\n"));
        m_program->shell.fileAnswers << csv;
        m_program->shell.messageAnswers << QMessageBox::Ok;
        QStringList focusOrder;
        DialogDriver preview("TfrmCsvImport", [&](QWidget *w) {
            QCOMPARE(QApplication::focusWidget(), Modal::child<QTableWidget>(w, "grdPreview"));
            // Three Tabs record the order and end on 取消. One step back returns to 导入, and Return
            // there starts the import, so both directions and the key press are covered.
            for (int i = 0; i < 3; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                focusOrder << QApplication::focusWidget()->objectName();
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        SpreadsheetCommands::importCsv(nullptr);
        QVERIFY2(preview.ran(), preview.why());
        QCOMPARE(focusOrder, (QStringList{"memRejected", "btnImport", "btnCancel"}));
        // Four data rows, one of them without a name, leave three units. The count also proves
        // that Return pressed 导入 and not 取消.
        QCOMPARE(m_program->db().rows(QStringLiteral("SELECT count(*) FROM 单位信息")).value(0).value(0), QStringLiteral("3"));
    }

    // The encoding is the file type picked in the real save dialog, whose type box shows the
    // descriptions without their patterns.
    void realSaveDialogReportsThePickedType_data()
    {
        QTest::addColumn<int>("picked");
        QTest::newRow("CSV UTF-8") << 0;
        QTest::newRow("CSV GB18030") << 1;
        QTest::newRow("CSV GBK（Excel 中文版）") << 2;
    }

    void realSaveDialogReportsThePickedType()
    {
        QFETCH(int, picked);
        // The scripted shell would answer without opening a dialog, so this test uses the real
        // one.
        QtShell real;
        FileDialog dlg(FileDialog::Mode::Save);
        dlg.SetFilter(SpreadsheetCommands::csvFilter());
        dlg.SetDefaultExt(QStringLiteral("csv"));
        const QString target = m_program->env.dir() + QStringLiteral("/list.csv");
        DialogDriver save("QFileDialog", [&](QWidget *w) {
            // fileTypeCombo and fileNameEdit are the object names of Qt's own file dialog; a
            // native dialog has no such widgets.
            auto *box = Modal::child<QComboBox>(w, "fileTypeCombo");
            QCOMPARE(box->itemText(1), QStringLiteral("CSV GB18030 (*.csv)"));
            QCOMPARE(box->itemText(2), QStringLiteral("CSV GBK（Excel 中文版） (*.csv)"));
            box->setCurrentIndex(picked);
            auto *name = Modal::child<QLineEdit>(w, "fileNameEdit");
            name->setText(target);
            // Return in the name field accepts the dialog, which lets runFileDialog come back with
            // true.
            QTest::keyClick(name, Qt::Key_Return);
        });
        QVERIFY(real.runFileDialog(nullptr, dlg));
        QVERIFY2(save.ran(), save.why());
        // The box counts from 0 and FilterIndex from 1, so the third entry, 2, is reported as 3.
        // The same numbers are used for filterAnswers in the export tests: 1 is UTF-8, 2 is
        // GB18030 and 3 is GBK.
        QCOMPARE(dlg.FilterIndex(), picked + 1);
        QCOMPARE(dlg.FileName(), target);
    }

    // The import shows a modal bar with 取消 that runs to the end; 取消
    // rolls back everything (the safety copy stays).
    void importShowsItsProgress_data()
    {
        // 0 means that 取消 is never pressed; any other number is the progress value from which on
        // it is.
        QTest::addColumn<int>("cancelAt");
        QTest::newRow("to the end") << 0;
        QTest::newRow("取消 half-way") << 500;
    }

    void importShowsItsProgress()
    {
        QFETCH(int, cancelAt);
        QVERIFY(startProgram());
        QByteArray bytes("单位名称,地址\r\n");
        // arg() replaces both places of %1, so i = 7 gives 公司7,地址7. The names all differ, which
        // keeps rows from being merged and makes 1200 rows 1200 units.
        for (int i = 0; i < 1200; ++i)
            bytes += QStringLiteral("公司%1,地址%1\r\n").arg(i).toUtf8();
        const QString csv = m_program->env.dir() + QStringLiteral("/many.csv");
        writeFile(csv, bytes);
        const QByteArray before = bytesOf(m_program->env.dbPath());
        m_program->shell.fileAnswers << csv;
        m_program->shell.messageAnswers << QMessageBox::Ok;
        DialogDriver preview = pressImport();
        // Compares with >= because the bar may move in steps that pass over 500 itself.
        ProgressWatch watch([&](const ProgressWatch::Seen &s) { return cancelAt > 0 && s.value >= cancelAt; });
        SpreadsheetCommands::importCsv(nullptr);
        QVERIFY2(preview.ran(), preview.why());
        QVERIFY(!watch.seen.isEmpty());
        QCOMPARE(watch.last().text, QStringLiteral("正在从CSV导入单位……"));
        QCOMPARE(watch.last().maximum, 1200);
        QVERIFY(watch.last().modal);
        QVERIFY(watch.last().cancel);
        // With 取消 offered the pointer says the dialog can be used.
        QCOMPARE(watch.last().cursor, Qt::BusyCursor);
        // Both outcomes end in exactly one message, so the single Ok queued above serves either
        // row.
        QCOMPARE(m_program->shell.messages.size(), 1);
        if (cancelAt == 0) {
            QCOMPARE(watch.last().value, 1200);
            QVERIFY(m_program->shell.messages.first().text.startsWith(QStringLiteral("导入完成：新增 1200 个单位。")));
            QCOMPARE(m_program->dm->Tab1->RecordCount(), 1200);
        } else {
            QVERIFY(watch.cancelled);
            QCOMPARE(m_program->shell.messages.first().text, QStringLiteral("导入已取消，数据库没有改变。"));
            // At least 500 rows had been worked through when 取消 was pressed, so a count of 0 means
            // that those were undone too.
            QCOMPARE(m_program->db().rows(QStringLiteral("SELECT count(*) FROM 单位信息")).value(0).value(0), QStringLiteral("0"));
        }
    }

    // Export shows the same bar, and 取消 leaves no file behind.
    void exportShowsItsProgress_data()
    {
        QTest::addColumn<bool>("excel");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("CSV") << false << false;
        QTest::newRow("CSV, 取消") << false << true;
        QTest::newRow("Excel") << true << false;
        QTest::newRow("Excel, 取消") << true << true;
    }

    void exportShowsItsProgress()
    {
        QFETCH(bool, excel);
        QFETCH(bool, cancel);
        // Enough units for a few steps of the bar.
        m_program->db().exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4100) "
                                            "INSERT INTO 单位信息 (单位名称) SELECT '公司' || i FROM n"));
        QVERIFY(startProgram());
        // A folder that holds nothing else, so that counting its files tells whether the export
        // left anything.
        QTemporaryDir away;
        const QString target = away.filePath(excel ? QStringLiteral("list.xlsx") : QStringLiteral("list.csv"));
        m_program->shell.fileAnswers << target;
        if (!cancel)
            m_program->shell.messageAnswers << QMessageBox::Ok;
        // Asks for 取消 at the first step that is seen, or not at all.
        ProgressWatch watch([&](const ProgressWatch::Seen &) { return cancel; });
        if (excel)
            SpreadsheetCommands::exportExcel(nullptr);
        else
            SpreadsheetCommands::exportCsv(nullptr);
        QVERIFY(!watch.seen.isEmpty());
        QCOMPARE(watch.last().text, excel ? QStringLiteral("正在导出到Excel……") : QStringLiteral("正在导出到CSV……"));
        QVERIFY(watch.last().modal);
        QVERIFY(watch.last().cancel);
        QCOMPARE(watch.last().cursor, Qt::BusyCursor);
        QCOMPARE(watch.cancelled, cancel);
        QCOMPARE(QFileInfo::exists(target), !cancel);
        // Hidden files are listed as well, so a partly written file under a temporary name would
        // also be found after 取消.
        QCOMPARE(QDir(away.path()).entryList(QDir::Files | QDir::Hidden).size(), cancel ? 0 : 1);
        // A cancelled export ends without a message, which is why no answer was queued for it
        // above.
        QCOMPARE(m_program->shell.messages.size(), cancel ? 0 : 1);
    }

    // A failure half-way (here a trigger that refuses the third unit) leaves nothing of the import.
    void aFailureRollsBackWhole()
    {
        {
            SqlFile &db = m_program->db();
            db.exec(SqlFile::refusal(QStringLiteral("refuse"), QStringLiteral("INSERT"), QStringLiteral("单位信息"),
                                     QStringLiteral("NEW.单位名称 = '丙'"), QStringLiteral("refused")));
        }
        QVERIFY(startProgram());
        // No existing names are passed, as the database is empty. apply is then called directly,
        // without preview or progress bar.
        const CsvImport::Plan p = CsvImport::plan(QByteArray("单位名称\n甲\n乙\n丙\n丁\n"), {});
        QCOMPARE(p.toAdd(), 4);
        QVERIFY_THROWS_EXCEPTION(DataError, CsvImport::apply(p, *m_program->dm->ADOCn));
        QVERIFY(!m_program->dm->ADOCn->InTransaction());
        // 甲 and 乙 come before the refused 丙, so they were inserted already and must disappear
        // again. An open transaction would hide this, hence the check before it.
        QCOMPARE(m_program->db().count(QStringLiteral("单位信息")), 0);
    }

    // Export to CSV in either encoding and import into an empty database: the same units.
    void csvRoundTrip_data()
    {
        QTest::addColumn<int>("fileType");
        QTest::addColumn<QByteArray>("starts");
        // The expected first bytes tell the two types apart: UTF-8 starts with a byte order mark,
        // GB18030 directly with the header text.
        QTest::newRow("CSV UTF-8") << 1 << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("CSV GB18030") << 2 << gbk(QStringLiteral("单位名称,"));
    }

    void csvRoundTrip()
    {
        QFETCH(int, fileType);
        QFETCH(QByteArray, starts);
        seedTrickyUnits();
        QVERIFY(startProgram());
        QTemporaryDir away; // the file outlives the installation it came from
        // Given without an extension. The export has to add .csv, and the rest of the test reads
        // the file under that longer name.
        const QString csv = away.filePath(QStringLiteral("导出"));
        m_program->shell.fileAnswers << csv;
        m_program->shell.filterAnswers << fileType;
        m_program->shell.messageAnswers << QMessageBox::Ok;
        SpreadsheetCommands::exportCsv(nullptr);
        QCOMPARE(m_program->shell.dialogs.size(), 1);
        QCOMPARE(m_program->shell.dialogs.first().filter, SpreadsheetCommands::csvFilter());
        QCOMPARE(m_program->shell.messages.size(), 1);
        QVERIFY(m_program->shell.messages.first().text.contains(QStringLiteral("3 个单位")));
        const QByteArray written = bytesOf(csv + QStringLiteral(".csv"));
        QVERIFY(written.startsWith(starts));
        QVERIFY(written.contains("\r\n"));
        // Read now, because this database belongs to the first program, which is about to go.
        const QStringList exported = unitsOf(m_program->env.dbPath());
        // cleanup() will only see the second program, so the first one has to be finished and
        // checked here.
        QVERIFY2(m_program->finish(), m_program->complaint());

        // Another installation with an empty database takes them in.
        m_program.reset();
        // The old program was destroyed by the reset just before. Assigning straight away would
        // build the new one while the old one still existed.
        m_program = std::make_unique<TestProgram>();
        QVERIFY(startProgram());
        m_program->shell.fileAnswers << csv + QStringLiteral(".csv");
        m_program->shell.messageAnswers << QMessageBox::Ok;
        DialogDriver preview = pressImport();
        SpreadsheetCommands::importCsv(nullptr);
        QVERIFY2(preview.ran(), preview.why());
        QCOMPARE(unitsOf(m_program->env.dbPath()), exported);
    }

    // Files as other programs write them, imported and exported again in the type named for
    // the encoding: the same bytes, which the named readers read as the text they came from.
    void filesAsToolsWriteThem_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("encodingShown");
        QTest::addColumn<int>("exportType");
        QTest::addColumn<QString>("expected");
        QTest::newRow("GB18030 by iconv, € as A2 E3") << "units.gb18030.csv" << "GB18030" << 2 << "units.gb18030.csv";
        // The preview gives this file the same encoding name as the one above. Only the type
        // chosen for export, 3 instead of 2, brings back its own bytes.
        QTest::newRow("CP936 by iconv, € as 0x80") << "units.cp936.csv" << "GB18030" << 3 << "units.cp936.csv";
        QTest::newRow("UTF-8 with BOM") << "units.utf8-bom.csv" << "UTF-8（带 BOM）" << 1 << "units.utf8-bom.csv";
        // Type 1 writes a byte order mark whatever the source had, so this row and both UTF-16
        // rows must all end in the same file.
        QTest::newRow("UTF-8 without BOM") << "units.utf8.csv" << "UTF-8" << 1 << "units.utf8-bom.csv";
        QTest::newRow("UTF-16 LE") << "units.utf16le.csv" << "UTF-16 LE" << 1 << "units.utf8-bom.csv";
        QTest::newRow("UTF-16 BE") << "units.utf16be.csv" << "UTF-16 BE" << 1 << "units.utf8-bom.csv";
    }

    void filesAsToolsWriteThem()
    {
        QFETCH(QString, file);
        QFETCH(QString, encodingShown);
        QFETCH(int, exportType);
        QFETCH(QString, expected);
        QVERIFY(startProgram());
        m_program->shell.fileAnswers << fixture(file);
        m_program->shell.messageAnswers << QMessageBox::Ok;
        DialogDriver preview("TfrmCsvImport", [&](QWidget *w) {
            auto *dlg = static_cast<TfrmCsvImport *>(w);
            QVERIFY2(dlg->lblFormat->text().contains(QStringLiteral("编码：") + encodingShown), qPrintable(dlg->lblFormat->text()));
            QTest::mouseClick(dlg->btnImport, Qt::LeftButton);
        });
        SpreadsheetCommands::importCsv(nullptr);
        QVERIFY2(preview.ran(), preview.why());
        // value(0) gives an empty message when there is none, so the check fails in the normal way
        // where first() would stop on an empty list.
        QVERIFY2(m_program->shell.messages.value(0).text.startsWith(QStringLiteral("导入完成")),
                 qPrintable(m_program->shell.messages.value(0).text));
        // Stored as the text itself: the ' that kept a spreadsheet from a formula is gone.
        const QList<QStringList> first = m_program->db().rows(
            QStringLiteral("SELECT 单位名称, 联系人, 电话, 传真, 税务登记号, 开户行, 职务, 类型 FROM 单位信息 ORDER BY ID LIMIT 1"));
        // Some of these texts begin with an apostrophe of their own, such as '=1 and 'abc, and
        // must keep it. The import may therefore not simply strip every leading apostrophe.
        QCOMPARE(first, (QList<QStringList>{{"欧元€贸易公司", "=HYPERLINK(\"http://example.com\",\"点我\")", "+86 10 1234", "-5",
                                             "@SUM(A1)", "'=1", "'abc", "价格 € 100"}}));

        QTemporaryDir away;
        const QString out = away.filePath(QStringLiteral("again.csv"));
        m_program->shell.fileAnswers << out;
        m_program->shell.filterAnswers << exportType;
        m_program->shell.messageAnswers << QMessageBox::Ok;
        SpreadsheetCommands::exportCsv(nullptr);
        // Index 1, because the message of the import is still in the list at index 0.
        QVERIFY2(m_program->shell.messages.value(1).text.startsWith(QStringLiteral("已将列表中的")),
                 qPrintable(m_program->shell.messages.value(1).text));
        const QByteArray written = bytesOf(out);
        QCOMPARE(written, bytesOf(fixture(expected)));

        // The reader each type is named for gets the text back.
        const bool narrow = exportType == 3;
        // The GBK type is compared with a text of its own; the other types share units.utf8.csv.
        const QString source = QString::fromUtf8(bytesOf(fixture(narrow ? "units-narrow.utf8-bom.csv" : "units.utf8.csv")))
                                   .remove(QChar(0xFEFF), Qt::CaseSensitive);
        const QString decoded = narrow ? readBy("iconv", {"-f", "CP936", "-t", "UTF-8"}, written)
            : readBy("/usr/bin/python3",
                     {"-c", QStringLiteral("import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('%1').encode())")
                                .arg(exportType == 2 ? "gb18030" : "utf-8-sig")},
                     written);
        // U+FEFF is taken out of both sides, as a mark at the start may or may not survive the
        // decoding. That also removes the one inside a cell, which is why it is looked for
        // separately below.
        QCOMPARE(QString(decoded).remove(QChar(0xFEFF)), source);
        // The GB18030 file is read by a second program as well, so its bytes do not depend on one
        // decoder's tables.
        if (exportType == 2)
            QCOMPARE(QString(readBy("iconv", {"-f", "GB18030", "-t", "UTF-8"}, written)).remove(QChar(0xFEFF)), source);
        if (!narrow)
            QVERIFY(decoded.contains(QStringLiteral(",\uFEFF开头是 BOM 的地址,")));
    }

    // A character the chosen encoding cannot hold: no file, a message that names the cells and
    // the types that can hold it.
    void gbkExportRefusesWhatItCannotHold()
    {
        m_program->db().addUnit({{"单位名称", "表情公司"}, {"地址", "😀 大厦"}});
        // The € here must not be refused, since the GBK type can write it. Only the emoji in the
        // first unit and the 𠀀 in the third cannot be held, which makes the two cells of the
        // message.
        m_program->db().addUnit({{"单位名称", "普通公司"}, {"地址", "北京"}, {"类型", "€"}});
        m_program->db().addUnit(QStringLiteral("𠀀字号"));
        QVERIFY(startProgram());
        QTemporaryDir away;
        const QString out = away.filePath(QStringLiteral("gbk.csv"));
        m_program->shell.fileAnswers << out;
        m_program->shell.filterAnswers << 3;
        m_program->shell.messageAnswers << QMessageBox::Ok;
        SpreadsheetCommands::exportCsv(nullptr);
        QCOMPARE(m_program->shell.messages.size(), 1);
        const QString text = m_program->shell.messages.first().text;
        QVERIFY2(text.contains(QStringLiteral("有 2 个单元格")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("单位“表情公司”的“地址”")));
        QVERIFY(text.contains(QStringLiteral("单位“𠀀字号”的“单位名称”")));
        QVERIFY(text.contains(QStringLiteral("U+1F600")));
        QVERIFY(text.contains(QStringLiteral("“CSV UTF-8”或“CSV GB18030”")));
        QVERIFY(!text.contains(QStringLiteral("普通公司")));
        // Hidden files count too, so not even a temporary file may remain after the refusal.
        QCOMPARE(QDir(away.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A field of 1048576 characters is read whatever its bytes; one more character is refused,
    // and the message says characters.
    void fieldLimitCountsCharacters_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("read");
        QTest::newRow("ASCII, at the limit") << "x" << CsvFormat::maxFieldChars << true;
        QTest::newRow("CJK (3 bytes each), at the limit") << "甲" << CsvFormat::maxFieldChars << true;
        // This row needs 2097152 UTF-16 units for 1048576 characters. A limit that counted
        // QString's size would refuse it, and one that counted bytes would refuse the CJK row
        // already.
        QTest::newRow("emoji (two UTF-16 units), at the limit") << "😀" << CsvFormat::maxFieldChars << true;
        QTest::newRow("CJK, one over") << "甲" << CsvFormat::maxFieldChars + 1 << false;
    }

    void fieldLimitCountsCharacters()
    {
        QFETCH(QString, character);
        QFETCH(int, count);
        QFETCH(bool, read);
        const QByteArray csv = QStringLiteral("单位名称,地址\n甲,\"").toUtf8() + character.toUtf8().repeated(count) + "\"\n";
        const CsvImport::Plan p = CsvImport::plan(csv, {});
        if (read) {
            QCOMPARE(p.error, QString());
            // size() counts UTF-16 units, so the count is multiplied by the units of one
            // character: 1 for x and 甲, 2 for the emoji.
            QCOMPARE(p.firstRows.value(0).values.value(1).size(), count * character.size());
        } else {
            QCOMPARE(p.error, QStringLiteral("第 2 行有一个超过 1048576 个字符的字段，文件可能已损坏。"));
        }
    }

    // Texts the workbook format would otherwise spoil: its own escapes written as text, line
    // breaks as LF, a BOM that starts a text.
    void excelKeepsEveryCharacter()
    {
        // Built from QChar: a BOM at the start of UTF-8 bytes would be dropped on the way in.
        const QString bomFirst = QChar(0xFEFF) + QStringLiteral("开头公司");
        m_program->db().addUnit({{"单位名称", bomFirst}, {"地址", "第一行\r\n第二行\r第三行"},
                                 {"类型", "_x000D_ 与 _x005F_ 与 _X0041_"}, {"联系人", "_x00e9_"}});
        QVERIFY(startProgram());
        const QString path = m_program->env.dir() + QStringLiteral("/escapes.xlsx");
        m_program->shell.fileAnswers << path;
        m_program->shell.messageAnswers << QMessageBox::Ok;
        SpreadsheetCommands::exportExcel(nullptr);

        const QString json = runXlsxReader(path);
        const QJsonObject book = QJsonDocument::fromJson(json.toUtf8()).object();
        QVERIFY2(!book.isEmpty(), qPrintable(json));
        const QJsonArray rows = book.value("单位信息").toObject().value("rows").toArray();
        // Cells are found by header text, so the test does not depend on the order of the columns.
        const QVariantList header = rows.at(0).toArray().toVariantList();
        const QJsonArray unit = rows.at(1).toArray();
        QCOMPARE(unit.at(header.indexOf(QStringLiteral("单位名称"))).toString(), bomFirst);
        // Both \r\n and a lone \r come back as one \n, so three lines stay three lines.
        QCOMPARE(unit.at(header.indexOf(QStringLiteral("地址"))).toString(), QStringLiteral("第一行\n第二行\n第三行"));
        // The reader undoes one level of escapes. To come back as the text _x000D_, the cell must
        // hold _x005F_x000D_; written as it is, it would turn into a carriage return.
        QCOMPARE(unit.at(header.indexOf(QStringLiteral("类型"))).toString(), QStringLiteral("_x000D_ 与 _x005F_ 与 _X0041_"));
        QCOMPARE(unit.at(header.indexOf(QStringLiteral("联系人"))).toString(), QStringLiteral("_x00e9_"));
        const QJsonArray sales = book.value("销售记录").toObject().value("rows").toArray();
        // The unit has no sales, but the sheet is still there with its header row.
        QCOMPARE(sales.size(), 1);
    }

    void excelWorkbook()
    {
        seedTrickyUnits();
        QVERIFY(startProgram());
        // Only what the list shows: here the units whose name holds 公司 but not ABC's.
        m_program->dm->Tab1->SetFilter(QStringLiteral("单位名称 like '%贸易%' or 单位名称 like '𠀀%'"));
        // With the filter on, 甲,乙贸易公司 and 𠀀字号公司 remain and ABC公司 is hidden. The export must follow
        // the list, not the table.
        m_program->dm->Tab1->SetFiltered(true);
        QCOMPARE(m_program->dm->Tab1->RecordCount(), 2);
        const QString path = m_program->env.dir() + QStringLiteral("/列表.xlsx");
        m_program->shell.fileAnswers << path;
        m_program->shell.messageAnswers << QMessageBox::Ok;
        SpreadsheetCommands::exportExcel(nullptr);
        QCOMPARE(m_program->shell.messages.size(), 1);
        QVERIFY(m_program->shell.messages.first().text.contains(QStringLiteral("2 个单位")));

        const QString json = runXlsxReader(path);
        const QJsonObject book = QJsonDocument::fromJson(json.toUtf8()).object();
        QVERIFY2(!book.isEmpty(), qPrintable(json));
        QCOMPARE(book.value("sheets").toArray().toVariantList(),
                 (QVariantList{QStringLiteral("单位信息"), QStringLiteral("销售记录"), QStringLiteral("拜访记录")}));
        const QJsonObject units = book.value("单位信息").toObject();
        const QJsonArray rows = units.value("rows").toArray();
        // The header and the two units that pass the filter.
        QCOMPARE(rows.size(), 3);
        const QJsonArray header = rows.at(0).toArray();
        QCOMPARE(header.at(0).toString(), QStringLiteral("单位名称"));
        QCOMPARE(header.at(1).toString(), QStringLiteral("地址"));
        QCOMPARE(header.at(8).toString(), QStringLiteral("账号"));
        QCOMPARE(header.size(), 20);
        QVERIFY(!header.toVariantList().contains(QStringLiteral("备用1")));
        QCOMPARE(units.value("freeze").toString(), QStringLiteral("A2"));
        QCOMPARE(units.value("bold").toBool(), true);
        QVERIFY(units.value("filter").toString().startsWith(QStringLiteral("A1:")));
        QVERIFY(units.value("widthA").toDouble() > 12);
        const QJsonArray first = rows.at(1).toArray();
        QCOMPARE(first.at(0).toString(), QStringLiteral("甲,乙贸易公司"));
        QCOMPARE(first.at(1).toString(), QStringLiteral("北京市\n海淀区"));
        // Digits stay text: every digit of the account, the leading zero of the mobile.
        const int account = header.toVariantList().indexOf(QStringLiteral("账号"));
        // Looked up by name, because in this sheet the columns come in another order than in
        // storedColumns(): 地址 is second here.
        const int mobile = header.toVariantList().indexOf(QStringLiteral("手机"));
        QCOMPARE(first.at(account).toString(), QStringLiteral("6222000012345678901"));
        QCOMPARE(first.at(mobile).toString(), QStringLiteral("013900001111"));
        QCOMPARE(units.value("types").toArray().at(1).toArray().at(account).toString(), QStringLiteral("s"));
        // Formatted as text too, so what a user types into the cell later stays text.
        QCOMPARE(units.value("formats").toArray().at(1).toArray().at(account).toString(), QStringLiteral("@"));

        const QJsonArray sales = book.value("销售记录").toObject().value("rows").toArray();
        // The header and one sale for each of the two units. Every row repeats the name of its
        // unit, which is what links it to the first sheet.
        QCOMPARE(sales.size(), 3);
        QCOMPARE(sales.at(0).toArray().toVariantList(),
                 (QVariantList{QStringLiteral("单位名称"), QStringLiteral("产品"), QStringLiteral("价格"), QStringLiteral("备注")}));
        QCOMPARE(sales.at(1).toArray().at(0).toString(), QStringLiteral("甲,乙贸易公司"));
        QCOMPARE(sales.at(1).toArray().at(3).toString(), QStringLiteral("含\"税\""));
        QCOMPARE(sales.at(2).toArray().at(0).toString(), QStringLiteral("𠀀字号公司"));
        const QJsonArray visits = book.value("拜访记录").toObject().value("rows").toArray();
        QCOMPARE(visits.size(), 2);
        QCOMPARE(visits.at(1).toArray().at(3).toString(), QStringLiteral("谈了新合同"));
        // Nothing but the workbook is left beside it.
        QCOMPARE(QDir(m_program->env.dir()).entryList({"*列表*"}, QDir::Files | QDir::Hidden), QStringList{"列表.xlsx"});
    }
};

// Qt Test's main for a widget program creates the QApplication that the dialogs need. The moc file
// is included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Spreadsheets)
#include "tst_spreadsheets.moc"
