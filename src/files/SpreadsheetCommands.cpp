/*
 * Runs the spreadsheet exports and the CSV import from dialog to closing message, leaving the
 * reading, writing and database work to ListExport, CsvImport and FileCopy. Both exports go
 * through runExport, which asks for the target and then calls the writer it was given. The import
 * goes strictly in order: plan the file, show the plan, copy the database file, apply the plan,
 * refresh the list. Nothing is written before the preview is confirmed, so earlier failures can
 * all say that the database is unchanged. Commands work on the shared DataMod, so each checks
 * haveUnits before touching it.
 */
#include "files/SpreadsheetCommands.h"

#include "data/Datamodule.h"
#include "files/CsvImport.h"
#include "files/Frm_csvimport.h"
#include "files/ListExport.h"
#include "platform/db/DataError.h"
#include "platform/shell/FileCopy.h"
#include "platform/shell/FileDialog.h"
#include "platform/shell/LongWork.h"
#include "platform/shell/Shell.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace {

// A CSV larger than this is no customer list.
constexpr qint64 kMaxCsvBytes = 512LL * 1024 * 1024;

void tell(QWidget *parent, const QString &text, Shell::Icon icon)
{
    Shell::instance().messageBox(parent, Shell::applicationTitle(), text, icon, QMessageBox::Ok);
}

// Tests the pointer, the connection and the table in that order, so a missing DataMod is never
// dereferenced. Callers rely on a true result when they later use DataMod without checks of their
// own.
bool haveUnits(QWidget *parent)
{
    if (DataMod && DataMod->ADOCn->Connected() && DataMod->Tab1->Active())
        return true;
    tell(parent, QStringLiteral("数据库没有打开，无法进行。"), Shell::Icon::Warning);
    return false;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Shared by safetyCopyName, which writes it, and removeCutOffSafetyCopies, which searches for it.
// Both must keep the same wording and the same time layout, or cut-off copies are no longer
// recognised.
const QString kSafetyCopyWords = QStringLiteral("-导入CSV前-");

// Beside the live file, under a name that says when and why it was made.
QString safetyCopyName()
{
    // Only the last suffix is dropped: "team.v2.dat" at 09:05:07 on 3 January 2024 gives
    // "team.v2-导入CSV前-20240103-090507.dat" in the same folder.
    const QFileInfo live(DataMod->ADOCn->DataSourcePath());
    return live.absoluteDir().filePath(live.completeBaseName() + kSafetyCopyWords
                                       + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
                                       + QStringLiteral(".dat"));
}

QString outOfMemory()
{
    return QStringLiteral("内存不足。请关闭其他程序后再试。");
}

QString rejectedLines(const CsvImport::Plan &plan)
{
    QStringList out;
    for (const CsvImport::PlannedRow &row : plan.rejected) {
        // Keeps the message box to a readable size: 20 rejected rows are listed in full, while
        // with 21 the last entry becomes the ellipsis.
        if (out.size() == 20) {
            out << QStringLiteral("……");
            break;
        }
        out << QStringLiteral("第 %1 行（%2）").arg(row.line).arg(row.reason);
    }
    return out.join(QStringLiteral("，"));
}

// Asks for the target, writes it with `write` under a wait cursor and a bar, and tells a failure.
// True when the file was written.
bool runExport(QWidget *parent, FileDialog &dlg, const QString &kind, const QString &filter, const QString &ext,
               const std::function<QString(const ListExport::Progress &)> &write)
{
    if (!haveUnits(parent))
        return false;
    dlg.SetTitle(QStringLiteral("导出到") + kind);
    dlg.SetFilter(filter);
    dlg.SetDefaultExt(ext);
    if (!dlg.Execute(parent))
        return false;
    QString error;
    {
        // The inner block ends the LongWork before any failure message is shown.
        LongWork work(QStringLiteral("正在导出到%1……").arg(kind), 0, LongWork::Cancel::Allowed, parent);
        error = write([&](qint64 done, qint64 total) {
            // The bar starts with a total of 0 because the amount is known only once the writer
            // reports it. The result of step goes back to the writer, which is how a cancel
            // reaches it.
            work.setTotal(int(total));
            return work.step(int(done));
        });
        // Checked before the error text, so a cancelled export ends silently whatever the writer
        // returned.
        if (work.cancelled())
            return false;
    }
    if (!error.isEmpty()) {
        tell(parent, QStringLiteral("导出到%1失败：").arg(kind) + error, Shell::Icon::Warning);
        return false;
    }
    return true;
}

} // namespace

