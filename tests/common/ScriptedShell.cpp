#include "common/ScriptedShell.h"

QMessageBox::StandardButton ScriptedShell::messageBox(QWidget *, const QString &caption, const QString &text,
                                                      Icon icon, QMessageBox::StandardButtons buttons)
{
    messages.append({caption, text, icon, buttons});
    if (!messageAnswers.isEmpty())
        return messageAnswers.dequeue();
    for (int b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1) {
        if (buttons & b)
            return QMessageBox::StandardButton(b);
    }
    return QMessageBox::NoButton;
}

bool ScriptedShell::runFileDialog(QWidget *, FileDialog &dlg)
{
    dialogs.append({dlg.mode(), dlg.Title(), dlg.Filter(), dlg.DefaultExt(), dlg.FileName()});
    const QString answer = fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
    if (answer.isEmpty())
        return false;
    dlg.SetFileName(dlg.withDefaultExt(answer));
    return true;
}

bool ScriptedShell::openLink(const QString &link)
{
    links.append(link);
    return true;
}

bool ScriptedShell::runPrinterDialog(QWidget *, QPrinter &printer, int pageCount)
{
    ++printerDialogs;
    printerPageCount = pageCount;
    if (printerHook)
        printerHook(printer);
    return printerAccept;
}

QStringList ScriptedShell::messageTexts() const
{
    QStringList out;
    for (const Message &m : messages)
        out.append(m.text);
    return out;
}
