#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

// Drives a modal dialog the way a person would: `whenModal` waits (processing events)
// until a modal widget of the given class is active, then runs `act` on it. Call it before
// the code that opens the dialog; it works from a zero-timer inside the dialog's loop.
namespace Modal {

inline void whenModal(const char *className, std::function<void(QWidget *)> act, int timeoutMs = 10000)
{
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [=]() {
        QWidget *w = QApplication::activeModalWidget();
        // A person types into a dialog once it has the keyboard: wait until it is the active
        // window (under load the platform activates it a moment after showing it), and nudge
        // it if the platform is slow to.
        if (w && w->inherits(className) && w->isVisible() && !w->isActiveWindow() && clock->elapsed() > 1000)
            w->activateWindow();
        if (w && w->inherits(className) && w->isVisible() && w->isActiveWindow()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            act(w);
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            qWarning("Modal::whenModal: no %s appeared", className);
            if (QWidget *m = QApplication::activeModalWidget()) {
                if (auto *d = qobject_cast<QDialog *>(m))
                    d->reject();
            }
        }
    });
    timer->start();
}

// A named child of a dialog, or a test failure.
template<typename T>
T *child(QWidget *parent, const char *name)
{
    T *c = parent->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qWarning("Modal::child: %s has no %s", parent->metaObject()->className(), name);
    return c;
}

} // namespace Modal
