// Editing sessions under faults: a full disk, failing writes and syncs, another program's
// lock. Whatever happens, the file holds what it held before the dialog, unless the session
// was confirmed and committed whole.

#include "EditHelpers.h"

#include "app/AppTest.h"
#include "common/FaultyDisk.h"
#include "edit/EntryCommand.h"
#include "edit/Frm_inputdata.h"
#include "edit/Frm_usedetail.h"
#include "edit/Frm_visit.h"
#include "edit/Frm_visitdetail.h"
#include "edit/OpenUnit.h"
#include "platform/db/DataError.h"
#include "platform/widgets/DBEdit.h"

#include <QClipboard>
#include <QPushButton>
#include <QGroupBox>

#include <sqlite3.h>

namespace {

// A value that needs pages of its own, so that writing it makes the file grow.
QString bulky(char c)
{
    return QString(6000, QLatin1Char(c));
}

// Pastes text into an edit, as a person would: select all, Ctrl+V.
void paste(QWidget *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText(text);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// Opens the record dialog of a grid row and pastes into one of its edits.
template<typename Record>
[[nodiscard]] bool fillRecord(DBGrid *grid, int row, const char *edit, const QString &text)
{
    const auto record = whenDialog<Record>([&](Record *r) {
        paste(named<DBEdit>(r, edit), text);
        QTest::mouseClick(named<QPushButton>(r, "Button1"), Qt::LeftButton);
    });
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, row, 0));
    return record.ran();
}

void clickRow(DBGrid *grid, int row)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, row, 1));
}

// One user action; false when a dialog it needed never came.
using Step = std::function<bool(QDialog *)>;

// The entry dialog, opened on 甲: every step writes something, the last one confirms.
QList<Step> entrySteps()
{
    auto d = [](QDialog *w) { return static_cast<TfrmInputData *>(w); };
    return {
        [d](QDialog *w) { // 电话 changed, 下一条
            paste(d(w)->DBEdit5, bulky('a'));
            QTest::mouseClick(d(w)->Button4, Qt::LeftButton);
            return true;
        },
        [d](QDialog *w) { // a new unit, then sales 添加 writes it
            QTest::mouseClick(d(w)->Button1, Qt::LeftButton);
            paste(d(w)->DBEdit1, bulky('b'));
            QTest::mouseClick(d(w)->Button7, Qt::LeftButton);
            return true;
        },
        [d](QDialog *w) { // its sale filled in, 上一条 writes it
            if (!fillRecord<TfrmUseDetail>(d(w)->DBGrid1, 0, "DBEdit1", bulky('c')))
                return false;
            QTest::mouseClick(d(w)->Button3, Qt::LeftButton);
            return true;
        },
        [d](QDialog *w) { // the unit shown now deleted
            QTest::mouseClick(d(w)->Button2, Qt::LeftButton);
            return true;
        },
        [d](QDialog *w) { // 传真 changed, 确认
            paste(d(w)->DBEdit10, bulky('e'));
            QTest::mouseClick(d(w)->Button5, Qt::LeftButton);
            return true;
        },
    };
}

// The detail dialog, opened on 乙 with one sale and one visit.
QList<Step> detailSteps()
{
    auto d = [](QDialog *w) { return static_cast<TfrmVisit *>(w); };
    return {
        [d](QDialog *w) { // a sale added and filled in, a second one added
            QTest::mouseClick(d(w)->Button7, Qt::LeftButton);
            if (!fillRecord<TfrmUseDetail>(d(w)->DBGrid2, 1, "DBEdit1", bulky('f')))
                return false;
            QTest::mouseClick(d(w)->Button7, Qt::LeftButton);
            return true;
        },
        [d](QDialog *w) { // the old sale deleted
            clickRow(d(w)->DBGrid2, 0);
            QTest::mouseClick(d(w)->Button8, Qt::LeftButton);
            return true;
        },
        [d](QDialog *w) { // a visit added and filled in, then the old one clicked
            // The visit page put in place without its slide, which only costs time here.
            d(w)->GroupBox2->move(TfrmVisit::pageInLeft, d(w)->GroupBox2->y());
            d(w)->GroupBox2->show();
            QTest::mouseClick(d(w)->Button1, Qt::LeftButton);
            if (!fillRecord<TfrmVisitDetail>(d(w)->DBGrid1, 1, "DBEdit1", bulky('g')))
                return false;
            clickRow(d(w)->DBGrid1, 0);
            return true;
        },
        [d](QDialog *w) { // the old visit deleted
            QTest::mouseClick(d(w)->Button2, Qt::LeftButton);
            d(w)->GroupBox2->hide();
            return true;
        },
        [d](QDialog *w) { // 电话 changed, 确认
            paste(d(w)->DBEdit5, bulky('h'));
            QTest::mouseClick(d(w)->Button5, Qt::LeftButton);
            return true;
        },
    };
}

