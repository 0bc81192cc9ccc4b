// The data-aware edit, combo box and memo against a real data module on a fresh database:
// they show the current row, start editing on the user's change, and store on focus loss
// and before a post.
#include "common/TestProgram.h"
#include "common/ScriptedShell.h"
#include "common/TestProgram.h"
#include "data/Datamodule.h"
#include "common/Typing.h"
#include "platform/db/DataError.h"
#include "platform/widgets/DBComboBox.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBMemo.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

using namespace Typing;

// A window with three controls on Tab2 and one on Tab4 (sales of Tab2's unit), plus a plain
// edit to take the focus away.
struct Form
{
    // Declared before the controls because their initializers take it as parent. The window
    // deletes them as its children, so the plain pointers need no cleanup.
    QWidget window;
    DBEdit *name = new DBEdit(&window);
    DBComboBox *province = new DBComboBox(&window);
    DBMemo *address = new DBMemo(&window);
    DBEdit *product = new DBEdit(&window);
    QLineEdit *elsewhere = new QLineEdit(&window);

    // Reads the global DataMod, so a Form can be built only once the data module is running;
    // openUnits() keeps that order. Name, province and address share Ds2, so an edit begun through
    // one of them is an edit of the row behind all three.
    Form()
    {
        auto *lay = new QVBoxLayout(&window);
        for (QWidget *w : {static_cast<QWidget *>(name), static_cast<QWidget *>(province),
                           static_cast<QWidget *>(address), static_cast<QWidget *>(product), static_cast<QWidget *>(elsewhere)})
            lay->addWidget(w);
        name->SetDataSource(DataMod->Ds2);
        name->SetDataField(S("单位名称"));
        province->addItems({S("北京"), S("上海")});
        province->SetDataSource(DataMod->Ds2);
        province->SetDataField(S("省市"));
        address->SetDataSource(DataMod->Ds2);
        address->SetDataField(S("地址"));
        product->SetDataSource(DataMod->Ds4);
        product->SetDataField(S("产品"));
    }

    // Waits until the window is active, because focus changes, which these tests use to make a
    // control store its text, reach widgets only in an active window. Returns false on a timeout,
    // which openUnits() passes on.
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

} // namespace

// Each test runs against its own TestProgram: init() creates it, openUnits() fills the database,
// starts the data module and shows the form, and cleanup() takes it all down. Checks look at up to
// three places: the control's text, the dataset's current row, and the file itself through SQL.
class tst_DbControls : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsFollowTheCurrentRow();
    void typingStartsEditingAndFocusLossStores();
    void typingIntoAnEmptyDatasetStartsANewRow();
    void typingIntoAnEmptyDetailLinksToTheMaster();
    void programDrivenChangesAreNotTheUsers();
    void postAsksTheControlsFirst();
    void oneControlStoringKeepsAnotherOnesChange();
    void cancelDropsAnUnstoredChange();
    void closedDatasetTakesNoTyping();
    void refusedEditIsReportedAndUndone();
    void comboBoxPickAndFreeText();
    void memoTypingAndTab();
    // Qt Test pairs this with the test of the same name by the _data suffix; the two must be
    // renamed together.
    void editingRulesThroughControls_data();
    void editingRulesThroughControls();

private:
    // Declared before m_form, so that the form, whose controls point into the data module, would
    // be destroyed first even without cleanup().
    std::unique_ptr<TestProgram> m_p;
    TDataMod *m_dm = nullptr; // m_p->dm, once started
    std::unique_ptr<Form> m_form;
    // IDs of the inserted units, written by openUnits(). init() does not reset them, so m_first
    // has meaning only after openUnits(1) or more, and m_second only after openUnits(2).
    qint64 m_first = 0;
    qint64 m_second = 0;

    [[nodiscard]] bool openUnits(int units);
};

// Leaves the data module unstarted, so that openUnits() can still put rows into the file before
// any dataset opens.
void tst_DbControls::init()
{
    m_p = std::make_unique<TestProgram>();
    m_dm = nullptr;
}

