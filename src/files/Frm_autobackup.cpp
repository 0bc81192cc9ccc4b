/*
 * Lists the automatic copies in the folder that belongs to the current database and restores the
 * one chosen. The constructor builds the widgets and fixes the folder; showEvent then fills the
 * table through LoadCopies, so the list is read from disk at each showing. Column 0 of a row
 * carries the copy's path, which btnRestoreClick hands to FileCommands::restoreFrom after a
 * question. The dialog closes with mrOk only when the copy was put in place.
 */
#include "files/Frm_autobackup.h"

#include "data/Datamodule.h"
#include "files/AutoBackup.h"
#include "files/FileCommands.h"
#include "platform/shell/AppPaths.h"
#include "platform/shell/Shell.h"

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>

namespace {

QString number(qint64 n)
{
    // The English locale groups digits with commas whatever the system's language: 1234567 reads
    // 1,234,567.
    return QLocale(QLocale::English).toString(n);
}

QString sizeText(qint64 bytes)
{
    // Rounded up to whole KB, so that a file of 1 byte shows 1 KB and not 0; 1536 bytes give (1536
    // + 1023) / 1024 = 2 KB. From 1048576 bytes on the size is in MB with one decimal.
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(number((bytes + 1023) / 1024));
    return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1));
}

QString tableText(const AutoBackup::TableSummary &t)
{
    return QStringLiteral("%1 条，最大ID %2").arg(number(t.rows), number(t.maxId));
}

// The item can be selected but not edited. It has no owner until setItem gives it to the table, so
// each one made must go there.
QTableWidgetItem *cell(const QString &text, const QString &path = QString())
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (!path.isEmpty())
        item->setData(Qt::UserRole, path);
    return item;
}

} // namespace