enum class Fault { None, PageLimit, DiskFull, WriteError, SyncError, SpillFull };

QString faultName(Fault f)
{
    switch (f) {
    case Fault::None: return QStringLiteral("none");
    case Fault::PageLimit: return QStringLiteral("page limit (SQLITE_FULL)");
    case Fault::DiskFull: return QStringLiteral("disk full on write (SQLITE_FULL)");
    case Fault::WriteError: return QStringLiteral("write I/O error (SQLITE_IOERR_WRITE)");
    case Fault::SyncError: return QStringLiteral("sync I/O error (SQLITE_IOERR_FSYNC)");
    case Fault::SpillFull: return QStringLiteral("disk full, one-page cache (SQLITE_FULL)");
    }
    return QString();
}

// How a session under a fault ended.
enum class Outcome { Committed, EndedBySession, RefusedThenCancelled };

struct Session
{
    Outcome outcome = Outcome::Committed;
    QList<QStringList> after;
    QStringList messages;
    QStringList problems; // anything left open or broken
};

// Seeds 甲 (a sale), 乙 (a sale, a visit), 丙; runs the dialog's steps with the fault armed
// before step `armAt` (0-based; past the end: never), keeps it until the session is over.
Session runSession(bool entry, Fault fault, int armAt, QList<QStringList> *before = nullptr)
{
    Session s;
    TestProgram f;
    const qint64 a = f.db().addUnit(QStringLiteral("甲"));
    const qint64 b = f.db().addUnit(QStringLiteral("乙"));
    f.db().addUnit(QStringLiteral("丙"));
    f.db().addSale(a, QStringLiteral("电机"));
    f.db().addSale(b, QStringLiteral("水泵"));
    f.db().addVisit(b, QStringLiteral("2024-01-02"), QStringLiteral("好"));
    const int code = fault == Fault::WriteError ? SQLITE_IOERR_WRITE
                     : fault == Fault::SyncError ? SQLITE_IOERR_FSYNC
                                                 : SQLITE_FULL;
    FaultyDisk disk(f.env.dbPath(), fault == Fault::SyncError ? FaultyDisk::Op::Sync : FaultyDisk::Op::Write, code);
    if (!f.startData()) {
        s.problems.append(QStringLiteral("the program did not start"));
        return s;
    }
    // The one message a session the fault meets owes the user.
    if (fault != Fault::None)
        f.shell.messageAnswers << QMessageBox::Ok;
    // With a cache of one page the engine writes to the file in mid-transaction.
    if (fault == Fault::SpillFull)
        f.dm->ADOCn->exec("PRAGMA cache_size = 1");
    if (before)
        *before = f.snapshot();
    auto arm = [&] {
        if (fault == Fault::PageLimit) {
            const QString pages = SqlFile(f.env.dbPath()).value(QStringLiteral("PRAGMA page_count"));
            f.dm->ADOCn->exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages).toUtf8().constData());
        } else if (fault != Fault::None) {
            disk.arm();
        }
    };

    const QList<Step> steps = entry ? entrySteps() : detailSteps();
    bool refused = false;
    auto script = [&](QDialog *d) {
        int shown = 0;
        for (int i = 0; i < steps.size(); ++i) {
            if (i == armAt)
                arm();
            QVERIFY2(steps.at(i)(d), "a record dialog never came");
            QCoreApplication::processEvents(); // a session that ends closes its dialog now
            if (!d->isVisible())
                return; // committed, or ended by the session (told after it)
            if (f.shell.messages.size() > shown) {
                // Refused, the dialog still open with the session: 确认 must not keep a part
                // of it while the fault lasts; then 取消.
                shown = f.shell.messages.size();
                f.shell.messageAnswers << QMessageBox::Ok; // 确认 again fails too
                QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("Button5")), Qt::LeftButton);
                QCoreApplication::processEvents();
                if (!d->isVisible())
                    return;
                QVERIFY(f.shell.messages.size() > shown);
                refused = true;
                QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("Button6")), Qt::LeftButton);
                QVERIFY(!d->isVisible());
                return;
            }
        }
    };
    const auto dialog = entry ? whenDialog<TfrmInputData>([&](TfrmInputData *d) { script(d); })
                              : whenDialog<TfrmVisit>([&](TfrmVisit *d) { script(d); });
    if (entry)
        runUnitEntry();
    else
        openUnitDetail(QStringLiteral("乙"));
    disk.disarm();
    if (!dialog.ran())
        s.problems.append(QString::fromUtf8(dialog.why()));
    f.dm->ADOCn->exec("PRAGMA max_page_count = 1073741823");

    // Whatever happened, nothing is left open.
    if (f.dm->ADOCn->InTransaction())
        s.problems.append(QStringLiteral("a transaction is open"));
    for (Dataset *ds : {f.dm->Tab2, f.dm->Tab3, f.dm->Tab4}) {
        if (ds->Active())
            s.problems.append(ds->objectName() + QStringLiteral(" is open"));
    }
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(w) && w->isVisible())
            s.problems.append(w->objectName() + QStringLiteral(" is shown"));
    }
    if (f.dm->Tab1->State() != DataSetState::Browse)
        s.problems.append(QStringLiteral("Tab1 is not browsing"));
    s.messages = f.shell.messageTexts();
    s.outcome = refused ? Outcome::RefusedThenCancelled
                : s.messages.isEmpty() ? Outcome::Committed
                                       : Outcome::EndedBySession;
    s.after = f.snapshot();
    if (f.db().value(QStringLiteral("PRAGMA integrity_check")) != QLatin1String("ok"))
        s.problems.append(QStringLiteral("integrity_check failed"));
    return s;
}

} // namespace

