#include "app/Application.h"

#include "platform/db/DataError.h"
#include "platform/shell/Shell.h"
#include "platform/widgets/DataErrorDisplay.h"
#include "platform/widgets/MdiChild.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <exception>

namespace {

// Without a window manager nobody gives the keyboard back when a modal dialog closes: X
// leaves the focus on the root window and every key press is lost until a click. So when a
// modal window hides, the window below it is activated, unless something else already has
// the keyboard (as a window manager arranges).
void returnKeyboardAfter(QWidget *closing)
{
    QPointer<QWidget> below = closing->parentWidget() ? closing->parentWidget()->window() : nullptr;
    if (!below || !below->isVisible()) {
        below = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w != closing && w->isVisible() && qobject_cast<QMainWindow *>(w)) {
                below = w;
                break;
            }
        }
    }
    if (!below)
        return;
    QTimer::singleShot(0, below, [below]() {
        if (below && below->isVisible() && !QGuiApplication::focusWindow())
            below->activateWindow();
    });
}

} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

Application::~Application()
{
    destroyOwned();
}

Application *Application::orvane()
{
    return qobject_cast<Application *>(QCoreApplication::instance());
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    // Every event of every loop, the nested loops of modal dialogs included, comes through
    // here, so an error thrown by a command is caught in the loop it was thrown in.
    try {
        if (event->type() == QEvent::Hide && receiver->isWidgetType()) {
            auto *w = static_cast<QWidget *>(receiver);
            if (w->isWindow() && w->isModal())
                returnKeyboardAfter(w);
        }
        return QApplication::notify(receiver, event);
    } catch (...) {
        showCurrentException();
        return true; // dealt with: shown
    }
}

void Application::destroyOwned()
{
    while (!m_owned.isEmpty()) {
        QObject *o = m_owned.takeLast();
        if (!o)
            continue;
        if (auto *child = qobject_cast<MdiChild *>(o))
            child->allowClose();
        delete o;
    }
}

void Application::showCurrentException() noexcept
{
    try {
        try {
            throw;
        } catch (const DataError &e) {
            showDataError(e);
        } catch (const std::bad_alloc &) {
            showApplicationError(QStringLiteral("内存不足，这一步没有做完。请关闭其他程序后再试。"));
        } catch (const std::exception &e) {
            showApplicationError(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            // Not an error object: nothing to tell but that it happened.
            showApplicationError(QString());
        }
    } catch (...) {
        // The display itself failed; there is nowhere left to show it.
    }
}
