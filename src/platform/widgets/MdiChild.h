#pragma once

#include <QCloseEvent>
#include <QMdiSubWindow>

// A child window of the main window's MDI area. Its own close box only minimises it: the
// view switch alone creates and destroys child windows.
class MdiChild : public QMdiSubWindow
{
    Q_OBJECT
public:
    explicit MdiChild(QWidget *parent = nullptr) : QMdiSubWindow(parent) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_destroying) {
            QMdiSubWindow::closeEvent(event);
            return;
        }
        event->ignore();
        showMinimized();
    }

public:
    // The view switch calls this before deleting the window.
    void allowClose() { m_destroying = true; }

private:
    bool m_destroying = false;
};