class tst_SessionFaults : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void faultMatrix_data();
    void faultMatrix();
    void refusedCommitKeepsTheDialog_data();
    void refusedCommitKeepsTheDialog();
    void endedSessionClosesARecordDialogToo();
    void lockedFileAtOpening_data();
    void lockedFileAtOpening();
};

void tst_SessionFaults::cleanup()
{
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY2(noTopLevelLeft(), leftOver());
}

void tst_SessionFaults::faultMatrix_data()
{
    QTest::addColumn<bool>("entry");
    QTest::newRow("entry dialog") << true;
    QTest::newRow("detail dialog") << false;
}

// Each fault armed before each step, three runs each. A session the fault met leaves the file
// exactly as before the dialog; one it never met commits whole.
void tst_SessionFaults::faultMatrix()
{
    QFETCH(bool, entry);
    const int runs = 3;
    QList<QStringList> before;
    const Session clean = runSession(entry, Fault::None, -1, &before);
    QVERIFY2(clean.problems.isEmpty(), qPrintable(clean.problems.join(QLatin1String("; "))));
    QCOMPARE(clean.outcome, Outcome::Committed);
    QVERIFY(clean.messages.isEmpty());
    QVERIFY(clean.after != before);

    const int stepCount = int((entry ? entrySteps() : detailSteps()).size());
    for (Fault fault : {Fault::PageLimit, Fault::DiskFull, Fault::WriteError, Fault::SyncError, Fault::SpillFull}) {
        for (int step = 0; step < stepCount; ++step) {
            int asBefore = 0;
            int ended = 0;
            int refused = 0;
            for (int run = 0; run < runs; ++run) {
                const Session s = runSession(entry, fault, step);
                if (QTest::currentTestFailed())
                    return;
                const QString where = QStringLiteral("%1, armed before step %2, run %3: %4")
                                          .arg(faultName(fault)).arg(step + 1).arg(run + 1).arg(s.messages.join(QLatin1Char('|')));
                QVERIFY2(s.problems.isEmpty(), qPrintable(where + QLatin1String(" / ") + s.problems.join(QLatin1String("; "))));
                QVERIFY2(s.outcome != Outcome::Committed, qPrintable(where));
                QVERIFY2(s.after == before, qPrintable(where));
                asBefore += s.after == before;
                if (s.outcome == Outcome::EndedBySession) {
                    ++ended;
                    // Told once, in Chinese, that nothing was saved, with the engine's words.
                    QVERIFY2(s.messages.size() == 1, qPrintable(where));
                    QVERIFY2(s.messages.first().contains(QStringLiteral("本次输入的内容未能保存。")), qPrintable(where));
                    QVERIFY2(s.messages.first().contains(QStringLiteral("（")), qPrintable(where));
                } else {
                    ++refused;
                    for (const QString &m : s.messages)
                        QVERIFY2(m.contains(QStringLiteral("失败：")) && m.contains(QStringLiteral("（")), qPrintable(where));
                }
            }
            qInfo("%s | %s | step %d | runs %d | as before %d | session ended %d | refused, then 取消 %d",
                  entry ? "entry" : "detail", qPrintable(faultName(fault)), step + 1, runs, asBefore, ended, refused);
        }
    }
}

