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
//
// Every message box needs an answer in `messageAnswers`. One nobody scripted is answered as a
// person in doubt would (Cancel, else No, else its only button), recorded in `unscripted` and
// fails the test; so does an answer (message or file) left unused when the shell goes.
// `allAnswered()` says the same at any point, for a QVERIFY2 with `complaint()`.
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

    ScriptedShell();
    ~ScriptedShell() override;
    ScriptedShell(const ScriptedShell &) = delete;
    ScriptedShell &operator=(const ScriptedShell &) = delete;

    // Answers for message boxes, in order.
    QQueue<QMessageBox::StandardButton> messageAnswers;
    // Answers for file dialogs: a path typed by the user, or an empty text for Cancel.
    QQueue<QString> fileAnswers;
    // The file type chosen with the next file answer (1 for the first pair of the filter);
    // without one the dialog's own choice stays.
    QQueue<int> filterAnswers;
    // Answer for the printer dialog; the hook may change the printer as a person would.
    bool printerAccept = true;
    std::function<void(QPrinter &)> printerHook;

    QList<Message> messages;
    // Called while each message box is up, before it is answered: what holds at that moment.
    std::function<void(const Message &)> onMessage;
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

    // Message boxes that came without a scripted answer ("caption: text").
    QStringList unscripted;
    // No unscripted box came and every queued answer was used.
    bool allAnswered() const;
    QByteArray complaint() const;
};
