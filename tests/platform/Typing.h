#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <QtTest>

// Typing Chinese text as a keyboard layout delivers it: one key event per character.
// (QTest::keyClicks takes Latin-1 only.)
namespace Typing {

inline QString S(const char *utf8) { return QString::fromUtf8(utf8); }

// Keys sent to one widget, whether it has the focus or not.
inline void type(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Keys typed at whatever has the focus, which may change on the way (a cell editor opens
// on the first key).
inline void typeHere(const QString &text)
{
    for (const QChar c : text)
        type(QApplication::focusWidget(), QString(c));
}

} // namespace Typing