void tst_SessionFaults::refusedCommitKeepsTheDialog_data()
{
    QTest::addColumn<bool>("entry");
    QTest::addColumn<bool>("retry");
    QTest::newRow("entry, 确认 again") << true << true;
    QTest::newRow("entry, 取消") << true << false;
    QTest::newRow("detail, 确认 again") << false << true;
    QTest::newRow("detail, 取消") << false << false;
}

// Another program reads the file across the commit: 确认 waits a moment, says why it could not
// save, and keeps everything typed; once the reader is done, 确认 saves it.
void tst_SessionFaults::refusedCommitKeepsTheDialog()
{
    QFETCH(bool, entry);
    QFETCH(bool, retry);
    TestProgram f;
    f.db().addUnit(QStringLiteral("甲"));
    f.db().addUnit(QStringLiteral("乙"));
    QVERIFY(f.startData());
    f.dm->ADOCn->SetLockWait(100);
    f.shell.messageAnswers << QMessageBox::Ok; // why 确认 could not save
    const auto before = f.snapshot();
    int waits = 0;
    connect(f.dm->ADOCn, &Connection::lockWaitStarted, this, [&] { ++waits; });
    SqlFile reader(f.env.dbPath());

    auto script = [&](QDialog *d, DBEdit *phone) {
        retype(phone, QStringLiteral("010-7"));
        reader.exec(QStringLiteral("BEGIN"));
        QCOMPARE(reader.count(QStringLiteral("单位信息")), 2);
        auto *ok = d->findChild<QPushButton *>(QStringLiteral("Button5"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(d->isVisible());
        QCOMPARE(waits, 1);
        QCOMPARE(f.shell.messages.size(), 1);
        const ScriptedShell::Message m = f.shell.messages.first();
        QCOMPARE(m.icon, Shell::Icon::Stop);
        QCOMPARE(m.text, QStringLiteral("保存更改失败：数据库文件正被另一个程序锁定，等候几秒后仍未释放。\n（database is locked）"));
        QCOMPARE(phone->text(), QStringLiteral("010-7"));
        QVERIFY(f.dm->ADOCn->InTransaction());
        QCOMPARE(reader.value(QStringLiteral("SELECT count(*) FROM 单位信息 WHERE 电话 = '010-7'")), QStringLiteral("0"));
        reader.exec(QStringLiteral("COMMIT"));
        QTest::mouseClick(retry ? ok : d->findChild<QPushButton *>(QStringLiteral("Button6")), Qt::LeftButton);
        QVERIFY(!d->isVisible());
    };
    const auto dialog = entry ? whenDialog<TfrmInputData>([&](TfrmInputData *d) { script(d, d->DBEdit5); })
                              : whenDialog<TfrmVisit>([&](TfrmVisit *d) { script(d, d->DBEdit5); });
    if (entry)
        runUnitEntry();
    else
        QVERIFY(openUnitDetail(QStringLiteral("甲")));
    QVERIFY2(dialog.ran(), dialog.why());
    QCOMPARE(f.shell.messages.size(), 1);
    QVERIFY(!f.dm->ADOCn->InTransaction());
    if (retry)
        QCOMPARE(f.db().value(QStringLiteral("SELECT 电话 FROM 单位信息 WHERE 单位名称 = '甲'")), QStringLiteral("010-7"));
    else
        QCOMPARE(f.snapshot(), before);
    QCOMPARE(f.dm->Tab1->RecordCount(), 2);
}

// The engine ends the transaction while a record dialog of the session is open (the disk
// fails under a write that the record dialog's field caused): both dialogs go.
void tst_SessionFaults::endedSessionClosesARecordDialogToo()
{
    TestProgram f;
    const qint64 a = f.db().addUnit(QStringLiteral("甲"));
    f.db().addSale(a, QStringLiteral("电机"));
    FaultyDisk disk(f.env.dbPath(), FaultyDisk::Op::Write, SQLITE_IOERR_WRITE);
    QVERIFY(f.startData());
    f.shell.messageAnswers << QMessageBox::Ok; // nothing was saved
    const auto before = f.snapshot();
    const auto visit = whenDialog<TfrmVisit>([&](TfrmVisit *d) {
        retype(d->DBEdit5, QStringLiteral("010-8"));
        const auto record = whenDialog<TfrmUseDetail>([&](TfrmUseDetail *r) {
            disk.arm();
            // A write of the session from under the record dialog.
            QVERIFY_THROWS_EXCEPTION(DataError, DataMod->Tab2->Post());
            QCoreApplication::processEvents();
            QVERIFY(!r->isVisible());
        });
        QTest::mouseDClick(d->DBGrid2->viewport(), Qt::LeftButton, {}, cellCentre(d->DBGrid2, 0, 0));
        QVERIFY2(record.ran(), record.why());
        QCoreApplication::processEvents();
        QVERIFY(!d->isVisible());
    });
    QVERIFY(!openUnitDetail(QStringLiteral("甲")));
    disk.disarm();
    QVERIFY2(visit.ran(), visit.why());
    QCOMPARE(f.shell.messages.size(), 1);
    QVERIFY2(f.shell.messages.first().text.startsWith(
                 QStringLiteral("读写数据库文件时发生输入/输出错误，本次输入的内容未能保存。\n数据库中仍是打开此窗口之前的内容。")),
             qPrintable(f.shell.messages.first().text));
    QCOMPARE(f.snapshot(), before);
}

void tst_SessionFaults::lockedFileAtOpening_data()
{
    QTest::addColumn<bool>("entry");
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("told");
    const QString begin = QStringLiteral("开始事务失败：数据库文件正被另一个程序锁定，等候几秒后仍未释放。\n（database is locked）");
    const QString read = QStringLiteral("读取数据失败：数据库文件正被另一个程序锁定，等候几秒后仍未释放。\n（database is locked）");
    QTest::newRow("entry, another program writing") << true << "BEGIN IMMEDIATE" << begin;
    QTest::newRow("entry, another program holding the file") << true << "BEGIN EXCLUSIVE" << begin;
    QTest::newRow("detail, another program writing") << false << "BEGIN IMMEDIATE" << begin;
    QTest::newRow("detail, another program holding the file") << false << "BEGIN EXCLUSIVE" << read;
}

// The session cannot begin: one wait, one message, no dialog, and nothing is left open or
// changed, the unit list included.
void tst_SessionFaults::lockedFileAtOpening()
{
    QFETCH(bool, entry);
    QFETCH(QString, lock);
    QFETCH(QString, told);
    TestProgram f;
    if (!entry)
        f.db().addUnit(QStringLiteral("甲")); // the entry dialog's creation adds a row to an empty list
    QVERIFY(f.startData());
    f.dm->ADOCn->SetLockWait(100);
    f.shell.messageAnswers << QMessageBox::Ok; // why it did not open
    int waits = 0;
    connect(f.dm->ADOCn, &Connection::lockWaitStarted, this, [&] { ++waits; });
    SqlFile other(f.env.dbPath());
    other.exec(lock);
    if (entry)
        runUnitEntry();
    else
        QVERIFY(!openUnitDetail(QStringLiteral("甲")));
    other.exec(QStringLiteral("COMMIT"));
    QCOMPARE(f.shell.messageTexts(), QStringList{told});
    QCOMPARE(waits, 1);
    QVERIFY(!f.dm->ADOCn->InTransaction());
    for (Dataset *ds : {f.dm->Tab2, f.dm->Tab3, f.dm->Tab4})
        QVERIFY(!ds->Active());
    QCOMPARE(f.dm->Tab1->State(), DataSetState::Browse);
    QCOMPARE(f.dm->Tab1->RecordCount(), entry ? 0 : 1);
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QDialog *>(w));
}

// The program's own application object: an error that escapes a handler is shown and the
// program goes on, as it does for a person.
ORVANE_APP_TEST_MAIN(tst_SessionFaults)
#include "tst_sessionfaults.moc"
