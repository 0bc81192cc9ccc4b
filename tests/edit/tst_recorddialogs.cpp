// The sale and visit record dialogs, opened from a grid by a double-click as the unit
// dialogs do, inside the transaction the opener holds, and driven as a person would.
#include "common/TestProgram.h"
#include "common/DialogDriver.h"
#include "common/ScriptedShell.h"
#include "common/TestProgram.h"
#include "data/Datamodule.h"
#include "edit/Frm_usedetail.h"
#include "edit/Frm_visitdetail.h"
#include "common/Typing.h"
#include "platform/widgets/DBComboBox.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DBMemo.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Typing;

namespace {

// A driver for the record dialog (see common/DialogDriver.h); whatever `steps` leave open is
// closed with 99.
[[nodiscard]] DialogDriver whenDialog(const char *className, std::function<void(QDialog *)> steps)
{
    // The lambda keeps its own copy of `steps`, so the driver does not depend on the argument
    // living on. The tests' lambdas capture their locals by reference, though, so a driver must
    // not run once its test function has returned.
    DialogDriver driver(className, [steps](QWidget *w) { steps(qobject_cast<QDialog *>(w)); });
    // 99 differs from the 1 that Button1 gives and the 2 that the close box gives, so a dialog the
    // driver had to close cannot pass for one a test closed itself.
    driver.setCloseIfOpen([](QWidget *w) { static_cast<QDialog *>(w)->done(99); });
    return driver;
}

void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

} // namespace

// Drives the record dialogs against real rows. QtTest calls init() and cleanup() around each data
// row of each test, so every run gets a fresh program, database and host window, and no test sees
// another's edits. The tests leave the opener's transaction to be committed, rolled back or,
// failing both, undone in cleanup().
class tst_RecordDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saleDialogEditsTheGridsRow_data();
    void saleDialogEditsTheGridsRow();
    void emptySalesGridTypingStartsARowOfTheUnit();
    void visitRating_data();
    void visitRating();
    void closeBoxGivesTwoAndKeepsStoredValues_data();
    void closeBoxGivesTwoAndKeepsStoredValues();
    void layoutAndTabOrder_data();
    void layoutAndTabOrder();

private:
    std::unique_ptr<TestProgram> m_p;
    TDataMod *m_dm = nullptr; // m_p->dm, once started
    // Parent of both grids, which are bound to the data module's sources, so it has to be
    // destroyed before m_p. Being declared after m_p gives that order in the destructor too.
    std::unique_ptr<QWidget> m_host;
    // The grids belong to m_host through Qt's parent ownership. These pointers dangle after
    // cleanup() until openHost() sets them again.
    DBGrid *m_salesGrid = nullptr;
    DBGrid *m_visitGrid = nullptr;
    // Row IDs: m_unit is 甲公司 with two sales and one visit, m_empty is 乙公司 with neither.
    qint64 m_unit = 0;
    qint64 m_empty = 0;

    // Returns its outcome because a QVERIFY inside a helper would leave only the helper; init()
    // has to do the checking.
    [[nodiscard]] bool openHost();
    QString inFile(const QString &sql);
};

void tst_RecordDialogs::init()
{
    m_p = std::make_unique<TestProgram>();
    // Stays null until startData() has succeeded. QtTest runs cleanup() even after a failed
    // init(), and cleanup() tests this pointer before using it.
    m_dm = nullptr;
    {
        SqlFile &db = m_p->db();
        // The order of the units matters: the tests expect Tab2 to open on 甲公司 and reach 乙公司 with
        // a single Next(). Likewise 打印机 has to be the first sale, since the double-click goes to
        // grid row 0.
        m_unit = db.addUnit(S("甲公司"));
        db.addSale(m_unit, S("打印机"), S("1200"), S("旧备注"));
        db.addSale(m_unit, S("墨盒"), S("80"), S("每月"));
        db.addVisit(m_unit, S("2024-03-01"), S("好"), S("谈了新合同"));
        m_empty = db.addUnit(S("乙公司"));
    }
    QVERIFY(m_p->startData());
    m_dm = m_p->dm.get();
    QVERIFY(openHost());
}

