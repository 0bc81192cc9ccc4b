/*
 * Gives the editing dialogs their fixed size, font and button setup, and decides what Enter does
 * in them.
 */
#include "edit/EditDialog.h"

#include "platform/shell/WindowPlacement.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

EditDialog::EditDialog(QWidget *parent, const QSize &clientSize) : FormDialog(parent)
{
    SetClientSize(clientSize.width(), clientSize.height());
    SetFormFont(14);
}

QWidget *EditDialog::ownerWindow()
{
    return visibleMainWindow();
}

void EditDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused button takes Enter itself; with the focus elsewhere the key goes on to
        // FormDialog.
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget())) {
            event->accept();
            button->click();
            return;
        }
    }
    FormDialog::keyPressEvent(event);
}

QPushButton *EditDialog::addButton(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Qt makes a dialog's push buttons auto-default, and such a button becomes the default on
    // gaining focus, so both flags are cleared.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setGeometry(geometry);
    return b;
}
