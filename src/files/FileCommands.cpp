#include "files/FileCommands.h"

#include "data/Datamodule.h"
#include "files/CustomerImport.h"
#include "files/DataFileCheck.h"
#include "files/ServerDatabase.h"
#include "files/ServerWork.h"
#include "files/SpreadsheetCommands.h"
#include "platform/db/DataError.h"
#include "platform/db/DatabaseFile.h"
#include "platform/shell/AppPaths.h"
#include "platform/shell/FileCopy.h"
#include "platform/shell/FileDialog.h"
#include "platform/shell/LongWork.h"
#include "platform/shell/Shell.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

QString backupFilter()
{
    return QStringLiteral("Orvane客户管理系统数据文件(*.kdx)|*.kdx|所有文件(*.*)|*.*");
}

QString exportFilter()
{
    return QStringLiteral("Orvane客户数据数据文件(*.ctm)|*.ctm|所有文件(*.*)|*.*");
}

// Set each time, so whatever another command left in the dialog does not matter.
bool choose(FileDialog &dlg, const QString &title, const QString &filter, const QString &ext)
{
    dlg.SetTitle(title);
    dlg.SetFilter(filter);
    dlg.SetDefaultExt(ext);
    dlg.SetFileName(QString());
    return dlg.Execute(QApplication::activeWindow());
}

// The live file by its real name, so that messages name it plainly and what is kept beside
// it lies beside the file itself.
QString livePath()
{
    const QString path = AppPaths::databasePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

void closeDatabase()
{
    DataMod->Tab1->Close();
    DataMod->ADOCn->Close();
}

// Opens the database again and then tells what went wrong, if anything; the message still
// comes when opening fails, and the opening error goes on to the application's display.
void reopenAndReport(const QString &failure)
{
    const auto report = qScopeGuard([&failure] {
        if (!failure.isEmpty())
            showApplicationError(failure);
    });
    DataMod->ADOCn->Open();
    DataMod->Tab1->Open();
}

// The closed live file, made whole: what a program that ended abruptly left is finished as
// the engine would finish it. An empty text when a copy of the main file is all of it.
QString settleLiveFile(const QString &live)
{
    try {
        return DatabaseFile::settle(live);
    } catch (const DataError &e) {
        return e.text();
    }
}

// Backup and export: the live file, copied whole while nothing holds it open.
void copyLiveFile(FileDialog &dlg, const QString &busyText, const QString &failedText)
{
    const QString target = dlg.FileName();
    const QString live = livePath();
    LongWork work(busyText);
    closeDatabase();
    FileCommands::removeLeftovers();
    QString error = settleLiveFile(live);
    if (error.isEmpty())
        FileCopy::copy(live, target, &error, FileCopy::Leftover::Visible);
    reopenAndReport(error.isEmpty() ? QString() : failedText + QLatin1Char('\n') + error);
}

// What keeps a chosen file from being a restore's source at all, or an empty text.
QString missingSource(const QString &source)
{
    const QFileInfo fi(source);
    if (!fi.exists())
        return QStringLiteral("找不到文件“%1”。").arg(source);
    if (!fi.isFile())
        return QStringLiteral("“%1”不是文件。").arg(source);
    return QString();
}

QString unfinishedSource(const QString &source)
{
    if (const QString j = DatabaseFile::unfinishedSideFile(source); !j.isEmpty())
        return QStringLiteral("文件“%1”旁有未处理完的日志文件“%2”，它的内容可能不完整。").arg(source, j);
    return QString();
}

// Puts `source` in place of the live file; returns what went wrong, or an empty text.
// The live file stays untouched unless the chosen one has been copied beside it whole and
// found to be a sound database of ours.
QString replaceLiveFile(const QString &source, const QString &live)
{
    if (const QString m = missingSource(source); !m.isEmpty())
        return m;
    if (FileCopy::sameFile(source, live))
        return QString();
    if (const QString j = settleLiveFile(live); !j.isEmpty())
        return j;
    if (const QString j = unfinishedSource(source); !j.isEmpty())
        return j;
    // A quick look at the header first, so a large file of another kind is not copied at all.
    if (const QString p = DatabaseFile::kindProblem(source); !p.isEmpty())
        return QStringLiteral("文件“%1”不能用来恢复数据：%2。").arg(source, p);

    FileCopy staged;
    if (!staged.stage(source, live))
        return staged.errorString() + QStringLiteral("。");
    // What is checked is exactly what will be put in place.
    if (const QString p = DataFileCheck::forRestoreInPlace(staged.stagedPath()); !p.isEmpty())
        return QStringLiteral("文件“%1”不能用来恢复数据：%2。").arg(source, p);
    if (!staged.commit(live + QStringLiteral(".bak")))
        return staged.errorString() + QStringLiteral("。");
    DatabaseFile::removeSideFiles(live);
    return QString();
}

// ---- team mode: the data lives on a server, the commands move snapshots to and from it ----

bool onServer()
{
    return DataMod->ADOCn->OnServer();
}

// Backup and export: one consistent snapshot of the server, written as a database file.
void dumpServer(FileDialog &dlg, const QString &stem, const QString &failedText)
{
    const QString target = dlg.FileName();
    QString error;
    {
        LongWork work(stem + QStringLiteral("……"));
        try {
            ServerDatabase::dump(DataMod->ADOCn->Server(), target, ServerWork::progressOf(work, stem));
        } catch (const DataError &e) {
            error = failedText + QLatin1Char('\n') + e.text();
        }
    }
    ServerWork::readAgain(error);
}

// Where a restore keeps what the server held, beside the chosen file, under a name of its own.
QString snapshotBeside(const QString &source)
{
    const QDir dir = QFileInfo(source).absoluteDir();
    const QString stem = QStringLiteral("恢复前的服务器数据-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = dir.filePath(stem + QStringLiteral(".kdx"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1-%2.kdx").arg(stem).arg(n));
    return path;
}

