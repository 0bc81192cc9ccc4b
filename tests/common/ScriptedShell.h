#pragma once

#include "platform/shell/FileDialog.h"
#include "platform/shell/Shell.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// Stands in for a person at the desktop: records every message box, file dialog and link,
// and answers from queues the test fills. Installed for its lifetime.
class ScriptedShell : public Shell
{
public:
    struct Message
    {
        QString caption;
        QString text;
        Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    struct DialogSeen
    {
        FileDialog::Mode mode;
        QString title;
        QString filter;
        QString defaultExt;
        QString fileName;
    };

    ScriptedShell() { Shell::setInstance(this); }
    ~ScriptedShell() override { Shell::setInstance(nullptr); }

    // Answers for message boxes, in order; without one, the first (default) button of the box.
    QQueue<QMessageBox::StandardButton> messageAnswers;
    // Answers for file dialogs: a path typed by the user, or an empty text for Cancel.
    QQueue<QString> fileAnswers;
    // Answer for the printer dialog; the hook may change the printer as a person would.
    bool printerAccept = true;
    std::function<void(QPrinter &)> printerHook;

    QList<Message> messages;
    QList<DialogSeen> dialogs;
    QStringList links;
    int printerDialogs = 0;
    int printerPageCount = 0; // what the last printer dialog was told

    QMessageBox::StandardButton messageBox(QWidget *, const QString &caption, const QString &text, Icon icon,
                                           QMessageBox::StandardButtons buttons) override;
    bool runFileDialog(QWidget *, FileDialog &dlg) override;
    bool openLink(const QString &link) override;
    bool runPrinterDialog(QWidget *, QPrinter &printer, int pageCount) override;

    QStringList messageTexts() const;
};
