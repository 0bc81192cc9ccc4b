#pragma once

// What the editing tests share: a fresh installation with its database, a scripted shell,
// a real data module, and ways to drive and inspect the dialogs as a person sees them.

#include "common/Modal.h"
#include "common/ScriptedShell.h"
#include "common/TestEnv.h"
#include "data/Datamodule.h"
#include "platform/widgets/DBGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QStringEncoder>
#include <QtTest>

#include <functional>
#include <memory>

class EditFixture
{
public:
    EditFixture() : db(env.dbPath()) {}

    // The data module as the program creates it at start (after the test put its rows in).
    void start()
    {
        dm = std::make_unique<TDataMod>();
        dm->DataModuleCreate();
    }

    // The settings file, written in GBK as the program keeps it.
    void writeSettings(const QString &text)
    {
        QStringEncoder gbk("GB18030");
        env.writeIni(gbk.encode(text));
    }

    // Every row of the three tables, in key order: what "the database as it was" means.
    QList<QStringList> snapshot()
    {
        QList<QStringList> all;
        for (const char *table : {"单位信息", "销售记录", "拜访记录"}) {
            all.append({QString::fromUtf8(table)});
            all += db.rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY ID").arg(QString::fromUtf8(table)));
        }
        return all;
    }

    TestEnv env;
    SqlFile db;
    ScriptedShell shell;
    std::unique_ptr<TDataMod> dm;
};

// A `confirm` column: the session ends with 确认 (true) or with 取消 (false).
inline void addConfirmOrCancelRows()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("确认") << true;
    QTest::newRow("取消") << false;
}

// Runs `act` on the dialog of class T once it is shown modally; whatever `act` leaves open
// (a failed check returns early) is closed with 取消's result so the test never hangs.
template<typename T>
void whenDialog(std::function<void(T *)> act)
{
    Modal::whenModal(T::staticMetaObject.className(), [act](QWidget *w) {
        QPointer<QWidget> dialog = w;
        // Focus and keys behave as on a desktop only once the window is active. An activation
        // of the opener still on its way (the mouse press that opened the dialog) is let
        // through first, then the dialog is made active again.
        QCoreApplication::processEvents();
        if (!w->isActiveWindow())
            w->activateWindow();
        if (QTest::qWaitForWindowActive(w))
            act(static_cast<T *>(w));
        else
            QFAIL("the dialog never became the active window");
        if (dialog && dialog->isVisible())
            static_cast<QDialog *>(dialog.data())->done(2);
    });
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

// Types text as key presses into `target` (or, with nullptr, into whatever has the focus at
// each key: a grid's editor appears with the first key). Chinese text arrives as committed
// input-method text, one character per key press.
inline void typeText(QWidget *target, const QString &text)
{
    for (const QChar ch : text) {
        QWidget *w = target ? target : QApplication::focusWidget();
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7f)
            QTest::keyClick(w, char(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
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
        typeText(edit, text);
}

inline QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}