bool restoreServerFrom(const QString &source)
{
    const QString snapshot = snapshotBeside(source);
    QString error = missingSource(source);
    if (error.isEmpty())
        error = unfinishedSource(source);
    if (error.isEmpty()) {
        LongWork work(QStringLiteral("正在恢复数据……"));
        try {
            ServerDatabase::replace(DataMod->ADOCn->Server(), source, snapshot,
                                    ServerWork::progressOf(work, QStringLiteral("正在恢复数据")), DataMod->ADOCn->LockWait());
        } catch (const ServerDatabase::FileRefused &e) {
            error = QStringLiteral("文件“%1”不能用来恢复数据：%2。").arg(source, e.text());
        } catch (const DataError &e) {
            error = e.text();
        }
    }
    ServerWork::readAgain(error.isEmpty() ? QString() : QStringLiteral("数据恢复失败，服务器上的数据没有改变。\n") + error);
    if (!error.isEmpty())
        return false;
    Shell::instance().messageBox(QApplication::activeWindow(), Shell::applicationTitle(),
                                 QStringLiteral("数据已恢复。\n恢复前服务器上的数据已保存为“%1”。").arg(QDir::toNativeSeparators(snapshot)),
                                 Shell::Icon::Information, QMessageBox::Ok);
    return true;
}

bool restoreConfirmed()
{
    return Shell::instance().messageBox(QApplication::activeWindow(), Shell::applicationTitle(),
                                        FileCommands::serverRestoreQuestion(), Shell::Icon::Question,
                                        QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace

namespace FileCommands {

void backup(FileDialog &SaveDlg)
{
    if (!DataMod)
        return;
    if (!choose(SaveDlg, QStringLiteral("数据备份"), backupFilter(), QStringLiteral("kdx")))
        return;
    if (onServer()) {
        dumpServer(SaveDlg, QStringLiteral("正在备份数据"), QStringLiteral("数据备份失败。"));
        return;
    }
    copyLiveFile(SaveDlg, QStringLiteral("正在备份数据……"), QStringLiteral("数据备份失败。"));
}

void exportData(FileDialog &SaveDlg)
{
    if (!DataMod)
        return;
    if (!choose(SaveDlg, QStringLiteral("导出客户数据"), exportFilter(), QStringLiteral("ctm")))
        return;
    if (onServer()) {
        dumpServer(SaveDlg, QStringLiteral("正在导出客户数据"), QStringLiteral("客户数据导出失败。"));
        return;
    }
    copyLiveFile(SaveDlg, QStringLiteral("正在导出客户数据……"), QStringLiteral("客户数据导出失败。"));
}

void restore(FileDialog &OpenDlg)
{
    if (!DataMod)
        return;
    if (!choose(OpenDlg, QStringLiteral("数据恢复"), backupFilter(), QStringLiteral("kdx")))
        return;
    // Every colleague's data is replaced: asked first.
    if (onServer() && !restoreConfirmed())
        return;
    restoreFrom(OpenDlg.FileName());
}

bool restoreFrom(const QString &source)
{
    if (!DataMod)
        return false;
    if (onServer())
        return restoreServerFrom(source);
    const QString live = livePath();
    LongWork work(QStringLiteral("正在恢复数据：复制并检查文件……"));
    closeDatabase();
    removeLeftovers();
    const QString error = replaceLiveFile(source, live);
    work.step(0, QStringLiteral("正在恢复数据：打开数据库……"));
    reopenAndReport(error.isEmpty() ? QString()
                                    : QStringLiteral("数据恢复失败，数据库没有改变。\n") + error);
    return error.isEmpty();
}

QString serverRestoreQuestion()
{
    return QStringLiteral("恢复将用所选文件替换服务器上的全部数据，其他用户的修改也会丢失。继续吗？");
}

QString replacedFileName()
{
    return livePath() + QStringLiteral(".bak");
}

void removeLeftovers()
{
    const QString live = livePath();
    FileCopy::removeStale(live);
    FileCopy::removeStale(live + QStringLiteral(".bak"));
    SpreadsheetCommands::removeCutOffSafetyCopies(live);
}

void importData(FileDialog &OpenDlg)
{
    if (!choose(OpenDlg, QStringLiteral("导入客户数据"), exportFilter(), QStringLiteral("ctm")))
        return;
    CustomerImport::run(OpenDlg.FileName());
}

} // namespace FileCommands
