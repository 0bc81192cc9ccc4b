// The About box and its mail link.
#include "AppTest.h"

#include "app/Frm_about.h"
#include "app/Frm_main.h"
#include "common/DialogDriver.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// Opens the About box through the menu and runs `act` on it while it is shown.
// Opens the About box from the menu and runs `act` in it: true if it came, `act` ran and the
// box was destroyed when it closed.
[[nodiscard]] bool withAboutBox(const std::function<void(TfrmAbout *)> &act)
{
    // Set up before the trigger, since the box runs its own loop and trigger() comes back only
    // after it has closed.
    DialogDriver about("TfrmAbout", [&](QWidget *w) { act(static_cast<TfrmAbout *>(w)); });
    // For callbacks that leave the box open, as the one in contents() does; without it the box's
    // loop would have nothing to end it.
    about.setCloseIfOpen([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    frmMain->N13->trigger();
    if (!about.ran()) {
        qWarning("%s", about.why());
        return false;
    }
    // The box is a child of the main window, so one that was merely hidden on closing would still
    // be found here.
    return frmMain->findChildren<TfrmAbout *>().isEmpty();
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every case
// gets a freshly started program and its own record of links and messages.
class tst_About : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        QVERIFY(m_program->startProgram());
    }
    void cleanup()
    {
        // The program must end before the check, or its own windows would count as left over.
        m_program.reset();
        QVERIFY2(noTopLevelLeft(), leftOver());
    }

    void contents()
    {
        // A failing check inside the callback returns from the callback only. Qt Test still
        // records the failure, and the box is then closed as usual.
        QVERIFY(withAboutBox([](TfrmAbout *about) {
            QCOMPARE(about->windowTitle(), QStringLiteral("关于...."));
            // Equal minimum and maximum sizes mean the user cannot resize the box.
            QCOMPARE(about->minimumSize(), about->maximumSize());
            QCOMPARE(about->font().family(), QStringLiteral("宋体"));
            QCOMPARE(about->font().pixelSize(), 12);
            QCOMPARE(about->parentWidget(), static_cast<QWidget *>(frmMain));
            const QPoint offset = about->frameGeometry().center() - frmMain->frameGeometry().center();
            // manhattanLength() adds the horizontal and vertical distances: 2 and 2 pixels off
            // gives 4 and passes, 3 and 2 gives 5 and fails.
            QVERIFY2(offset.manhattanLength() <= 4, "centred over the main window");

            QCOMPARE(about->Image1->size(), QSize(113, 97));
            QVERIFY(about->Image1->hasScaledContents());
            QVERIFY(!about->Image1->pixmap().isNull());

            QCOMPARE(about->Label1->text(), QStringLiteral("Orvane客户管理系统"));
            QCOMPARE(about->Label1->font().family(), QStringLiteral("宋体"));
            QCOMPARE(about->Label1->font().pixelSize(), 16);
            QVERIFY(about->Label1->font().bold());
            QCOMPARE(about->Label1->palette().color(QPalette::WindowText), QColor(Qt::blue));
            // QRect::right() is left + width - 1, the last column inside the image, so a greater x
            // means the two do not overlap.
            QVERIFY(about->Label1->x() > about->Image1->geometry().right());

            QCOMPARE(about->Label2->text(), QStringLiteral("V1.06"));
            QVERIFY(about->Label2->y() > about->Label1->y());
            QCOMPARE(about->Label4->text(), QStringLiteral("技术支持:"));
            QCOMPARE(about->Label5->text(), QStringLiteral("support@orvane.example"));
            QVERIFY(about->Label5->x() > about->Label4->geometry().right());
            QVERIFY(about->Label5->font().underline());
            QCOMPARE(about->Label5->palette().color(QPalette::WindowText), QColor(Qt::blue));
            QCOMPARE(about->Label5->cursor().shape(), Qt::PointingHandCursor);

            QCOMPARE(about->Button1->text(), QStringLiteral("确认"));
            QVERIFY(about->Button1->y() + about->Button1->height() <= about->Label5->y());
            QList<QWidget *> focusable;
            for (QWidget *w : about->findChildren<QWidget *>()) {
                if (w->focusPolicy() != Qt::NoFocus)
                    focusable << w;
            }
            // With the button as the only widget that takes focus, the keys that closes() sends
            // always start from it.
            QCOMPARE(focusable, QList<QWidget *>{about->Button1});
            QCOMPARE(about->focusWidget(), static_cast<QWidget *>(about->Button1));
        }));
    }

    void closes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("确认") << "button";
        QTest::newRow("close box") << "close";
    }

    void closes()
    {
        QFETCH(QString, how);
        bool closed = false;
        QVERIFY(withAboutBox([&](TfrmAbout *about) {
            if (how == QStringLiteral("enter"))
                QTest::keyClick(about->focusWidget(), Qt::Key_Return);
            else if (how == QStringLiteral("esc"))
                QTest::keyClick(about->focusWidget(), Qt::Key_Escape);
            else if (how == QStringLiteral("button"))
                QTest::mouseClick(about->Button1, Qt::LeftButton);
            else
                about->close();
            // Read here because the box is destroyed by the time withAboutBox() returns. If the
            // callback never gets this far, closed stays false and the test fails.
            closed = !about->isVisible();
        }));
        QVERIFY(closed);
        // No way of closing the box may open the mail link.
        QVERIFY(m_program->shell.links.isEmpty());
    }

    void mailLink()
    {
        // Compared as one whole string, with the Chinese text and the asterisks not
        // percent-encoded.
        const QString link = QStringLiteral(
            "mailto:support@orvane.example?subject=客户管理系统&body=**请勿修改主题，否则邮件会被拒收**");
        QVERIFY(withAboutBox([&](TfrmAbout *about) {
            // The caption beside the address is not part of the link, so clicking it must open
            // nothing.
            QTest::mouseClick(about->Label4, Qt::LeftButton);
            QVERIFY(m_program->shell.links.isEmpty());
            QTest::mouseClick(about->Label5, Qt::LeftButton);
            QCOMPARE(m_program->shell.links, QStringList{link});
            QVERIFY(about->isVisible());
            // Each click asks for a new message.
            QTest::mouseClick(about->Label5, Qt::LeftButton);
            QCOMPARE(m_program->shell.links, (QStringList{link, link}));
            QVERIFY(about->isVisible());
            QTest::mouseClick(about->Button1, Qt::LeftButton);
        }));
        QVERIFY(m_program->shell.messages.isEmpty());
    }

    void openedFromTheToolBarToo()
    {
        // Uses its own driver because withAboutBox() opens the box through the menu action; this
        // test covers the tool button, and the callback closes the box itself.
        DialogDriver about("TfrmAbout", [&](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
        QTest::mouseClick(frmMain->ToolButton11, Qt::LeftButton);
        QVERIFY2(about.ran(), about.why());
        QVERIFY(frmMain->findChildren<TfrmAbout *>().isEmpty());
    }

private:
    // Held by pointer so that cleanup() can end the program at a chosen moment and then look for
    // leftover windows.
    std::unique_ptr<TestProgram> m_program;
};

// The macro creates the Application before the test object, so each TestProgram starts with an
// application already in place.
ORVANE_APP_TEST_MAIN(tst_About)
#include "tst_about.moc"
