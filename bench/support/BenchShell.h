#pragma once

#include "platform/shell/FileDialog.h"
#include "platform/shell/Shell.h"

#include <QString>

namespace Bench {

// The shell of a benchmark run: file dialogs answered with `answer` (none: cancelled), every
// message counted and its text kept, since any message means the run went wrong.
class CountingShell : public Shell
{
public:
    QString answer;
    int messages = 0;
    QString lastMessage;

    QMessageBox::StandardButton messageBox(QWidget *, const QString &, const QString &text, Icon,
                                           QMessageBox::StandardButtons) override
    {
        ++messages;
        lastMessage = text;
        return QMessageBox::Ok;
    }
    bool runFileDialog(QWidget *, FileDialog &dlg) override
    {
        if (answer.isEmpty())
            return false;
        dlg.SetFileName(dlg.withDefaultExt(answer));
        return true;
    }
    bool openLink(const QString &) override { return false; }
    bool runPrinterDialog(QWidget *, QPrinter &, int) override { return false; }
};

} // namespace Bench
