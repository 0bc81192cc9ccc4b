#include "edit/EditDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPushButton>

EditDialog::EditDialog(QWidget *parent, const QSize &clientSize) : FormDialog(parent)
{
    SetClientSize(clientSize.width(), clientSize.height());
    SetFormFont(14);
}

QWidget *EditDialog::ownerWindow()
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops) {
        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
            return w;
    }
    return nullptr;
}

void EditDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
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
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setGeometry(geometry);
    return b;
}
