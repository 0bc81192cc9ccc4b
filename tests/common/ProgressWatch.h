#pragma once

#include "platform/shell/LongWork.h"

#include <QApplication>
#include <QCursor>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

// Watches long work as a person sees it: while it lives, the work's progress dialog shows at
// the first step and every step lets events through, and each time events run the dialog's
// state is noted. `cancelWhen` presses 取消 the first time it holds.
class ProgressWatch
{
public:
    struct Seen
    {
        QString text;
        int value = 0;
        int maximum = 0;
        bool cancel = false; // 取消 offered
        bool modal = false;
        Qt::CursorShape cursor = Qt::ArrowCursor;
    };

    explicit ProgressWatch(std::function<bool(const Seen &)> cancelWhen = {}) : m_cancelWhen(std::move(cancelWhen))
    {
        LongWork::setTiming(0, 0);
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }
    ~ProgressWatch() { LongWork::setTiming(LongWork::kDialogDelayMs, LongWork::kRefreshMs); }

    QList<Seen> seen;
    bool cancelled = false;

    Seen last() const { return seen.isEmpty() ? Seen() : seen.constLast(); }

private:
    void look()
    {
        auto *d = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        Seen s;
        s.text = d->labelText();
        s.value = d->value();
        s.maximum = d->maximum();
        QPushButton *cancel = d->findChild<QPushButton *>();
        s.cancel = cancel != nullptr;
        s.modal = d->isModal();
        const QCursor *c = QApplication::overrideCursor();
        s.cursor = c ? c->shape() : Qt::ArrowCursor;
        seen.append(s);
        if (!cancelled && cancel && m_cancelWhen && m_cancelWhen(s)) {
            cancelled = true;
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    }

    std::function<bool(const Seen &)> m_cancelWhen;
    QTimer m_timer;
};
