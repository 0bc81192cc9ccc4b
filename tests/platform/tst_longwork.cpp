// Feedback for long work: the wait cursor, the modal progress dialog, input held off.
#include "common/DialogDriver.h"
#include "common/TestProgram.h"
#include "platform/shell/LongWork.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// With no override cursor set, overrideCursor() returns null and the arrow is reported, so tests
// can compare one shape without a null check.
Qt::CursorShape cursorNow()
{
    const QCursor *c = QApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

// A window that counts what reaches it.
class Counting : public QWidget
{
public:
    // Widgets and action are children of the window and go with it. The window adds the action to
    // itself, because a shortcut works only on an action that some widget holds.
    Counting()
    {
        auto *l = new QVBoxLayout(this);
        button = new QPushButton(QStringLiteral("按钮"), this);
        edit = new QLineEdit(this);
        l->addWidget(button);
        l->addWidget(edit);
        action = new QAction(this);
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
        // Window context lets Ctrl+P fire whichever child has the focus, so the count would rise
        // even while the line edit is focused.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(button, &QPushButton::clicked, [this] { ++clicks; });
        connect(action, &QAction::triggered, [this] { ++triggers; });
        resize(200, 100);
    }
    QPushButton *button;
    QLineEdit *edit;
    QAction *action;
    int clicks = 0;
    int triggers = 0;
    int paints = 0;

protected:
    // Counts paints that really arrive. update() alone only schedules one, so the count moves when
    // events are processed.
    void paintEvent(QPaintEvent *e) override
    {
        ++paints;
        QWidget::paintEvent(e);
    }
};
} // namespace

// The timing is static in LongWork and outlives a test, so init() sets it before each test and
// cleanup() puts the normal values back after it.
class tst_LongWork : public QObject
{
    Q_OBJECT

private slots:
    // With no delay and no refresh interval the dialog is due at the first step. Tests about the
    // delay set their own timing on top of this.
    void init() { LongWork::setTiming(0, 0); }
    void cleanup()
    {
        LongWork::setTiming(LongWork::kDialogDelayMs, LongWork::kRefreshMs);
        // By now the test's locals are destroyed, so a cursor, modal dialog or window still
        // present was left behind by the work and would disturb the next test.
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY2(noTopLevelLeft(), leftOver());
    }

    void waitCursorAtOnceDialogOnlyAfterTheDelay();
    void workFoundLongLaterCountsFromItsStart();
    void dialogSaysWhatAndHowFar_data();
    void dialogSaysWhatAndHowFar();
    void cancelStopsOnlyWhereOffered_data();
    void cancelStopsOnlyWhereOffered();
    void inputToOtherWindowsIsDroppedNotQueued();
    void windowsRepaintMeanwhile();
    void messageBoxOfTheWorkTakesInput();
    void textIsMadeOnlyWhenShown();
};

void tst_LongWork::waitCursorAtOnceDialogOnlyAfterTheDelay()
{
    // The real delay with a refresh interval of 0: a missing dialog is then due to the delay, not
    // to steps being skipped.
    LongWork::setTiming(LongWork::kDialogDelayMs, 0);
    {
        // The inner block ends the work before the last check, which needs its destructor to have
        // removed the cursor.
        LongWork work(QStringLiteral("正在工作……"), 10);
        QCOMPARE(cursorNow(), Qt::WaitCursor);
        for (int i = 1; i <= 10; ++i)
            QVERIFY(work.step(i));
        // Quick work never shows a dialog.
        QVERIFY(!work.dialog());
        QVERIFY(!QApplication::activeModalWidget());
    }
    QVERIFY(!QApplication::overrideCursor());
}

