#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;
class FileDialog;

// Everything that asks a person something or hands something to the desktop goes through
// here, so that tests can answer instead of a person and record what was shown.
class Shell
{
public:
    virtual ~Shell() = default;

    enum class Icon { None, Information, Warning, Stop, Question };

    // Returns the button pressed (QMessageBox::Ok, QMessageBox::Cancel, ...).
    virtual QMessageBox::StandardButton messageBox(QWidget *parent, const QString &caption,
                                                   const QString &text, Icon icon,
                                                   QMessageBox::StandardButtons buttons) = 0;
    // Shows the dialog; true when a file was chosen, whose full path then is dlg.FileName().
    virtual bool runFileDialog(QWidget *parent, FileDialog &dlg) = 0;
    // Hands a link (mailto:, http:) to the desktop's handler with the verb "open".
    virtual bool openLink(const QString &link) = 0;
    // The printer set-up dialog (printer, paper, copies, pages 1 to `pageCount`); true when accepted.
    virtual bool runPrinterDialog(QWidget *parent, class QPrinter &printer, int pageCount) = 0;

    static Shell &instance();
    // Tests put their scripted shell here; nullptr restores the real one.
    static void setInstance(Shell *shell);

    // The caption of the application-wide messages.
    static QString applicationTitle();
    static void setApplicationTitle(const QString &title);
};

// The application-wide error display: stop icon, the application title, the error's text.
void showApplicationError(const QString &text);

// The real desktop: Qt's message boxes and dialogs.
class QtShell : public Shell
{
public:
    QMessageBox::StandardButton messageBox(QWidget *parent, const QString &caption, const QString &text,
                                           Icon icon, QMessageBox::StandardButtons buttons) override;
    bool runFileDialog(QWidget *parent, FileDialog &dlg) override;
    bool openLink(const QString &link) override;
    bool runPrinterDialog(QWidget *parent, QPrinter &printer, int pageCount) override;
};
