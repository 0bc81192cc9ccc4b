/*
 * Waits for a modal dialog of an expected class and runs a test's callback on it, from a timer
 * that keeps firing inside the dialog's own event loop. A driver is therefore made before the
 * command that opens the dialog. poll() does the work: it waits, makes the dialog active, runs the
 * callback and deals with a dialog left open. Problems are printed with the prefix "harness: ",
 * which is registered to fail the test, and a driver whose ran() was not asked for fails it too.
 */
#include "common/DialogDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

struct DialogDriver::State
{
    QByteArray className;
    Act act;
    Act closeIfOpen;
    int timeoutMs = 0;
    QTimer timer;
    QElapsedTimer clock;
    bool ran = false;
    bool finished = false; // ran, or gave up
    QPointer<QWidget> leftOpen; // what `act` left open without a failed check
    mutable bool checked = false;
    QByteArray why;

    void poll();
    void giveUp(const QByteArray &reason);
};

void failOnHarnessWarnings()
{
    // Qt keeps such a pattern for the running test function only, so each driver registers it
    // again.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^harness: ")));
}

DialogDriver::DialogDriver(const char *className, Act act, int timeoutMs) : m_state(std::make_unique<State>())
{
    failOnHarnessWarnings();
    m_state->className = className;
    m_state->act = std::move(act);
    m_state->timeoutMs = timeoutMs;
    m_state->why = "harness: no " + m_state->className + " dialog came";
    m_state->timer.setInterval(5);
    // The timer gets the State and not the driver, since a move changes the driver's address but
    // not that of the State.
    State *s = m_state.get();
    QObject::connect(&m_state->timer, &QTimer::timeout, [s]() { s->poll(); });
    m_state->clock.start();
    m_state->timer.start();
}

DialogDriver::DialogDriver(DialogDriver &&other) noexcept = default;

DialogDriver::~DialogDriver()
{
    // A driver that was moved from has no State left.
    if (!m_state)
        return;
    m_state->timer.stop();
    // A test that has already failed may have returned before asking, so it is not failed twice.
    if (!m_state->checked && !QTest::currentTestFailed()) {
        const QByteArray msg = "harness: nobody checked that the " + m_state->className + " driver ran ("
            + (m_state->ran ? QByteArray("it did") : m_state->why) + ")";
        QTest::qFail(msg.constData(), __FILE__, __LINE__);
    }
}

void DialogDriver::setCloseIfOpen(Act close)
{
    m_state->closeIfOpen = std::move(close);
}

bool DialogDriver::ran() const
{
    m_state->checked = true;
    return m_state->ran;
}

const char *DialogDriver::why() const
{
    return m_state->ran ? "" : m_state->why.constData();
}

void DialogDriver::State::giveUp(const QByteArray &reason)
{
    timer.stop();
    finished = true;
    why = "harness: " + reason;
    qWarning("%s", why.constData());
}

void DialogDriver::State::poll()
{
    // Comes before the finished check, because finished is already true while a dialog left open
    // is being watched.
    if (leftOpen) {
        if (!leftOpen->isVisible()) {
            leftOpen = nullptr;
            timer.stop();
        } else if (clock.elapsed() > timeoutMs) {
            timer.stop();
            const QByteArray msg = "harness: " + className + " was still open " + QByteArray::number(timeoutMs)
                + " ms after the driver ran";
            qWarning("%s", msg.constData());
            if (auto *d = qobject_cast<QDialog *>(leftOpen.data()))
                d->reject();
            leftOpen = nullptr;
        }
        return;
    }
    if (finished) {
        timer.stop();
        return;
    }
    QWidget *w = QApplication::activeModalWidget();
    if (w && w->inherits(className.constData()) && w->isVisible()) {
        // Stopped because the calls below process events, and a timer tick there would enter
        // poll() again.
        timer.stop();
        QPointer<QWidget> dialog = w;
        // Keys reach a dialog only once it is the active window. An activation of the opener
        // still on its way (the mouse press that opened the dialog) is let through first.
        QCoreApplication::processEvents();
        if (dialog && !dialog->isActiveWindow())
            dialog->activateWindow();
        if (!dialog || !QTest::qWaitForWindowActive(dialog.data())
            || QApplication::activeModalWidget() != dialog.data()) {
            giveUp(className + " came but never got the keyboard");
            if (auto *d = qobject_cast<QDialog *>(dialog.data()))
                d->reject();
            return;
        }
        finished = true;
        // Set before the callback, so one that throws still counts as having run.
        ran = true;
        try {
            act(dialog.data());
        } catch (const Modal::MissingChild &) {
            // already recorded as the test's failure
        }
        if (dialog && dialog->isVisible()) {
            if (closeIfOpen) {
                closeIfOpen(dialog.data());
            } else if (QTest::currentTestFailed()) {
                if (auto *d = qobject_cast<QDialog *>(dialog.data()))
                    d->reject();
            } else {
                // `act` may have left work queued in the dialog's loop: give it the time.
                leftOpen = dialog;
                // The dialog gets a full timeoutMs from here, however long it took to appear.
                clock.restart();
                timer.start();
            }
        }
        return;
    }
    if (clock.elapsed() > timeoutMs) {
        QWidget *other = QApplication::activeModalWidget();
        giveUp("no " + className + " dialog came within " + QByteArray::number(timeoutMs) + " ms"
               + (other ? QByteArray(" (") + other->metaObject()->className() + " came instead)" : QByteArray()));
        // Closing the unexpected dialog lets the blocked test go on.
        if (auto *d = qobject_cast<QDialog *>(other))
            d->reject();
    }
}
