#include "platform/shell/WindowPlacement.h"

#include <QApplication>
#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

QMargins frameMargins(const QWidget *w)
{
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

} // namespace

QWidget *visibleMainWindow()
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops) {
        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
            return w;
    }
    return nullptr;
}

void centreOverOwner(QWidget *dialog)
{
    QWidget *owner = dialog->parentWidget() ? dialog->parentWidget()->window() : visibleMainWindow();
    if (!owner || !owner->isVisible())
        return;
    if (!dialog->testAttribute(Qt::WA_Resized))
        dialog->adjustSize();
    // The dialog's platform window knows its frame once the window system has said so (not
    // always before it is mapped); until then the owner's decoration stands in.
    dialog->winId(); // makes the platform window
    QMargins frame = dialog->windowHandle() ? dialog->windowHandle()->frameMargins() : QMargins();
    if (frame.isNull())
        frame = frameMargins(owner);
    const QSize outer = dialog->size().grownBy(frame);
    const QRect area = owner->frameGeometry();
    QPoint topLeft(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
    if (const QScreen *screen = owner->screen()) {
        const QRect avail = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - outer.width())));
        topLeft.setY(std::clamp(topLeft.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - outer.height())));
    }
    dialog->move(topLeft); // a top-level's position is its frame's
}