// Each threshold adds to the one below: 0 leaves the tables empty, 1 adds 甲公司 with one sale, and 2
// also adds 乙公司, which has no sales. A false result means that the data module did not start or
// the window did not become active, so callers must check it before they touch m_form.
bool tst_DbControls::openUnits(int units)
{
    {
        SqlFile &db = m_p->db();
        if (units >= 1) {
            m_first = db.addUnit({{S("单位名称"), S("甲公司")}, {S("省市"), S("北京")}, {S("地址"), S("长安街1号")}});
            db.addSale(m_first, S("打印机"), S("1200"), S("旧"));
        }
        if (units >= 2)
            m_second = db.addUnit({{S("单位名称"), S("乙公司")}, {S("省市"), S("上海")}, {S("地址"), S("南京路2号\n二楼")}});
    }
    if (!m_p->startData())
        return false;
    m_dm = m_p->dm.get();
    m_dm->Tab2->Open();
    m_dm->Tab4->Open();
    // Built after both tables are open, so the controls are bound to live rows and the test starts
    // on the first unit.
    m_form = std::make_unique<Form>();
    return m_form->show();
}

// The form goes first because its controls are bound to data sources owned by the program, and
// m_dm is cleared before the module it points to goes away. The check for leftover windows has to
// come last, when neither owner is alive. Qt Test calls this after a failed test too, so one
// failure does not carry over into the next test.
void tst_DbControls::cleanup()
{
    m_form.reset();
    m_dm = nullptr;
    m_p.reset();
    QVERIFY2(noTopLevelLeft(), leftOver());
}

void tst_DbControls::controlsFollowTheCurrentRow()
{
    QVERIFY(openUnits(2));
    Form &f = *m_form;
    QCOMPARE(f.name->text(), S("甲公司"));
    QCOMPARE(f.province->currentText(), S("北京"));
    QCOMPARE(f.address->toPlainText(), S("长安街1号"));
    QCOMPARE(f.product->text(), S("打印机"));

    m_dm->Tab2->Next();
    QCOMPARE(f.name->text(), S("乙公司"));
    QCOMPARE(f.province->currentText(), S("上海"));
    QCOMPARE(f.address->toPlainText(), S("南京路2号\n二楼"));
    QCOMPARE(f.product->text(), QString()); // the detail followed its master: no sales

    m_dm->Tab2->First();
    QCOMPARE(f.name->text(), S("甲公司"));
    QCOMPARE(f.product->text(), S("打印机"));

    // Closing blanks the controls without unbinding them: reopening alone brings the first row
    // back.
    m_dm->Tab2->Close();
    QCOMPARE(f.name->text(), QString());
    QCOMPARE(f.address->toPlainText(), QString());
    m_dm->Tab2->Open();
    QCOMPARE(f.name->text(), S("甲公司"));
}

void tst_DbControls::typingStartsEditingAndFocusLossStores()
{
    QVERIFY(openUnits(2));
    Form &f = *m_form;
    Dataset *t = m_dm->Tab2;
    f.name->setFocus();
    f.name->selectAll();
    // The selection made above lets the typed text replace 甲公司 instead of extending it. Typing
    // switches the dataset to Edit, while the text itself stays in the control, marked by
    // FieldModified.
    keys(f.name, S("丙公司"));
    QCOMPARE(t->State(), DataSetState::Edit);
    QVERIFY(f.name->FieldModified());
    QCOMPARE(t->FieldByName(S("单位名称")).AsString(), S("甲公司")); // not stored yet

    // Losing the focus moves the text from the control into the dataset's row and clears the
    // control's own mark. The file is not involved until Post.
    f.elsewhere->setFocus();
    QCOMPARE(t->FieldByName(S("单位名称")).AsString(), S("丙公司"));
    QVERIFY(t->Modified());
    QVERIFY(!f.name->FieldModified());

    t->Post();
    SqlFile &db = m_p->db();
    QCOMPARE(db.value(QStringLiteral("SELECT 单位名称 FROM 单位信息 WHERE ID=%1").arg(m_first)), S("丙公司"));
}