// Stands in for the unit dialogs: the datasets open, a transaction begun, a sales grid and
// a visit grid whose double-clicks open the record dialogs.
bool tst_RecordDialogs::openHost()
{
    m_dm->Tab2->Open();
    m_dm->Tab3->Open();
    m_dm->Tab4->Open();
    // Begun here because the opener, not the record dialog, decides whether edits last. A test
    // that wants them stored calls UpdateBatch() and then CommitTrans() itself.
    m_dm->ADOCn->BeginTrans();
    m_host = std::make_unique<QWidget>();
    auto *lay = new QVBoxLayout(m_host.get());
    m_salesGrid = new DBGrid(m_host.get());
    m_salesGrid->SetDataSource(m_dm->Ds4);
    // The tests address cells by column index, so the order counts: 0 is 产品, 1 is 价格, 2 is 备注.
    m_salesGrid->AddColumn(S("产品"), S("产品"), 131);
    m_salesGrid->AddColumn(S("价格"), S("价格(元)"), 79);
    m_salesGrid->AddColumn(S("备注"), S("备注"), 222);
    m_visitGrid = new DBGrid(m_host.get());
    m_visitGrid->SetDataSource(m_dm->Ds3);
    m_visitGrid->AddColumn(S("日期"), S("日期"));
    m_visitGrid->AddColumn(S("评定"), S("评定"), 48);
    m_visitGrid->AddColumn(S("拜访小结"), S("拜访小结"), 343);
    lay->addWidget(m_salesGrid);
    lay->addWidget(m_visitGrid);
    // With m_host as context object the connection ends together with the host, so the captured
    // `this` is not used after the window is gone.
    QObject::connect(m_salesGrid, &DBGrid::DblClick, m_host.get(), [this]() { showUseDetail(m_host.get()); });
    QObject::connect(m_visitGrid, &DBGrid::DblClick, m_host.get(), [this]() { showVisitDetail(m_host.get()); });
    m_host->resize(600, 400);
    m_host->show();
    m_host->activateWindow();
    // Focus and key checks mean nothing in an inactive window, so a window that does not become
    // active in time makes init() fail.
    return QTest::qWaitForWindowActive(m_host.get());
}

void tst_RecordDialogs::cleanup()
{
    // Tests that committed or rolled back have no transaction left; the close box and layout tests
    // leave theirs open, and it is undone here. The host goes next, then the program its grids
    // depend on. The check for leftover windows comes last, when the host itself can no longer be
    // counted.
    if (m_dm && m_dm->ADOCn->InTransaction())
        m_dm->ADOCn->RollbackTrans();
    m_host.reset();
    m_dm = nullptr;
    m_p.reset();
    QVERIFY2(noTopLevelLeft(), leftOver());
}

// Reads through m_p->db() and not through Tab3 or Tab4, which would also show edits that have not
// been sent.
QString tst_RecordDialogs::inFile(const QString &sql)
{
    SqlFile &db = m_p->db();
    return db.value(sql);
}

void tst_RecordDialogs::saleDialogEditsTheGridsRow_data()
{
    QTest::addColumn<bool>("openerConfirms");
    QTest::addColumn<QString>("remarkInFile");
    // The dialog is used identically in both rows; only the opener's ending differs. A commit
    // leaves 新备注 in the table, a rollback leaves 旧备注.
    QTest::newRow("opener's 确认") << true << S("新备注");
    QTest::newRow("opener's 取消") << false << S("旧备注");
}

