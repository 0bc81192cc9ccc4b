#pragma once

#include <QApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QWidget>
#include <QtTest>

// Two ways text reaches a control, kept apart:
//   Typing::keys    key presses, one per character, as a keyboard delivers them (printable
//                   ASCII as real keys, other characters as key events carrying the text,
//                   since QTest::keyClicks takes Latin-1 only);
//   Typing::commit  an input method handing over composed text in one piece.
namespace Typing {

inline QString S(const char *utf8) { return QString::fromUtf8(utf8); }

// Keys sent to `target`, whether it has the focus or not; with nullptr, to whatever has the
// focus at each key (a grid's cell editor opens on the first one).
inline void keys(QWidget *target, const QString &text)
{
    for (const QChar ch : text) {
        QWidget *w = target ? target : QApplication::focusWidget();
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7f)
            QTest::keyClick(w, char(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Keys typed at whatever has the focus.
inline void keysHere(const QString &text) { keys(nullptr, text); }

// Composed text committed by an input method into `target`.
inline void commit(QWidget *target, const QString &text)
{
    QInputMethodEvent ev;
    ev.setCommitString(text);
    QCoreApplication::sendEvent(target, &ev);
}

} // namespace Typing
