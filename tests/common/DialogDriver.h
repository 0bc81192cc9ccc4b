#pragma once

// Driving a modal dialog the way a person would, owned by the test:
//
//     DialogDriver visit("TfrmVisit", [&](QWidget *w) { ...checks and keys... });
//     QTest::mouseClick(openButton, Qt::LeftButton);   // opens the dialog, runs `act` in it
//     QVERIFY2(visit.ran(), visit.why());              // the dialog came and `act` ran
//     ...check what reached the database or the widgets...
//
// The driver waits (from a timer inside the dialog's own loop) until a widget of the class is
// QApplication::activeModalWidget() and the active window, then runs `act` once. Whatever
// `act` leaves open is closed with `closeIfOpen` if one is set; without one, it is rejected at
// once after a failed check, else given the time limit to close (work `act` queued in the
// dialog's loop) and then rejected with a warning. So a failed check never hangs the test. A dialog that does not come within the
// time is reported, and whatever modal dialog is up instead is rejected. The timer dies with
// the driver: nothing outlives the test. A driver whose run nobody checked fails the test.
//
// Modal::child<T>(dialog, "Name") is a named control or a test failure: inside `act` a missing
// control ends `act` (the driver catches it); elsewhere it ends the test run with the failure
// shown, never a null pointer.

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <memory>

class DialogDriver
{
public:
    using Act = std::function<void(QWidget *)>;

    DialogDriver(const char *className, Act act, int timeoutMs = 10000);
    ~DialogDriver();
    DialogDriver(DialogDriver &&) noexcept;
    DialogDriver &operator=(DialogDriver &&) = delete;
    DialogDriver(const DialogDriver &) = delete;

    // How a dialog `act` left open is closed, at once after `act`.
    void setCloseIfOpen(Act close);

    // The dialog came, got the keyboard and `act` ran to its end or to a failed check.
    bool ran() const;
    // Why not, for QVERIFY2.
    const char *why() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// The test's own warnings (prefixed "harness: ") fail the current test.
void failOnHarnessWarnings();

namespace Modal {

// Thrown by child() after it recorded the failure; the driver catches it.
struct MissingChild
{
};

template<typename T>
T *child(QWidget *parent, const char *name)
{
    T *c = parent ? parent->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!c) {
        const QByteArray msg = QByteArray("harness: ") + (parent ? parent->metaObject()->className() : "(no dialog)")
            + " has no " + T::staticMetaObject.className() + " named " + name;
        QTest::qFail(msg.constData(), __FILE__, __LINE__);
        throw MissingChild{};
    }
    return c;
}

} // namespace Modal