namespace SpreadsheetCommands {

int removeCutOffSafetyCopies(const QString &livePath)
{
    const QFileInfo live(livePath);
    const QDir dir = live.absoluteDir();
    // The base name is escaped because it may hold characters such as "." or "(" that mean
    // something in a pattern. The capture drops the leading dot and the ".tmp-" tail, leaving the
    // name of the finished copy.
    const QRegularExpression leftover(QStringLiteral("^\\.(%1\\d{8}-\\d{6}\\.dat)\\.tmp-")
                                          .arg(QRegularExpression::escape(live.completeBaseName() + kSafetyCopyWords)));
    // A set, so that several leftovers of one copy lead to a single removeStale call for that
    // target.
    QSet<QString> targets;
    // Names starting with a dot count as hidden on Unix, so they are listed only with
    // QDir::Hidden. This filter is wide; the expression above then insists on the digits of the
    // time stamp.
    const QStringList hidden = dir.entryList({QStringLiteral(".") + live.completeBaseName() + kSafetyCopyWords + QLatin1Char('*')},
                                             QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : hidden) {
        const auto m = leftover.match(name);
        if (m.hasMatch())
            targets.insert(m.captured(1));
    }
    int removed = 0;
    // The copy's own clean-up leaves those a running program is still writing.
    for (const QString &target : std::as_const(targets))
        removed += FileCopy::removeStale(dir.filePath(target));
    return removed;
}

void exportExcel(QWidget *parent)
{
    FileDialog dlg(FileDialog::Mode::Save);
    // Filled by toXlsx through the pointer passed in the lambda, and read only after runExport has
    // returned true.
    int truncated = 0;
    const bool done = runExport(parent, dlg, QStringLiteral("Excel"), QStringLiteral("Excel 工作簿(*.xlsx)|*.xlsx"),
                                QStringLiteral("xlsx"), [&](const ListExport::Progress &progress) {
                                    // The file name is read inside the lambda because the dialog
                                    // has no answer until runExport has executed it.
                                    return ListExport::toXlsx(dlg.FileName(), *DataMod->Tab1, *DataMod->ADOCn, progress,
                                                              &truncated);
                                });
    if (!done)
        return;
    QString text = QStringLiteral("已将列表中的 %1 个单位及其销售记录、拜访记录导出到文件：\n%2")
                       .arg(DataMod->Tab1->RecordCount())
                       .arg(native(dlg.FileName()));
    if (truncated > 0)
        text += QStringLiteral("\n有 %1 个单元格的内容超过 Excel 每格 32767 个字符的上限，超出的部分没有写入。").arg(truncated);
    tell(parent, text, Shell::Icon::Information);
}

// The export's file types, in the order of the dialog's list.
const QString &csvFilter()
{
    static const QString filter = QStringLiteral("CSV UTF-8 (*.csv)|*.csv|CSV GB18030 (*.csv)|*.csv|"
                                                 "CSV GBK（Excel 中文版） (*.csv)|*.csv");
    return filter;
}

CsvFormat::Encoding csvEncodingOfType(int filterIndex)
{
    // The numbers follow the order of csvFilter, counted from 1, so the two must change together.
    // Index 1 and any unexpected value give UTF-8 with a byte order mark.
    switch (filterIndex) {
    case 2:
        return CsvFormat::Encoding::Gb18030;
    case 3:
        return CsvFormat::Encoding::Cp936;
    default:
        return CsvFormat::Encoding::Utf8Bom;
    }
}

void exportCsv(QWidget *parent)
{
    FileDialog dlg(FileDialog::Mode::Save);
    // Declared outside the lambda because the closing message names the encoding that was really
    // used.
    auto encoding = CsvFormat::Encoding::Utf8Bom;
    const bool done = runExport(parent, dlg, QStringLiteral("CSV"), csvFilter(), QStringLiteral("csv"),
                                [&](const ListExport::Progress &progress) {
                                    // The file type chosen in the dialog is the encoding.
                                    encoding = csvEncodingOfType(dlg.FilterIndex());
                                    return ListExport::toCsv(dlg.FileName(), *DataMod->Tab1, encoding, progress);
                                });
    if (!done)
        return;
    tell(parent,
         QStringLiteral("已将列表中的 %1 个单位导出到文件（%2 编码）：\n%3")
             .arg(DataMod->Tab1->RecordCount())
             .arg(CsvFormat::encodingName(encoding), native(dlg.FileName())),
         Shell::Icon::Information);
}

void importCsv(QWidget *parent)
{
    if (!haveUnits(parent))
        return;
    FileDialog dlg(FileDialog::Mode::Open);
    dlg.SetTitle(QStringLiteral("从CSV导入单位"));
    dlg.SetFilter(QStringLiteral("CSV 文件(*.csv)|*.csv|文本文件(*.txt)|*.txt|所有文件(*.*)|*.*"));
    dlg.SetDefaultExt(QStringLiteral("csv"));
    if (!dlg.Execute(parent))
        return;
    const QString path = dlg.FileName();
    // Used only while the database is still untouched, since its text promises that nothing
    // changed.
    auto refuse = [&](const QString &why) {
        tell(parent, QStringLiteral("无法导入文件“%1”：%2\n数据库没有改变。").arg(native(path), why), Shell::Icon::Warning);
    };

    CsvImport::Plan plan;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return refuse(file.errorString());
        // Checked before any reading, so an oversized file costs no time or memory.
        if (file.size() > kMaxCsvBytes)
            return refuse(QStringLiteral("文件太大（超过 512 MB），不像是一份单位列表。"));
        LongWork reading(QStringLiteral("正在读取文件……"), 0, LongWork::Cancel::Allowed, parent);
        plan = CsvImport::plan(file, CsvImport::namesIn(*DataMod->ADOCn), [&](qint64 done, qint64 total) {
            // In kilobytes: a bar counts in int.
            reading.setTotal(int(total >> 10));
            return reading.step(int(done >> 10));
        });
        // A cancelled reading leaves without a message, before the plan is looked at.
        if (reading.cancelled())
            return;
    } catch (const DataError &e) {
        return refuse(e.text());
    } catch (const std::bad_alloc &) {
        return refuse(outOfMemory());
    }
    if (!plan.error.isEmpty())
        return refuse(plan.error);

