#pragma once

// What the tests of the running program share besides TestProgram.

#include "app/Application.h"
#include "common/TestProgram.h"

#include <QDialog>
#include <QTimer>
#include <QtTest>

// Closes every modal dialog that opens while it lives, as a person pressing Esc would: a
// command that asks something runs to its end without anyone there.
class DismissModals
{
public:
    DismissModals()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                d->reject();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

// QTEST_MAIN with the program's own application object, whose notify() shows errors.
#define ORVANE_APP_TEST_MAIN(TestClass)                                                            \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        Application app(argc, argv);                                                               \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