void tst_DbControls::typingIntoAnEmptyDatasetStartsANewRow()
{
    QVERIFY(openUnits(0));
    Form &f = *m_form;
    Dataset *t = m_dm->Tab2;
    QCOMPARE(t->RecordCount(), 0);
    f.name->setFocus();
    keys(f.name, S("新单位"));
    // Insert and not Edit, as there was no row to edit; the pending row already counts, hence a
    // RecordCount of 1.
    QCOMPARE(t->State(), DataSetState::Insert);
    QCOMPARE(t->RecordCount(), 1);
    QCOMPARE(f.name->text(), S("新单位")); // the new row's news did not wipe the typing
    // The focus goes to another control on the same new row, which must store the name without
    // adding a change of its own.
    f.address->setFocus();
    t->Post();
    SqlFile &db = m_p->db();
    QCOMPARE(db.rows(QStringLiteral("SELECT 单位名称 FROM 单位信息")), QList<QStringList>{{S("新单位")}});
}

void tst_DbControls::typingIntoAnEmptyDetailLinksToTheMaster()
{
    QVERIFY(openUnits(2));
    Form &f = *m_form;
    m_dm->Tab2->Next(); // 乙公司 has no sales
    QCOMPARE(m_dm->Tab4->RecordCount(), 0);
    f.product->setFocus();
    keys(f.product, S("扫描仪"));
    QCOMPARE(m_dm->Tab4->State(), DataSetState::Insert);
    f.elsewhere->setFocus();
    // No Post comes before this: the batch update has to take in the row that is still being
    // inserted.
    m_dm->Tab4->UpdateBatch();
    SqlFile &db = m_p->db();
    // Nobody typed 单位ID; finding m_second there shows that the new sale took its key from the
    // master's current row.
    QCOMPARE(db.rows(QStringLiteral("SELECT 单位ID, 产品 FROM 销售记录 WHERE 产品='扫描仪'")),
             (QList<QStringList>{{QString::number(m_second), S("扫描仪")}}));
}

void tst_DbControls::programDrivenChangesAreNotTheUsers()
{
    QVERIFY(openUnits(2));
    Form &f = *m_form;
    Dataset *t = m_dm->Tab2;
    f.name->setFocus();
    // Moving away and back rewrites the text of every bound control, one of them focused. None of
    // that may count as typing, or browsing alone would put the dataset into Edit.
    t->Next();
    t->Prior();
    QCOMPARE(t->State(), DataSetState::Browse);
    QVERIFY(!t->Modified());
    QVERIFY(!f.name->FieldModified());
    QVERIFY(!f.province->FieldModified());
    QVERIFY(!f.address->FieldModified());

    // A value the program writes shows at once and is not taken back by the control.
    t->FieldByName(S("单位名称")).SetAsString(S("程序写的"));
    QCOMPARE(f.name->text(), S("程序写的"));
    QVERIFY(!f.name->FieldModified());
    // With FieldModified false, leaving the control must write nothing back.
    f.elsewhere->setFocus();
    QCOMPARE(t->FieldByName(S("单位名称")).AsString(), S("程序写的"));
    // Cancel also takes back what the program wrote, and the control shows the stored name again.
    t->Cancel();
    QCOMPARE(f.name->text(), S("甲公司"));
    QCOMPARE(m_p->shell.messages.size(), 0);
}

void tst_DbControls::postAsksTheControlsFirst()
{
    QVERIFY(openUnits(1));
    Form &f = *m_form;
    f.address->setFocus();
    f.address->selectAll();
    keys(f.address, S("新地址"));
    // The memo still has the focus: only the post's request stores its text.
    m_dm->Tab2->Post();
    QCOMPARE(m_dm->Tab2->State(), DataSetState::Browse);
    SqlFile &db = m_p->db();
    // Reads the file, because the dataset's state alone would not show that the memo's text was
    // part of the post.
    QCOMPARE(db.value(QStringLiteral("SELECT 地址 FROM 单位信息")), S("新地址"));
    QCOMPARE(f.address->toPlainText(), S("新地址"));
}

