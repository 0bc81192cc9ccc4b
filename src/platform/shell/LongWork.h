#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QProgressDialog;
class QWidget;

// Feedback for work that holds the user-interface thread. From its creation the wait cursor
// shows; once the work has taken about two seconds a modal progress dialog says what is being
// done and how far it is. Each step() lets the windows repaint. Meanwhile clicks and keys meant
// for the program's other windows are dropped, not kept for later: nothing else starts while
// the work runs, and nothing starts by surprise when it is over. Dialogs the work itself opens
// (a message box) take input as usual, under the ordinary pointer.
//
//     LongWork work(QStringLiteral("正在导入客户数据……"), units, LongWork::Cancel::Allowed);
//     for (int i = 0; i < units; ++i) { ...; if (!work.step(i + 1)) return rollback(); }
class LongWork : public QObject
{
    Q_OBJECT
public:
    // 取消 is offered only where the caller can stop cleanly.
    enum class Cancel { No, Allowed };

    // `total` 0: how far is not known, the bar only shows that work goes on.
    explicit LongWork(const QString &text, int total = 0, Cancel cancel = Cancel::No, QWidget *parent = nullptr);
    ~LongWork() override;
    LongWork(const LongWork &) = delete;
    LongWork &operator=(const LongWork &) = delete;

    void setTotal(int total);
    // The work began this long before the object was made (it was found to take long only
    // then): the dialog shows as though it had been made then.
    void startedEarlier(qint64 ms) { m_earlierMs = qMax<qint64>(0, ms); }
    // `done` of the total so far. Cheap enough to call for every row: the windows repaint and
    // the dialog is updated a few times a second. False once the user has chosen 取消.
    bool step(int done);
    bool step(int done, const QString &text);
    // The text is made only when the dialog is updated.
    bool step(int done, const std::function<QString()> &text);
    bool cancelled() const { return m_cancelled; }

    // The dialog, once it shows; nullptr before.
    QProgressDialog *dialog() const;

    // How long work runs before its dialog shows, and how often steps repaint. Tests set both
    // to 0 so that the first step shows the dialog and every step processes events.
    static void setTiming(int dialogDelayMs, int refreshMs);
    static constexpr int kDialogDelayMs = 2000;
    static constexpr int kRefreshMs = 50;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Dialog;
    void refresh();
    void showDialog();
    bool isOurs(QObject *watched) const;

    QString m_text;
    int m_total = 0;
    int m_done = 0;
    bool m_cancellable = false;
    bool m_cancelled = false;
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_modalAtStart;
    QPointer<Dialog> m_dialog;
    QList<QPointer<QWidget>> m_boxes; // dialogs the work opened, shown with the ordinary pointer
    QElapsedTimer m_clock;
    qint64 m_lastRefresh = 0;
    qint64 m_earlierMs = 0;
};
