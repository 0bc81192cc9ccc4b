#include "platform/shell/LongWork.h"

#include "platform/shell/Fonts.h"
#include "platform/shell/Shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QShortcut>

namespace {
int g_dialogDelayMs = LongWork::kDialogDelayMs;
int g_refreshMs = LongWork::kRefreshMs;

bool isInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}
} // namespace

// The progress dialog in the manner of the program's dialogs: Esc alone closes nothing, and
// the close box counts as 取消 where 取消 is offered, else it does nothing.
class LongWork::Dialog : public QProgressDialog
{
public:
    Dialog(QWidget *parent, bool cancellable)
        : QProgressDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                      | (cancellable ? Qt::WindowCloseButtonHint : Qt::WindowType(0))),
          m_cancellable(cancellable)
    {
    }

    void reject() override {}

protected:
    void closeEvent(QCloseEvent *e) override
    {
        if (m_cancellable)
            cancel();
        e->ignore();
    }

private:
    bool m_cancellable;
};

LongWork::LongWork(const QString &text, int total, Cancel cancel, QWidget *parent)
    : m_text(text),
      m_total(qMax(0, total)),
      m_cancellable(cancel == Cancel::Allowed),
      m_parent(parent ? parent : QApplication::activeWindow()),
      m_modalAtStart(QApplication::activeModalWidget())
{
    m_clock.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
    // The cursor shows now, and what the menu that started the work covered is drawn again.
    refresh();
}

LongWork::~LongWork()
{
    qApp->removeEventFilter(this);
    delete m_dialog.data();
    for (qsizetype i = 0; i < m_boxes.size(); ++i)
        QApplication::restoreOverrideCursor();
    QApplication::restoreOverrideCursor();
}

void LongWork::setTotal(int total)
{
    m_total = qMax(0, total);
}

bool LongWork::step(int done)
{
    m_done = done;
    if (m_clock.elapsed() - m_lastRefresh >= g_refreshMs)
        refresh();
    return !m_cancelled;
}

bool LongWork::step(int done, const QString &text)
{
    m_text = text;
    return step(done);
}

bool LongWork::step(int done, const std::function<QString()> &text)
{
    m_done = done;
    if (m_clock.elapsed() - m_lastRefresh >= g_refreshMs) {
        m_text = text();
        refresh();
    }
    return !m_cancelled;
}

QProgressDialog *LongWork::dialog() const
{
    return m_dialog.data();
}

void LongWork::setTiming(int dialogDelayMs, int refreshMs)
{
    g_dialogDelayMs = qMax(0, dialogDelayMs);
    g_refreshMs = qMax(0, refreshMs);
}

void LongWork::refresh()
{
    m_lastRefresh = m_clock.elapsed();
    if (!m_dialog && m_earlierMs + m_lastRefresh >= g_dialogDelayMs)
        showDialog();
    if (m_dialog) {
        if (m_dialog->labelText() != m_text)
            m_dialog->setLabelText(m_text);
        if (m_dialog->maximum() != m_total)
            m_dialog->setRange(0, m_total);
        if (m_total > 0)
            m_dialog->setValue(qBound(0, m_done, m_total));
    }
    QCoreApplication::processEvents();
    if (m_dialog && m_dialog->wasCanceled())
        m_cancelled = true;
}

void LongWork::showDialog()
{
    m_dialog = new Dialog(m_parent, m_cancellable);
    m_dialog->setObjectName(QStringLiteral("progressDialog"));
    m_dialog->setWindowTitle(Shell::applicationTitle());
    QFont f(Fonts::song());
    f.setPixelSize(14);
    m_dialog->setFont(f);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    m_dialog->setMinimumWidth(400);
    if (m_cancellable) {
        m_dialog->setCancelButtonText(QStringLiteral("取消"));
        // Esc alone closes none of the program's dialogs; 取消 is pressed on purpose.
        for (QShortcut *s : m_dialog->findChildren<QShortcut *>())
            s->setEnabled(false);
    } else {
        m_dialog->setCancelButton(nullptr);
    }
    m_dialog->setLabelText(m_text);
    m_dialog->setRange(0, m_total);
    m_dialog->setValue(0);
    m_dialog->show();
    // Where 取消 is offered the pointer says that the dialog can be used.
    if (m_cancellable)
        QApplication::changeOverrideCursor(Qt::BusyCursor);
}

bool LongWork::isOurs(QObject *watched) const
{
    QWidget *w = qobject_cast<QWidget *>(watched);
    if (!w)
        w = qobject_cast<QWidget *>(watched->parent()); // an action or shortcut of a widget
    if (!w)
        return !watched->inherits("QAction");
    QWidget *top = w->window();
    if (dynamic_cast<Dialog *>(top))
        return true;
    // A dialog the work itself opened, such as a message box it waits on.
    QWidget *modal = QApplication::activeModalWidget();
    return modal && modal != m_modalAtStart && top == modal;
}

bool LongWork::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if (t == QEvent::ShortcutOverride) {
        if (isOurs(watched))
            return false;
        // Taken by the window, so no menu command fires; the key itself is dropped next.
        event->accept();
        return true;
    }
    if (t == QEvent::Close && event->spontaneous() && watched->isWidgetType()) {
        if (isOurs(watched))
            return false;
        event->ignore(); // the close box of a window behind the work
        return true;
    }
    if (isInput(t) && !isOurs(watched))
        return true;
    if ((t == QEvent::Show || t == QEvent::Hide) && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        const qsizetype known = m_boxes.indexOf(w);
        if (t == QEvent::Show && known < 0 && w->isWindow() && w->isModal() && !dynamic_cast<Dialog *>(w)) {
            m_boxes.append(w);
            QApplication::setOverrideCursor(Qt::ArrowCursor);
        } else if (t == QEvent::Hide && known >= 0) {
            m_boxes.removeAt(known);
            QApplication::restoreOverrideCursor();
        }
    }
    return false;
}