TfrmAutoBackup::TfrmAutoBackup(QWidget *parent) : FormDialog(parent)
{
    setObjectName(QStringLiteral("frmAutoBackup"));
    setWindowTitle(QStringLiteral("自动备份"));
    SetFormFont(14);
    m_folder = AutoBackup::folderFor(AppPaths::databasePath());

    lblFolder = new QLabel(this);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    lblFolder->setGeometry(12, 10, 616, 20);

    lstCopies = new QTableWidget(0, 5, this);
    lstCopies->setObjectName(QStringLiteral("lstCopies"));
    lstCopies->setGeometry(12, 36, 616, 300);
    lstCopies->setHorizontalHeaderLabels({QStringLiteral("日期"), QStringLiteral("大小"), QStringLiteral("单位信息"),
                                          QStringLiteral("拜访记录"), QStringLiteral("销售记录")});
    lstCopies->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstCopies->setSelectionMode(QAbstractItemView::SingleSelection);
    lstCopies->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to 恢复 and 关闭 instead of walking through the cells.
    lstCopies->setTabKeyNavigation(false);
    lstCopies->verticalHeader()->hide();
    lstCopies->horizontalHeader()->setStretchLastSection(true);
    // Four widths for five columns: the last one stretches over the rest, about 616 - 468 = 148
    // pixels.
    const int widths[] = {96, 72, 150, 150};
    for (int c = 0; c < 4; ++c)
        lstCopies->setColumnWidth(c, widths[c]);

    btnRestore = new QPushButton(QStringLiteral("恢复(&R)"), this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnRestore->setGeometry(444, 348, 88, 26);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(540, 348, 88, 26);
    SetModalResult(btnClose, mrCancel);
    connect(btnRestore, &QPushButton::clicked, this, &TfrmAutoBackup::btnRestoreClick);
    // Enter on the list restores the chosen copy, after asking.
    connect(lstCopies, &QTableWidget::itemActivated, this, &TfrmAutoBackup::btnRestoreClick);

    setTabOrder(lstCopies, btnRestore);
    setTabOrder(btnRestore, btnClose);
    SetClientSize(640, 386);
}

void TfrmAutoBackup::showEvent(QShowEvent *event)
{
    FormDialog::showEvent(event);
    LoadCopies();
    lstCopies->setFocus(Qt::OtherFocusReason);
}

void TfrmAutoBackup::LoadCopies()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors stack, so each one set needs its own restore; the guard also covers the
    // early return in team mode and an exception while the copies are read.
    const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });

    if (DataMod && DataMod->ADOCn->OnServer()) {
        // No daily copies are made in team mode; older ones of a local file are not offered
        // as if they held the team's data.
        lblFolder->setText(QStringLiteral("团队模式下数据在服务器上，不做每日自动备份；请用“数据备份”保存快照。"));
        lstCopies->setRowCount(0);
        btnRestore->setEnabled(false);
        return;
    }
    const QList<AutoBackup::Copy> all = AutoBackup::copies(m_folder);
    lblFolder->setText(all.isEmpty() ? QStringLiteral("文件夹“%1”中还没有自动备份。").arg(QDir::toNativeSeparators(m_folder))
                                     : QStringLiteral("自动备份保存在文件夹“%1”中：").arg(QDir::toNativeSeparators(m_folder)));
    // Going through zero rows deletes the old items. Otherwise, on a second load, a copy that has
    // become unreadable would keep its old cells in columns 3 and 4, which the error branch does
    // not fill.
    lstCopies->setRowCount(0);
    lstCopies->setRowCount(int(all.size()));
    for (int r = 0; r < all.size(); ++r) {
        const AutoBackup::Copy &c = all.at(r);
        lstCopies->setItem(r, 0, cell(c.date.toString(Qt::ISODate), c.path));
        lstCopies->setItem(r, 1, cell(sizeText(c.size)));
        // A copy that cannot be summarized still gets its row, with its path and the error, and
        // can still be chosen; restoreFrom makes its own checks.
        const AutoBackup::Summary s = AutoBackup::summarize(c.path);
        if (s.ok) {
            lstCopies->setItem(r, 2, cell(tableText(s.units)));
            lstCopies->setItem(r, 3, cell(tableText(s.visits)));
            lstCopies->setItem(r, 4, cell(tableText(s.sales)));
        } else {
            lstCopies->setItem(r, 2, cell(QStringLiteral("无法读取：") + s.error));
        }
    }
    if (!all.isEmpty())
        lstCopies->selectRow(0);
    btnRestore->setEnabled(!all.isEmpty());
}

void TfrmAutoBackup::btnRestoreClick()
{
    // The slot ignores which cell was activated and takes column 0 of the current row, where the
    // path is. An empty list, as in team mode, has no current row and ends here.
    const int row = lstCopies->currentRow();
    QTableWidgetItem *first = row >= 0 ? lstCopies->item(row, 0) : nullptr;
    if (!first)
        return;
    // The item is read again for its date after the restore, so the list must not be reloaded in
    // between: LoadCopies would delete it.
    const QString path = first->data(Qt::UserRole).toString();
    const QString question = QStringLiteral("用 %1 的自动备份替换当前的全部数据吗？\n"
                                            "当前的数据库文件将保留为“%2”。")
                                 .arg(first->text(), QDir::toNativeSeparators(FileCommands::replacedFileName()));
    if (Shell::instance().messageBox(this, Shell::applicationTitle(), question, Shell::Icon::Question,
                                     QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;

    // The inner block puts the normal cursor back before the closing message opens.
    bool restored = false;
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        restored = FileCommands::restoreFrom(path);
    }
    if (!restored)
        return; // the restore has said what went wrong; the list stays for another choice
    Shell::instance().messageBox(this, Shell::applicationTitle(),
                                 QStringLiteral("已用 %1 的自动备份恢复了数据。\n原来的数据库文件保留为“%2”。")
                                     .arg(first->text(), QDir::toNativeSeparators(FileCommands::replacedFileName())),
                                 Shell::Icon::Information, QMessageBox::Ok);
    done(mrOk);
}
