#include "platform/widgets/FormDialog.h"

#include "platform/shell/Fonts.h"
#include "platform/shell/WindowPlacement.h"

#include <QCoreApplication>
#include <QFont>
#include <QKeyEvent>
#include <QPushButton>

FormDialog::FormDialog(QWidget *parent)
    // CustomizeWindowHint makes the window manager honour the rest: a title and a close box,
    // no minimise or maximise box on a modal dialog.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setModal(true);
    setSizeGripEnabled(false);
}

void FormDialog::SetClientSize(int width, int height)
{
    setFixedSize(width, height);
}

void FormDialog::SetFormFont(int pixelSize)
{
    QFont f(Fonts::song());
    f.setPixelSize(pixelSize);
    setFont(f);
}

void FormDialog::SetModalResult(QPushButton *button, int result)
{
    connect(button, &QPushButton::clicked, this, [this, button, result]() {
        QWidget *left = focusWidget();
        button->setFocus(Qt::OtherFocusReason);
        if (left && left != button && !isActiveWindow()) {
            // An inactive window moves its focus without telling the control it left.
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(left, &out);
            if (focusWidget() != left)
                button->setFocus(Qt::OtherFocusReason);
        }
        if (focusWidget() == button)
            done(result);
    });
}

void FormDialog::reject()
{
    done(mrCancel);
}

void FormDialog::setVisible(bool visible)
{
    // Otherwise the dialog makes its first button the default one when it is shown.
    if (visible) {
        for (QPushButton *b : findChildren<QPushButton *>())
            b->setAutoDefault(false);
        if (!isVisible())
            centreOverOwner(this);
    }
    QDialog::setVisible(visible);
}

void FormDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto *focused = qobject_cast<QPushButton *>(focusWidget())) {
            focused->click(); // Enter presses the focused button
        } else {
            for (QPushButton *b : findChildren<QPushButton *>()) {
                if (b->isDefault() && b->isVisible()) {
                    QDialog::keyPressEvent(event); // a default button set on purpose
                    return;
                }
            }
        }
        event->accept();
        return;
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