void tst_DbControls::oneControlStoringKeepsAnotherOnesChange()
{
    QVERIFY(openUnits(1));
    Form &f = *m_form;
    // Keys reach both controls without the focus leaving either, so both hold a change.
    f.elsewhere->setFocus();
    keys(f.name, S("改"));
    // The keys go straight to the combo box's inner line edit, and the combo box itself must still
    // report the change.
    keys(f.province->lineEdit(), S("市"));
    QVERIFY(f.name->FieldModified());
    QVERIFY(f.province->FieldModified());
    // The post makes the controls store one after the other. The first one to store changes the
    // row, and the news of that must not reload the other control and wipe its pending text. Both
    // additions, 改 and 市, have to reach the file.
    m_dm->Tab2->Post();
    SqlFile &db = m_p->db();
    QCOMPARE(db.rows(QStringLiteral("SELECT 单位名称, 省市 FROM 单位信息")),
             (QList<QStringList>{{S("甲公司改"), S("北京市")}}));
}

void tst_DbControls::cancelDropsAnUnstoredChange()
{
    QVERIFY(openUnits(1));
    Form &f = *m_form;
    f.name->setFocus();
    keys(f.name, S("X"));
    // The name edit still has the focus and holds 甲公司X, which no field has received yet, so the
    // control must drop its own text as well.
    m_dm->Tab2->Cancel();
    QCOMPARE(f.name->text(), S("甲公司"));
    QVERIFY(!f.name->FieldModified());
    f.elsewhere->setFocus(); // nothing left to store
    QCOMPARE(m_dm->Tab2->State(), DataSetState::Browse);
    QCOMPARE(m_dm->Tab2->FieldByName(S("单位名称")).AsString(), S("甲公司"));
}

void tst_DbControls::closedDatasetTakesNoTyping()
{
    QVERIFY(openUnits(1));
    Form &f = *m_form;
    m_dm->Tab2->Close();
    f.name->setFocus();
    // There is no row to edit or insert into, so the keys are swallowed: the text stays empty,
    // nothing is marked, and no message appears.
    keys(f.name, S("abc"));
    QCOMPARE(f.name->text(), QString());
    QVERIFY(!f.name->FieldModified());
    f.elsewhere->setFocus();
    QCOMPARE(m_p->shell.messages.size(), 0);
}

void tst_DbControls::refusedEditIsReportedAndUndone()
{
    QVERIFY(openUnits(1));
    // The import's connection is read-only: its datasets refuse every edit.
    const QString other = m_p->env.makeDatabase(QStringLiteral("other.ctm"));
    SqlFile(other).addUnit(S("外来单位"));
    m_dm->importCN->SetConnectionString(QStringLiteral("Data Source=") + other);
    m_dm->importCN->Open();
    m_dm->ImportTab1->Open();
    Form &f = *m_form;
    // Rebinding a live control shows the new source's current row at once.
    f.name->SetDataSource(m_dm->iDs1);
    QCOMPARE(f.name->text(), S("外来单位"));
    f.name->setFocus();
    // Queued before the key is sent, since the message comes up while the key is being handled.
    m_p->shell.messageAnswers << QMessageBox::Ok; // the refusal
    keys(f.name, S("改"));
    QCOMPARE(m_p->shell.messages.size(), 1);
    QVERIFY(!m_p->shell.messages.at(0).text.isEmpty());
    QCOMPARE(f.name->text(), S("外来单位"));
    QVERIFY(!f.name->FieldModified());
    QCOMPARE(m_dm->ImportTab1->State(), DataSetState::Browse);
    // The refused change left nothing to store, so leaving the control must not bring a second
    // message.
    f.elsewhere->setFocus();
    QCOMPARE(m_p->shell.messages.size(), 1);
}