    TfrmCsvImport preview(path, plan, parent);
    if (preview.exec() != FormDialog::mrOk)
        return;

    // The name holds the current second, so it is taken once and kept; the closing message must
    // name the file that was written.
    const QString copy = safetyCopyName();
    QString copyError;
    bool committed = false;
    {
        LongWork work(QStringLiteral("正在从CSV导入单位……"), int(plan.toAdd()), LongWork::Cancel::Allowed, parent);
        // The copy has to precede apply to hold the state before the import. If it fails, the
        // import does not start.
        if (!FileCopy::copy(DataMod->ADOCn->DataSourcePath(), copy, &copyError))
            return refuse(QStringLiteral("导入前无法备份数据库：") + copyError);
        try {
            // The bar's total was given to the constructor, so the second argument is ignored. A
            // false result is treated below as a cancel, while errors arrive as exceptions.
            committed = CsvImport::apply(plan, *DataMod->ADOCn, [&](int done, int) { return work.step(done); });
        } catch (const DataError &e) {
            // This text holds only as long as apply undoes everything before it throws.
            tell(parent,
                 QStringLiteral("导入过程中发生错误，本次导入的数据已全部撤销，数据库没有改变。\n%1").arg(e.text()),
                 Shell::Icon::Warning);
            return;
        } catch (const std::bad_alloc &) {
            tell(parent, QStringLiteral("导入过程中发生错误，本次导入的数据已全部撤销，数据库没有改变。\n") + outOfMemory(),
                 Shell::Icon::Warning);
            return;
        }
    }
    if (!committed) {
        tell(parent, QStringLiteral("导入已取消，数据库没有改变。"), Shell::Icon::Information);
        return;
    }
    // The rows were added through the connection, so the open table is read again before the
    // result is told.
    DataMod->Tab1->Refresh();

    QString text = QStringLiteral("导入完成：新增 %1 个单位。").arg(plan.toAdd());
    // This line and the two after it appear only for counts above zero, so a clean import reports
    // just the added units and the backup.
    if (const int present = plan.count(CsvImport::RowFate::Present))
        text += QStringLiteral("\n%1 行的单位已在数据库中，没有再导入。").arg(present);
    if (const int merged = plan.count(CsvImport::RowFate::Merged))
        text += QStringLiteral("\n%1 行与文件中前面同名的行合并为一个单位。").arg(merged);
    if (const int rejected = plan.count(CsvImport::RowFate::Rejected))
        text += QStringLiteral("\n%1 行不能导入：%2。").arg(rejected).arg(rejectedLines(plan));
    text += QStringLiteral("\n导入前的数据库已备份为：%1").arg(native(copy));
    tell(parent, text, Shell::Icon::Information);
}

} // namespace SpreadsheetCommands
