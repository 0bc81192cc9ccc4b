/*
 * Lays out a fixed 360 by 160 box of labels and one button at set pixel positions, and turns one
 * label into a link. A left click on that label arrives in the event filter, goes on to its click
 * slot and ends in Shell, which gets the mailto link built from the support address. The button
 * accepts the dialog, which ends it.
 */
#include "app/Frm_about.h"

#include "app/Support.h"
#include "platform/shell/Fonts.h"
#include "platform/shell/Shell.h"
#include "platform/shell/WindowPlacement.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace {

QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    return l;
}

void paintText(QLabel *l, const QColor &color)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
}

} // namespace

void TfrmAbout::setVisible(bool visible)
{
    // Only a hidden box is centred, and before the base class shows it, so it appears in place;
    // setVisible(true) on a box already up leaves it where the user moved it.
    if (visible && !isVisible())
        centreOverOwner(this);
    QDialog::setVisible(visible);
}

TfrmAbout::TfrmAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于...."));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f(Fonts::song());
    f.setPixelSize(12);
    setFont(f);
    setFixedSize(360, 160);

    Image1 = label(this, "Image1", QString(), QRect(8, 8, 113, 97));
    Image1->setPixmap(QPixmap(QStringLiteral(":/icons/emblem.png")));
    Image1->setScaledContents(true);

    Label1 = label(this, "Label1", QStringLiteral("Orvane客户管理系统"), QRect(136, 24, 216, 22));
    QFont big(Fonts::song());
    big.setPixelSize(16);
    big.setBold(true);
    Label1->setFont(big);
    paintText(Label1, Qt::blue);

    Label2 = label(this, "Label2", QStringLiteral("V" ORVANE_VERSION), QRect(232, 56, 80, 16));

    Label4 = label(this, "Label4", QStringLiteral("技术支持:"), QRect(8, 128, 60, 16));
    Label5 = label(this, "Label5", Support::email(), QRect(72, 128, 180, 16));
    // Starts from the label's own font, so the underline is added to the face and 12-pixel size
    // inherited from the dialog.
    QFont link = Label5->font();
    link.setUnderline(true);
    Label5->setFont(link);
    paintText(Label5, Qt::blue);
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->installEventFilter(this);

    // The only control that takes the focus: Enter and Esc both land on it.
    Button1 = new QPushButton(QStringLiteral("确认"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(272, 92, 75, 25);
    Button1->setDefault(true);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

QString TfrmAbout::mailLink()
{
    return QStringLiteral("mailto:") + Support::email()
        + QStringLiteral("?subject=客户管理系统&body=**请勿修改主题，否则邮件会被拒收**");
}

void TfrmAbout::Label5Click()
{
    // Whether a mail program opens is not ours to report.
    Shell::instance().openLink(mailLink());
}

bool TfrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    // QLabel has no click signal, so the release counts as the click. Its position is relative to
    // the label, 180 by 16 pixels: a release at (200, 8), after dragging off it, is outside and
    // starts nothing.
    if (watched == Label5 && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton && Label5->rect().contains(me->position().toPoint())) {
            Label5Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