void tst_DbControls::comboBoxPickAndFreeText()
{
    QVERIFY(openUnits(2));
    Form &f = *m_form;
    Dataset *t = m_dm->Tab2;
    // Filling the list after binding does not replace the row's value.
    f.province->addItems({S("天津")});
    QCOMPARE(f.province->currentText(), S("北京"));
    QCOMPARE(t->State(), DataSetState::Browse);

    // Picking an item with the keyboard is the user's change.
    f.province->setFocus();
    // The list is now 北京, 上海, 天津, and the row holds 北京, so one step down lands on 上海.
    QTest::keyClick(f.province, Qt::Key_Down);
    QCOMPARE(f.province->currentText(), S("上海"));
    QCOMPARE(t->State(), DataSetState::Edit);
    f.elsewhere->setFocus();
    QCOMPARE(t->FieldByName(S("省市")).AsString(), S("上海"));
    t->Post();

    // Free text that matches no item is kept as typed.
    t->Next();
    f.province->setFocus();
    f.province->lineEdit()->selectAll();
    // On the way the text passes through 上, the start of an item, and 上海, an item in full. Neither
    // may be taken as a pick that stops or replaces the rest of the typing.
    keys(f.province, S("上"));
    keys(f.province, S("海浦东"));
    f.elsewhere->setFocus();
    QCOMPARE(t->FieldByName(S("省市")).AsString(), S("上海浦东"));
}

void tst_DbControls::memoTypingAndTab()
{
    QVERIFY(openUnits(1));
    Form &f = *m_form;
    f.address->setFocus();
    QTest::keyClick(f.address, Qt::Key_End, Qt::ControlModifier);
    // With the cursor moved to the end of the text, Return adds a line break there and stays in
    // the memo, unlike Tab below. 长安街1号 becomes two lines once 三楼 is typed.
    QTest::keyClick(f.address, Qt::Key_Return);
    keys(f.address, S("三楼"));
    QTest::keyClick(f.address, Qt::Key_Tab);
    QVERIFY(!f.address->hasFocus()); // Tab went on to the next control and the memo stored
    QCOMPARE(m_dm->Tab2->FieldByName(S("地址")).AsString(), S("长安街1号\n三楼"));
}

// Scripts of user steps separated by ';': T<text>; types into the name edit and leaves it,
// N next, P prior, F first, A append, D delete, C cancel, S post, ! the previous step fails.
void tst_DbControls::editingRulesThroughControls_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("names"); // 单位名称 in the file, in table order
    // Counted from 0, and -1 when the dataset is empty.
    QTest::addColumn<int>("recNo");
    QTest::addColumn<bool>("bof");
    QTest::addColumn<bool>("eof");
    QTest::addColumn<QString>("shown");

    QTest::newRow("opened") << 2 << S("") << S("甲公司,乙公司") << 0 << true << false << S("甲公司");
    QTest::newRow("next") << 2 << S("N") << S("甲公司,乙公司") << 1 << false << false << S("乙公司");
    // The first N reaches row 1, the last, with Eof still false. Only the second N, which finds no
    // further row, sets Eof, and the position stays at 1.
    QTest::newRow("next past the end") << 2 << S("N;N") << S("甲公司,乙公司") << 1 << false << true << S("乙公司");
    QTest::newRow("prior on the first") << 2 << S("P") << S("甲公司,乙公司") << 0 << true << false << S("甲公司");
    QTest::newRow("edit then next posts") << 2 << S("T丙;N") << S("丙,乙公司") << 1 << false << false << S("乙公司");
    // There is no row before row 0, yet the attempt to move still posts the edit; it also leaves
    // Bof true.
    QTest::newRow("edit then prior posts") << 2 << S("T丙;P") << S("丙,乙公司") << 0 << true << false << S("丙");
    QTest::newRow("edit then cancel") << 2 << S("T丙;C") << S("甲公司,乙公司") << 0 << true << false << S("甲公司");
    // N goes to row 1 and A opens a new row after it. P drops that untouched row and still ends on
    // row 0, not on 1. Bof stays false because the move found a row.
    QTest::newRow("untouched new row dropped by a move") << 2 << S("N;A;P") << S("甲公司,乙公司") << 0 << false << false << S("甲公司");
    QTest::newRow("typed new row posted by a move") << 2 << S("A;T丁;F") << S("甲公司,乙公司,丁") << 0 << true << false << S("甲公司");
    // D removes the pending row and no stored one: both units remain, and the position returns to
    // row 0, where A was called.
    QTest::newRow("delete drops a pending new row") << 2 << S("A;T丁;D") << S("甲公司,乙公司") << 0 << false << false << S("甲公司");
    // D on row 1 falls back to row 0, the new last row, with neither flag set.
    QTest::newRow("delete the last row") << 2 << S("N;D") << S("甲公司") << 0 << false << false << S("甲公司");
    QTest::newRow("first after the end") << 2 << S("N;N;F") << S("甲公司,乙公司") << 0 << true << false << S("甲公司");
    QTest::newRow("empty: both flags") << 0 << S("") << QString() << -1 << true << true << QString();
    // T opens the new row and S posts it, which turns RecNo from -1 to 0 and clears both flags.
    QTest::newRow("empty: typing starts a row") << 0 << S("T戊;S") << S("戊") << 0 << false << false << S("戊");
    QTest::newRow("empty: delete fails") << 0 << S("D!") << QString() << -1 << true << true << QString();
    QTest::newRow("empty: next keeps both flags") << 0 << S("N") << QString() << -1 << true << true << QString();
}

