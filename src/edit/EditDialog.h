#pragma once

#include "platform/widgets/FormDialog.h"

#include <QPointer>
#include <QSize>

class QKeyEvent;
class QPushButton;

// The unit dialogs: a form dialog in 宋体 14 px whose buttons never become the window's
// default button; Enter presses a button only while that button has the focus.
class EditDialog : public FormDialog
{
    Q_OBJECT
public:
    EditDialog(QWidget *parent, const QSize &clientSize);

    // The window the editing commands centre their dialogs over: the main window if shown.
    static QWidget *ownerWindow();

protected:
    void keyPressEvent(QKeyEvent *event) override;

    QPushButton *addButton(QWidget *parent, const char *name, const QString &caption, const QRect &geometry);
};

// Holds a dialog that a command created and deletes it when the command is done with it
// (unless its parent window took it along already).
template<typename T>
class DialogOwner
{
public:
    explicit DialogOwner(T *dialog) : m_dialog(dialog) {}
    ~DialogOwner() { delete m_dialog.data(); }
    DialogOwner(const DialogOwner &) = delete;
    DialogOwner &operator=(const DialogOwner &) = delete;
    T *operator->() const { return m_dialog.data(); }
    T *get() const { return m_dialog.data(); }

private:
    QPointer<T> m_dialog;
};
