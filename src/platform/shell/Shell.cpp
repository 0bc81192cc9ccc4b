#include "platform/shell/Shell.h"

#include "platform/shell/FileDialog.h"
#include "platform/shell/WindowPlacement.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QUrl>

namespace {
Shell *g_shell = nullptr;
QString g_title;
}

Shell &Shell::instance()
{
    static QtShell real;
    return g_shell ? *g_shell : real;
}

void Shell::setInstance(Shell *shell)
{
    g_shell = shell;
}

QString Shell::applicationTitle()
{
    return g_title;
}

void Shell::setApplicationTitle(const QString &title)
{
    g_title = title;
}

void showApplicationError(const QString &text)
{
    Shell::instance().messageBox(QApplication::activeWindow(), Shell::applicationTitle(), text,
                                 Shell::Icon::Stop, QMessageBox::Ok);
}

namespace {

// A message box knows its size only once it is shown: it is centred then, before it appears.
class CentredMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        centreOverOwner(this);
    }
};

} // namespace

QMessageBox::StandardButton QtShell::messageBox(QWidget *parent, const QString &caption,
                                                const QString &text, Icon icon,
                                                QMessageBox::StandardButtons buttons)
{
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case Icon::None: qicon = QMessageBox::NoIcon; break;
    case Icon::Information: qicon = QMessageBox::Information; break;
    case Icon::Warning: qicon = QMessageBox::Warning; break;
    case Icon::Stop: qicon = QMessageBox::Critical; break;
    case Icon::Question: qicon = QMessageBox::Question; break;
    }
    CentredMessageBox box(qicon, caption, text, buttons, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    return QMessageBox::StandardButton(box.exec());
}

bool QtShell::runFileDialog(QWidget *parent, FileDialog &dlg)
{
    QFileDialog fd(parent, dlg.Title());
    fd.setObjectName(dlg.mode() == FileDialog::Mode::Save ? QStringLiteral("SaveDlg") : QStringLiteral("OpenDlg"));
    fd.setOption(QFileDialog::DontUseNativeDialog, false);
    fd.setAcceptMode(dlg.mode() == FileDialog::Mode::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The open dialog accepts a name that does not exist; the save dialog replaces without asking.
    fd.setFileMode(QFileDialog::AnyFile);
    if (dlg.mode() == FileDialog::Mode::Save)
        fd.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The file-type box shows each description as it is; the patterns Qt needs stay hidden.
    fd.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = dlg.qtNameFilters();
    fd.setNameFilters(filters);
    if (dlg.FilterIndex() >= 1 && dlg.FilterIndex() <= filters.size())
        fd.selectNameFilter(filters.at(dlg.FilterIndex() - 1));
    fd.setDefaultSuffix(dlg.DefaultExt());
    if (!dlg.FileName().isEmpty())
        fd.selectFile(dlg.FileName());
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty())
        return false;
    // With the patterns hidden, Qt 6.4 hands back the text the type box shows, not the filter
    // it was given; the entry's position in the box is what counts.
    qsizetype chosen = filters.indexOf(fd.selectedNameFilter());
    if (const auto *box = fd.findChild<QComboBox *>(QStringLiteral("fileTypeCombo")); chosen < 0 && box)
        chosen = box->currentIndex();
    if (chosen >= 0 && chosen < filters.size())
        dlg.SetFilterIndex(int(chosen) + 1);
    dlg.SetFileName(dlg.withDefaultExt(fd.selectedFiles().constFirst()));
    return true;
}

bool QtShell::openLink(const QString &link)
{
    return QDesktopServices::openUrl(QUrl(link));
}

bool QtShell::runPrinterDialog(QWidget *parent, QPrinter &printer, int pageCount)
{
    QPrintDialog dlg(&printer, parent);
    // Without it the page range stops at 9999.
    dlg.setMinMax(1, qMax(1, pageCount));
    // It only sets the printer up; its button must not promise to print.
    dlg.setWindowTitle(QStringLiteral("打印设置"));
    if (auto *buttons = dlg.findChild<QDialogButtonBox *>()) {
        if (QPushButton *ok = buttons->button(QDialogButtonBox::Ok))
            ok->setText(QStringLiteral("确定"));
    }
    return dlg.exec() == QDialog::Accepted;
}