void tst_DbControls::editingRulesThroughControls()
{
    QFETCH(int, units);
    QFETCH(QString, script);
    QFETCH(QString, names);
    QFETCH(int, recNo);
    QFETCH(bool, bof);
    QFETCH(bool, eof);
    QFETCH(QString, shown);

    QVERIFY(openUnits(units));
    Form &f = *m_form;
    Dataset *t = m_dm->Tab2;
    // Splitting an empty string would give one empty step, and step.at(0) below needs at least one
    // character.
    const QStringList steps = script.isEmpty() ? QStringList() : script.split(QLatin1Char(';'));
    for (const QString &step : steps) {
        const QChar op = step.at(0);
        // The mark is a suffix of the step it belongs to: "D!" runs D and expects it to throw.
        const bool mustFail = step.endsWith(QLatin1Char('!'));
        bool failed = false;
        try {
            if (op == QLatin1Char('T')) {
                f.name->setFocus();
                f.name->selectAll();
                keys(f.name, step.mid(1));
                // Leaving the edit stores the text in the row but does not post it, so the next
                // step meets a dataset with a pending change.
                f.elsewhere->setFocus();
            } else if (op == QLatin1Char('N')) {
                t->Next();
            } else if (op == QLatin1Char('P')) {
                t->Prior();
            } else if (op == QLatin1Char('F')) {
                t->First();
            } else if (op == QLatin1Char('A')) {
                t->Append();
            } else if (op == QLatin1Char('D')) {
                t->Delete();
            } else if (op == QLatin1Char('C')) {
                t->Cancel();
            } else if (op == QLatin1Char('S')) {
                t->Post();
            }
        } catch (const DataError &) {
            failed = true;
        }
        // Works both ways: an unexpected DataError stops the test, and so does an expected one
        // that never came.
        QCOMPARE(failed, mustFail);
    }
    // A script may end in the middle of an edit; posting it here lets the file be compared with
    // the expected names.
    if (t->State() != DataSetState::Browse)
        t->Post();

    SqlFile &db = m_p->db();
    QStringList inFile;
    for (const QStringList &r : db.rows(QStringLiteral("SELECT 单位名称 FROM 单位信息 ORDER BY ID")))
        inFile.append(r.value(0));
    // Joined in ID order, so the column also checks where a new unit ends up: 丁 comes after the
    // two existing ones.
    QCOMPARE(inFile.join(QLatin1Char(',')), names);
    QCOMPARE(t->RecNo(), recNo);
    QCOMPARE(t->Bof(), bof);
    QCOMPARE(t->Eof(), eof);
    QCOMPARE(f.name->text(), shown);
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(tst_DbControls)
#include "tst_dbcontrols.moc"
