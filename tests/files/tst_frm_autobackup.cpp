// 工具 > 自动备份…: the list of copies and a restore from one of them.

#include "common/TestProgram.h"

#include "data/Datamodule.h"
#include "files/AutoBackup.h"
#include "files/Frm_autobackup.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

// Drives the automatic backup dialog against a running program whose live file differs from all of
// its copies. init builds a new program for each test, so a restore in one cannot affect the next;
// the tests then work the list and buttons as a user would, with message answers queued
// beforehand. Results are checked both in the file on disk and in the program's open table, since
// a restore has to change the two together.
class tst_FrmAutoBackup : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestProgram> m_program;

    // Reads through a connection of its own, so it reports what the file holds and not what the
    // program's tables show. Ordering by ID gives the order in which units were added.
    QStringList unitNames(const QString &path)
    {
        SqlFile db(path);
        QStringList out;
        for (const QStringList &row : db.rows(QStringLiteral("SELECT 单位名称 FROM 单位信息 ORDER BY ID")))
            out << row.value(0);
        return out;
    }

private slots:
    // Three days of copies, then a fourth unit in the live file, then the program starts.
    void init()
    {
        m_program = std::make_unique<TestProgram>();
        SqlFile &db = m_program->db();
        const char *names[] = {"甲公司", "乙公司", "丙公司"};
        for (int i = 0; i < 3; ++i) {
            const qint64 id = db.addUnit(QString::fromUtf8(names[i]));
            db.addSale(id, QStringLiteral("产品%1").arg(i));
            // Each copy is taken after that day's unit and sale are added, so 05-01 holds one of
            // each, 05-02 two and 05-03 three. An empty string means the copy succeeded.
            QCOMPARE(AutoBackup::runDaily(m_program->env.dbPath(), QDate(2026, 5, 1 + i)), QString());
        }
        // Added after the last copy, so no copy matches the live file and any restore shows up as
        // a lower count than four.
        db.addUnit(QStringLiteral("丁公司"));
        QVERIFY(m_program->startData());
    }

    void cleanup()
    {
        QVERIFY2(m_program->finish(), m_program->complaint());
        m_program.reset();
        QVERIFY2(noTopLevelLeft(), leftOver());
    }

    void listsTheCopiesNewestFirst()
    {
        TfrmAutoBackup dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTableWidget *list = dlg.lstCopies;
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("2026-05-03"));
        QCOMPARE(list->item(2, 0)->text(), QStringLiteral("2026-05-01"));
        // Row 1 is the 05-02 copy, taken when i was 1: two units and two sales, hence 2 in columns
        // 2 and 4. Nothing was added for column 3, which must read 0 for both count and highest
        // ID.
        QCOMPARE(list->item(1, 2)->text(), QStringLiteral("2 条，最大ID 2"));
        QCOMPARE(list->item(1, 3)->text(), QStringLiteral("0 条，最大ID 0"));
        QCOMPARE(list->item(1, 4)->text(), QStringLiteral("2 条，最大ID 2"));
        QVERIFY(list->item(0, 1)->text().endsWith(QStringLiteral(" KB")));
        QVERIFY(dlg.lblFolder->text().contains(QStringLiteral("自动备份")));
        // Enabled although the test has selected no row.
        QVERIFY(dlg.btnRestore->isEnabled());
        QVERIFY(m_program->shell.messages.isEmpty());
    }

    void restoresTheChosenDay()
    {
        // Taken before the dialog opens, to compare with the .bak file later. A failed read gives
        // an empty array, which would not match a kept database.
        const QByteArray before = [&] {
            QFile f(m_program->env.dbPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        TfrmAutoBackup dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.lstCopies->selectRow(1);
        // One answer for the question and one for the closing report, queued first because the
        // click runs the whole restore before it returns.
        m_program->shell.messageAnswers << QMessageBox::Ok << QMessageBox::Ok;
        QTest::mouseClick(dlg.btnRestore, Qt::LeftButton);

        QCOMPARE(dlg.result(), int(FormDialog::mrOk));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(m_program->shell.messages.size(), 2);
        QCOMPARE(m_program->shell.messages.at(0).icon, Shell::Icon::Question);
        QVERIFY(m_program->shell.messages.at(0).text.contains(QStringLiteral("2026-05-02")));
        QVERIFY(m_program->shell.messages.at(1).text.startsWith(QStringLiteral("已用 2026-05-02 的自动备份恢复了数据。")));

        QCOMPARE(unitNames(m_program->env.dbPath()), (QStringList{QStringLiteral("甲公司"), QStringLiteral("乙公司")}));
        // The running program must see the restored data too, without a restart: two units, not
        // the four it started with.
        QCOMPARE(m_program->dm->Tab1->RecordCount(), 2);
        // What was replaced is kept beside the live file.
        QFile bak(m_program->env.dbPath() + QStringLiteral(".bak"));
        QVERIFY(bak.open(QIODevice::ReadOnly));
        QCOMPARE(bak.readAll(), before);
    }

    // Tab leaves the list for the buttons instead of walking through its cells.
    void tabGoesFromTheListToTheButtons()
    {
        TfrmAutoBackup dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Keyboard focus is only reported for an active window, so the focus checks below need
        // this and the wait after it.
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(QApplication::focusWidget(), dlg.lstCopies);
        QTest::keyClick(dlg.lstCopies, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg.btnRestore);
        QTest::keyClick(dlg.btnRestore, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg.btnClose);
        // Return presses the focused button, so the dialog closes with mrCancel and no message
        // answer is needed.
        QTest::keyClick(dlg.btnClose, Qt::Key_Return);
        QCOMPARE(dlg.result(), int(FormDialog::mrCancel));
        QVERIFY(!dlg.isVisible());
    }

    void cancelChangesNothing()
    {
        TfrmAutoBackup dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The oldest copy holds one unit, so a restore that went ahead despite Cancel would leave
        // 1 and not 4.
        dlg.lstCopies->selectRow(2);
        m_program->shell.messageAnswers << QMessageBox::Cancel;
        QTest::mouseClick(dlg.btnRestore, Qt::LeftButton);

        QVERIFY(dlg.isVisible());
        QCOMPARE(m_program->shell.messages.size(), 1);
        QCOMPARE(unitNames(m_program->env.dbPath()).size(), 4);
        QCOMPARE(m_program->dm->Tab1->RecordCount(), 4);
        // A .bak file would mean the replacement had begun before the user agreed.
        QVERIFY(!QFileInfo::exists(m_program->env.dbPath() + QStringLiteral(".bak")));
    }
};

QTEST_MAIN(tst_FrmAutoBackup)
#include "tst_frm_autobackup.moc"
