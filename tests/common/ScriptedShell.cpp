/*
 * Answers the program's dialogs from queues while it is installed as the Shell instance. Each
 * request is noted first and answered afterwards, so a test can check both what was asked and what
 * came of it. Whatever is unscripted or left over adds up in allAnswered() and complaint(), which
 * the destructor turns into a failure of the running test.
 */
#include "common/ScriptedShell.h"

#include "common/DialogDriver.h"

#include <QtTest>

ScriptedShell::ScriptedShell()
{
    if (QTest::currentTestFunction()) // not in a test's own child process
        failOnHarnessWarnings();
    Shell::setInstance(this);
}

ScriptedShell::~ScriptedShell()
{
    Shell::setInstance(nullptr);
    // A test that has already failed may have stopped before using its answers, so leftovers are
    // reported only for one that still passes.
    if (QTest::currentTestFunction() && !allAnswered() && !QTest::currentTestFailed())
        QTest::qFail(complaint().constData(), __FILE__, __LINE__);
}

bool ScriptedShell::allAnswered() const
{
    return unscripted.isEmpty() && messageAnswers.isEmpty() && fileAnswers.isEmpty();
}

QByteArray ScriptedShell::complaint() const
{
    QStringList parts;
    if (!unscripted.isEmpty())
        parts.append(QStringLiteral("unscripted message boxes: ") + unscripted.join(QStringLiteral(" | ")));
    if (!messageAnswers.isEmpty())
        parts.append(QStringLiteral("%1 message answers unused").arg(messageAnswers.size()));
    if (!fileAnswers.isEmpty())
        parts.append(QStringLiteral("file answers unused: ") + QStringList(fileAnswers).join(QStringLiteral(", ")));
    return "harness: " + parts.join(QStringLiteral("; ")).toUtf8();
}

QMessageBox::StandardButton ScriptedShell::messageBox(QWidget *, const QString &caption, const QString &text,
                                                      Icon icon, QMessageBox::StandardButtons buttons)
{
    messages.append({caption, text, icon, buttons});
    // The hook runs before the queue is looked at, so it can still enqueue the answer to this very
    // box.
    if (onMessage)
        onMessage(messages.constLast());
    if (!messageAnswers.isEmpty())
        return messageAnswers.dequeue();
    unscripted.append(caption + QStringLiteral(": ") + text);
    qWarning("harness: unscripted message box \"%s\"", qPrintable(unscripted.constLast()));
    for (const auto b : {QMessageBox::Cancel, QMessageBox::No})
        if (buttons & b)
            return b;
    // Each standard button is a single bit, so shifting tries them from the lowest up: with Yes
    // and Ignore offered, Yes is returned.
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
    // An empty queue counts as Cancel too. A cancelled dialog takes nothing from filterAnswers, so
    // that choice waits for the next accepted one.
    if (answer.isEmpty())
        return false;
    if (!filterAnswers.isEmpty())
        dlg.SetFilterIndex(filterAnswers.dequeue());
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