void tst_RecordDialogs::saleDialogEditsTheGridsRow()
{
    QFETCH(bool, openerConfirms);
    QFETCH(QString, remarkInFile);
    QStringList shown;
    bool memoHadFocus = false;
    // The driver has to exist before the double-click, because record.ran() is checked as soon as
    // that call returns. Values are gathered here and compared afterwards, where a failed check
    // ends the test and not merely this lambda.
    const auto record = whenDialog("TfrmUseDetail", [&](QDialog *dlg) {
        auto *memo = Modal::child<DBMemo>(dlg, "DBMemo1");
        shown = {Modal::child<DBEdit>(dlg, "DBEdit1")->text(), Modal::child<DBEdit>(dlg, "DBEdit2")->text(),
                 memo->toPlainText()};
        memoHadFocus = QApplication::focusWidget() == memo;
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        keysHere(S("新备注"));
        click(Modal::child<QPushButton>(dlg, "Button1"));
    });
    // visualRect() gives viewport coordinates, so the double-click is sent to the viewport and not
    // to the grid. The cell is row 0, column 2: the remark of 打印机.
    QTest::mouseDClick(m_salesGrid->viewport(), Qt::LeftButton, {},
                       m_salesGrid->visualRect(m_salesGrid->GridModel()->index(0, 2)).center());
    QVERIFY2(record.ran(), record.why());

    QCOMPARE(shown, (QStringList{S("打印机"), S("1200"), S("旧备注")}));
    QVERIFY(memoHadFocus);
    // 确认 stored the memo's text into the row: the grid shows it at once, nothing posted yet.
    QCOMPARE(m_salesGrid->GridModel()->index(0, 2).data().toString(), S("新备注"));
    QCOMPARE(m_dm->Tab4->State(), DataSetState::Edit);
    QCOMPARE(m_dm->Tab4->RecNo(), 0);

    if (openerConfirms) {
        // The pending row must be sent while the transaction is still open, or the commit would
        // not include it.
        m_dm->Tab4->UpdateBatch();
        m_dm->ADOCn->CommitTrans();
    } else {
        m_dm->Tab3->CancelBatch();
        m_dm->Tab2->CancelBatch();
        m_dm->ADOCn->RollbackTrans();
    }
    QCOMPARE(inFile(S("SELECT 备注 FROM 销售记录 WHERE 产品='打印机'")), remarkInFile);
    QCOMPARE(m_p->shell.messages.size(), 0);
}