// Work that was found to be long only after it had run a while (a statement waiting for the
// server) shows its dialog as though the feedback had begun with the work.
void tst_LongWork::workFoundLongLaterCountsFromItsStart()
{
    LongWork::setTiming(LongWork::kDialogDelayMs, 0);
    {
        LongWork work(QStringLiteral("正在等候……"), 0, LongWork::Cancel::Allowed);
        // Moves the start back by the full delay, so the first step is already past it although no
        // time has gone by.
        work.startedEarlier(LongWork::kDialogDelayMs);
        QVERIFY(work.step(0));
        QVERIFY(work.dialog());
        QVERIFY(work.dialog()->isVisible());
        QCOMPARE(cursorNow(), Qt::BusyCursor);
    }
    QVERIFY(!QApplication::overrideCursor());
}

// A total of 0 means the length is unknown. The last row reports 9 of 8, for which the bar must
// stop at 8.
void tst_LongWork::dialogSaysWhatAndHowFar_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("done");
    QTest::newRow("how far is known") << 8 << 3;
    QTest::newRow("how far is not known") << 0 << 3;
    QTest::newRow("past the end") << 8 << 9;
}

void tst_LongWork::dialogSaysWhatAndHowFar()
{
    QFETCH(int, total);
    QFETCH(int, done);
    // Declared before the work, so the owner is destroyed after it and the dialog never loses its
    // parent while the work still uses it.
    QWidget owner;
    owner.show();
    LongWork work(QStringLiteral("正在导入客户数据……"), total, LongWork::Cancel::No, &owner);
    QVERIFY(work.step(done, QStringLiteral("正在导入客户数据：3 / 8 个单位……")));
    QProgressDialog *dlg = work.dialog();
    QVERIFY(dlg);
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->windowModality(), Qt::ApplicationModal);
    QCOMPARE(QApplication::activeModalWidget(), dlg);
    QCOMPARE(dlg->parentWidget(), &owner);
    QCOMPARE(dlg->findChild<QLabel *>()->text(), QStringLiteral("正在导入客户数据：3 / 8 个单位……"));
    auto *bar = dlg->findChild<QProgressBar *>();
    QCOMPARE(bar->maximum(), total);
    // With an unknown total the bar has a maximum of 0 and no meaningful value, so the value is
    // compared just for known totals, where 9 of 8 gives 8.
    if (total > 0)
        QCOMPARE(bar->value(), qMin(done, total));
    QCOMPARE(dlg->font().family(), QStringLiteral("宋体"));
    // Nothing to stop: no button, and neither Esc nor the close box ends the dialog.
    QVERIFY(dlg->findChildren<QPushButton *>().isEmpty());
    QTest::keyClick(dlg, Qt::Key_Escape);
    dlg->close();
    // The step after Esc and close() must still return true and leave the same dialog visible.
    QVERIFY(work.step(done + 1));
    QVERIFY(dlg->isVisible());
    QVERIFY(!work.cancelled());
    QCOMPARE(cursorNow(), Qt::WaitCursor);
}

void tst_LongWork::cancelStopsOnlyWhereOffered_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("取消 clicked") << QStringLiteral("click");
    QTest::newRow("Enter on 取消") << QStringLiteral("enter");
    QTest::newRow("close box") << QStringLiteral("close");
}

// Each row takes one way to stop the work and expects the same end: step() returns false and
// cancelled() is true.
void tst_LongWork::cancelStopsOnlyWhereOffered()
{
    QFETCH(QString, how);
    LongWork work(QStringLiteral("正在排版……"), 100, LongWork::Cancel::Allowed);
    QVERIFY(work.step(1));
    QProgressDialog *dlg = work.dialog();
    QVERIFY(dlg);
    auto *cancel = dlg->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    // The dialog can be used: not the wait cursor over it.
    QCOMPARE(cursorNow(), Qt::BusyCursor);
    // Esc alone stops nothing, as in the program's other dialogs.
    QTest::keyClick(dlg, Qt::Key_Escape);
    QVERIFY(work.step(2));

    if (how == QStringLiteral("click")) {
        QTest::mouseClick(cancel, Qt::LeftButton);
    } else if (how == QStringLiteral("enter")) {
        // Return presses the button that has the focus, so the focus is moved there first.
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Return);
    } else {
        dlg->close();
    }
    QVERIFY(!work.step(3));
    QVERIFY(work.cancelled());
    // Cancelling lasts: a later step returns false as well, without a second click.
    QVERIFY(!work.step(4));
}

