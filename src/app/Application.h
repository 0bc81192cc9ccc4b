#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>

// The application object: shows every error that escapes an event handler and goes on, and
// owns the objects that live for the whole run (and the current child window), which it
// destroys at the end, the last created first.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    ~Application() override;

    // The running Application, or nullptr when the QApplication is another one.
    static Application *orvane();

    bool notify(QObject *receiver, QEvent *event) override;

    template<typename T>
    T *own(T *object)
    {
        // Child windows come and go with every view switch; forget the ones already gone.
        m_owned.removeIf([](const QPointer<QObject> &p) { return p.isNull(); });
        m_owned.append(object);
        return object;
    }
    // Destroys what it owns, the last created first; what was destroyed before is skipped.
    void destroyOwned();

    // Shows the exception being handled in the application-wide error display. Call only
    // inside a catch block.
    static void showCurrentException() noexcept;

private:
    QList<QPointer<QObject>> m_owned;
};
