#pragma once

// What the editing tests share besides TestProgram: ways to drive and inspect the dialogs
// as a person sees them.

#include "common/DialogDriver.h"
#include "common/TestProgram.h"
#include "common/Typing.h"
#include "data/Datamodule.h"
#include "platform/widgets/DBGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QtTest>

#include <functional>

// A `confirm` column: the session ends with 确认 (true) or with 取消 (false).
inline void addConfirmOrCancelRows()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("确认") << true;
    QTest::newRow("取消") << false;
}

// A driver for the dialog of class T (see common/DialogDriver.h); whatever `act` leaves open
// is closed with 取消's result (2).
template<typename T>
[[nodiscard]] DialogDriver whenDialog(std::function<void(T *)> act)
{
    DialogDriver driver(T::staticMetaObject.className(), [act](QWidget *w) { act(static_cast<T *>(w)); });
    driver.setCloseIfOpen([](QWidget *w) { static_cast<QDialog *>(w)->done(2); });
    return driver;
}

template<typename T>
T *named(QWidget *dialog, const char *name)
{
    return Modal::child<T>(dialog, name);
}

// The named control that holds the focus (the focus may sit in a part of it, e.g. a grid's editor).
inline QString focusedControl(QWidget *dialog, const QStringList &names)
{
    for (QWidget *w = QApplication::focusWidget(); w && w != dialog; w = w->parentWidget()) {
        if (names.contains(w->objectName()))
            return w->objectName();
    }
    return QApplication::focusWidget() ? QStringLiteral("<%1>").arg(QApplication::focusWidget()->objectName())
                                       : QStringLiteral("<none>");
}

inline QString cell(DBGrid *grid, int row, int column)
{
    return grid->model()->index(row, column).data().toString();
}

inline QPoint cellCentre(DBGrid *grid, int row, int column)
{
    return grid->visualRect(grid->model()->index(row, column)).center();
}

// Replaces the text of an edit the way a person does: select all, type.
template<typename Edit>
void retype(Edit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        Typing::keys(edit, text);
}

inline QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}