void tst_LongWork::inputToOtherWindowsIsDroppedNotQueued()
{
    Counting w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The window is active and the line edit focused beforehand, so the input sent below would be
    // counted if nothing held it off.
    w.activateWindow();
    w.edit->setFocus();
    {
        LongWork work(QStringLiteral("正在打印……"), 3);
        QVERIFY(work.step(1));
        // Before the dialog shows, too: the filter holds everything off, not modality alone.
        QTest::mouseClick(w.button, Qt::LeftButton);
        QTest::keyClicks(w.edit, QStringLiteral("abc"));
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(work.step(2));
    }
    // The work has ended, so input that had merely been queued would arrive here. Counts still at
    // zero show that it was dropped.
    QCoreApplication::processEvents();
    QCOMPARE(w.clicks, 0);
    QCOMPARE(w.edit->text(), QString());
    QCOMPARE(w.triggers, 0);

    // Afterwards the window takes input again.
    QTest::mouseClick(w.button, Qt::LeftButton);
    QTest::keyClicks(w.edit, QStringLiteral("x"));
    QCOMPARE(w.clicks, 1);
    QCOMPARE(w.edit->text(), QStringLiteral("x"));
}

void tst_LongWork::windowsRepaintMeanwhile()
{
    // The long delay keeps the dialog away, so the repaint is owed to step() itself.
    LongWork::setTiming(LongWork::kDialogDelayMs, 0);
    Counting w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    LongWork work(QStringLiteral("正在排版……"), 3);
    const int before = w.paints;
    // Only schedules a paint. The count can rise before step(1) returns only if that step lets
    // paint events through.
    w.update();
    QVERIFY(work.step(1));
    QVERIFY(w.paints > before);
}

// The import waits on a message box in the middle of its work: it must take the click.
void tst_LongWork::messageBoxOfTheWorkTakesInput()
{
    LongWork work(QStringLiteral("正在导入客户数据……"), 2, LongWork::Cancel::Allowed);
    QVERIFY(work.step(1));
    bool clicked = false;
    // Starts as a shape the last comparison rejects, so a callback that did not run cannot pass
    // for an arrow cursor.
    Qt::CursorShape overBox = Qt::WaitCursor;
    // exec() blocks until the box closes, so the click must be set up before it.
    DialogDriver driver("QMessageBox", [&](QWidget *box) {
        overBox = cursorNow();
        QAbstractButton *ok = static_cast<QMessageBox *>(box)->button(QMessageBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        clicked = true;
    });
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("标题"), QStringLiteral("导入过程中发生错误！"), QMessageBox::Ok);
    QCOMPARE(box.exec(), int(QMessageBox::Ok));
    QVERIFY2(driver.ran(), driver.why());
    QVERIFY(clicked);
    QCOMPARE(overBox, Qt::ArrowCursor);
    // Once the box is gone the work's own cursor is back, and the work can go on with step(2).
    QCOMPARE(cursorNow(), Qt::BusyCursor);
    QVERIFY(work.step(2));
}

void tst_LongWork::textIsMadeOnlyWhenShown()
{
    // A refresh interval of one hour: none of the thousand steps below is due, so their text
    // callbacks must stay uncalled.
    LongWork::setTiming(0, 60 * 60 * 1000);
    int made = 0;
    LongWork work(QStringLiteral("正在排版……"), 1000);
    for (int i = 1; i <= 1000; ++i)
        work.step(i, [&] { ++made; return QString::number(i); });
    // The first refresh was the constructor's; none was due since.
    QCOMPARE(made, 0);
    // The new timing applies to the work already running, so the next step is due at once and
    // makes its text exactly once.
    LongWork::setTiming(0, 0);
    work.step(1000, [&] { ++made; return QStringLiteral("完成"); });
    QCOMPARE(made, 1);
    QCOMPARE(work.dialog()->labelText(), QStringLiteral("完成"));
}

QTEST_MAIN(tst_LongWork)
#include "tst_longwork.moc"