void tst_RecordDialogs::emptySalesGridTypingStartsARowOfTheUnit()
{
    // Only Tab2 is moved, yet Tab4 becomes empty: the sales follow the current unit.
    m_dm->Tab2->Next(); // 乙公司: no sales
    QCOMPARE(m_dm->Tab4->RecordCount(), 0);
    QStringList shown;
    const auto record = whenDialog("TfrmUseDetail", [&](QDialog *dlg) {
        auto *product = Modal::child<DBEdit>(dlg, "DBEdit1");
        shown = {product->text(), Modal::child<DBEdit>(dlg, "DBEdit2")->text(),
                 Modal::child<DBMemo>(dlg, "DBMemo1")->toPlainText()};
        // The dialog opens with the focus in the memo, so the product edit is clicked first. Tab
        // then leads from DBEdit1 to DBEdit2, where 650 lands as the price.
        click(product);
        keysHere(S("扫描仪"));
        QTest::keyClick(product, Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("650"));
        click(Modal::child<QPushButton>(dlg, "Button1"));
    });
    // An empty grid has no cell to aim at, so a fixed point inside the viewport is used.
    QTest::mouseDClick(m_salesGrid->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY2(record.ran(), record.why());

    QCOMPARE(shown, (QStringList{QString(), QString(), QString()}));
    QCOMPARE(m_dm->Tab4->State(), DataSetState::Insert);
    QCOMPARE(m_salesGrid->GridModel()->rowCount(), 1);
    QCOMPARE(m_salesGrid->GridModel()->index(0, 0).data().toString(), S("扫描仪"));
    m_dm->Tab4->UpdateBatch();
    m_dm->ADOCn->CommitTrans();
    SqlFile &db = m_p->db();
    // Nobody typed 单位ID: the new row has to take it from 乙公司, the unit Tab2 stood on.
    QCOMPARE(db.rows(S("SELECT 单位ID, 产品, 价格 FROM 销售记录 WHERE 产品='扫描仪'")),
             (QList<QStringList>{{QString::number(m_empty), S("扫描仪"), S("650")}}));
}

void tst_RecordDialogs::visitRating_data()
{
    QTest::addColumn<bool>("pick");
    QTest::addColumn<QString>("rating");
    QTest::newRow("picked from the list") << true << S("一般");
    // 还可以 is not among the four list items, so this row shows that the combo box stores text of
    // the user's own.
    QTest::newRow("free text") << false << S("还可以");
}

void tst_RecordDialogs::visitRating()
{
    QFETCH(bool, pick);
    QFETCH(QString, rating);
    QStringList items;
    QStringList shown;
    const auto record = whenDialog("TfrmVisitDetail", [&](QDialog *dlg) {
        auto *combo = Modal::child<DBComboBox>(dlg, "DBComboBox1");
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        shown = {Modal::child<DBEdit>(dlg, "DBEdit1")->text(), combo->currentText(),
                 Modal::child<DBMemo>(dlg, "DBMemo1")->toPlainText()};
        click(combo);
        if (pick) {
            // The stored rating is 好, item 1 of 很好, 好, 一般, 差; one Down moves to item 2, 一般, the
            // value this data row expects.
            QTest::keyClick(combo, Qt::Key_Down);
        } else {
            QTest::keyClick(combo, Qt::Key_A, Qt::ControlModifier);
            keysHere(rating);
        }
        click(Modal::child<QPushButton>(dlg, "Button1"));
    });
    QTest::mouseDClick(m_visitGrid->viewport(), Qt::LeftButton, {},
                       m_visitGrid->visualRect(m_visitGrid->GridModel()->index(0, 0)).center());
    QVERIFY2(record.ran(), record.why());

    QCOMPARE(items, (QStringList{S("很好"), S("好"), S("一般"), S("差")}));
    QCOMPARE(shown, (QStringList{S("2024-03-01"), S("好"), S("谈了新合同")}));
    QCOMPARE(m_dm->Tab3->FieldByName(S("评定")).AsString(), rating);
    m_dm->Tab3->UpdateBatch();
    m_dm->ADOCn->CommitTrans();
    // The database holds a single visit, so the query needs no condition.
    QCOMPARE(inFile(S("SELECT 评定 FROM 拜访记录")), rating);
}

void tst_RecordDialogs::closeBoxGivesTwoAndKeepsStoredValues_data()
{
    QTest::addColumn<bool>("visit");
    QTest::newRow("sale record") << false;
    QTest::newRow("visit record") << true;
}

// Builds the dialog directly instead of double-clicking a grid, because the result of exec() is
// what is being tested. The first field is left with Tab and the second is not, which separates
// stored input from input still being typed.
void tst_RecordDialogs::closeBoxGivesTwoAndKeepsStoredValues()
{
    QFETCH(bool, visit);
    Dataset *ds = visit ? m_dm->Tab3 : m_dm->Tab4;
    const QString first = visit ? S("日期") : S("产品");
    const QString second = visit ? S("评定") : S("价格");
    const QString secondBefore = ds->FieldByName(second).AsString();
    bool openAfterKeys = false;
    const auto record = whenDialog(visit ? "TfrmVisitDetail" : "TfrmUseDetail", [&](QDialog *dlg) {
        auto *edit = Modal::child<DBEdit>(dlg, "DBEdit1");
        click(edit);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        // Also typed into 日期 for the visit record, where the check below expects the text back
        // unchanged.
        QTest::keyClicks(edit, QStringLiteral("A1"));
        QTest::keyClick(edit, Qt::Key_Return); // no default button: Enter closes nothing
        QTest::keyClick(edit, Qt::Key_Tab);    // leaving the edit stores its value
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("9"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); // no cancel button either
        openAfterKeys = dlg->isVisible();
        dlg->close(); // the close box
    });
    std::unique_ptr<FormDialog> dlg;
    if (visit)
        dlg = std::make_unique<TfrmVisitDetail>(m_host.get());
    else
        dlg = std::make_unique<TfrmUseDetail>(m_host.get());
    const int result = dlg->exec();
    // Destroyed before the checks, so the dataset is examined in the state the opener would find
    // after the dialog is gone.
    dlg.reset();
    QVERIFY2(record.ran(), record.why());

    QVERIFY(openAfterKeys);
    QCOMPARE(result, 2);
    QCOMPARE(ds->FieldByName(first).AsString(), S("A1"));
    // The value still being typed when the box closed was never stored.
    QCOMPARE(ds->FieldByName(second).AsString(), secondBefore);
    QCOMPARE(ds->State(), DataSetState::Edit);
}

void tst_RecordDialogs::layoutAndTabOrder_data()
{
    QTest::addColumn<bool>("visit");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("last");
    QTest::newRow("sale record") << false << S("销售记录") << QSize(424, 354) << 14 << S("备注") << S("DBEdit2");
    // `last` names the fourth control in the tab order, the one place where the two dialogs'
    // orders differ.
    QTest::newRow("visit record") << true << S("拜访记录") << QSize(419, 358) << 16 << S("小结") << S("DBComboBox1");
}

void tst_RecordDialogs::layoutAndTabOrder()
{
    QFETCH(bool, visit);
    QFETCH(QString, caption);
    QFETCH(QSize, client);
    QFETCH(int, pixels);
    QFETCH(QString, group);
    QFETCH(QString, last);
    QStringList order;
    const auto record = whenDialog(visit ? "TfrmVisitDetail" : "TfrmUseDetail", [&](QDialog *dlg) {
        // Five steps over four controls: the fifth name must be DBMemo1 again, which proves that
        // the order wraps round and that Tab leaves the memo instead of being typed into it. The
        // fifth Tab moves the focus on once more, hence the click on the memo further down.
        for (int i = 0; i < 5; ++i) {
            QWidget *f = QApplication::focusWidget();
            order.append(f ? f->objectName() : QString());
            QTest::keyClick(f, Qt::Key_Tab);
        }
        // A failed check leaves only this lambda; the driver then closes the dialog with 99, so
        // exec() below still returns.
        QCOMPARE(dlg->windowTitle(), caption);
        QCOMPARE(dlg->size(), client);
        QCOMPARE(dlg->font().pixelSize(), pixels);
        QCOMPARE(Modal::child<QGroupBox>(dlg, "GroupBox1")->title(), group);
        QVERIFY(Modal::child<QGroupBox>(dlg, "GroupBox1")->isAncestorOf(Modal::child<DBMemo>(dlg, "DBMemo1")));
        auto *ok = Modal::child<QPushButton>(dlg, "Button1");
        QVERIFY(!ok->isDefault());
        auto *memo = Modal::child<DBMemo>(dlg, "DBMemo1");
        click(memo);
        QTest::keyClick(memo, Qt::Key_Return); // in the memo: a new line
        QVERIFY(dlg->isVisible());
        QVERIFY(memo->toPlainText().contains(QLatin1Char('\n')));
        ok->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ok, Qt::Key_Return); // on the focused button: pressed
    });
    int result = 0;
    if (visit) {
        TfrmVisitDetail dlg(m_host.get());
        result = dlg.exec();
    } else {
        TfrmUseDetail dlg(m_host.get());
        result = dlg.exec();
    }
    QVERIFY2(record.ran(), record.why());
    // 1 is Button1's result, so the Return on the focused button, and not the earlier one in the
    // memo, closed the dialog.
    QCOMPARE(result, 1);
    QCOMPARE(order, (QStringList{S("DBMemo1"), S("Button1"), S("DBEdit1"), last, S("DBMemo1")}));
}

QTEST_MAIN(tst_RecordDialogs)
#include "tst_recorddialogs.moc"
