#include "app/Application.h"

#include "platform/db/DataError.h"
#include "platform/shell/Shell.h"
#include "platform/widgets/MdiChild.h"

#include <exception>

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
            showApplicationError(e.text());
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
