// The unit entry dialog and the entry command, driven as a person would.

#include "EditHelpers.h"

#include "edit/EntryCommand.h"
#include "edit/Frm_inputdata.h"
#include "edit/Frm_usedetail.h"
#include "platform/widgets/DBComboBox.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBMemo.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

// The order in which Enter and Tab visit the fields. It doesn't follow the numbers in the names
// (DBEdit10 comes before DBEdit4), so a new field has to be inserted at its place in the walk.
const QStringList fieldOrder = {
    QStringLiteral("DBEdit1"),  QStringLiteral("DBComboBox1"), QStringLiteral("DBEdit2"),  QStringLiteral("DBEdit3"),
    QStringLiteral("DBComboBox2"), QStringLiteral("DBEdit5"), QStringLiteral("DBEdit10"), QStringLiteral("DBEdit4"),
    QStringLiteral("DBEdit6"),  QStringLiteral("DBComboBox4"), QStringLiteral("DBEdit13"), QStringLiteral("DBEdit17"),
    QStringLiteral("DBComboBox5"), QStringLiteral("DBEdit18"), QStringLiteral("DBEdit19"), QStringLiteral("DBComboBox6"),
    QStringLiteral("DBEdit11"), QStringLiteral("DBEdit12"), QStringLiteral("DBEdit14"), QStringLiteral("DBGrid1")};

// Tab order of the main buttons, which come before the fields. Button5 (确认) is second, and Button6
// (取消) directly follows the paging button Button4; pagingWithEnterNeverReachesCancel() depends on
// that neighbourhood.
const QStringList buttonOrder = {QStringLiteral("Button1"), QStringLiteral("Button5"), QStringLiteral("Button2"),
                                 QStringLiteral("Button3"), QStringLiteral("Button4"), QStringLiteral("Button6")};

// Tells which unit the dialog is on by the name it displays, including text typed but not yet
// written to the database.
QString unitName(TfrmInputData *d)
{
    return d->DBEdit1->text();
}

} // namespace

// Each test that shows the entry dialog follows one pattern: put rows into the file, call
// startData(), register a driver with whenDialog(), then call runUnitEntry(), which returns after
// the dialog has closed. The checks inside the driver see the open session; those after it see
// what the session left in the file and in the data module. Tab2 holds the units being edited,
// Tab4 their sales, and Tab1 the unit list that outlives the dialog.
class tst_InputData : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void layout();
    void opensOnFirstUnitWithItsSales();
    void emptyTable_data();
    void emptyTable();
    void pagingButtons();
    void pagingWithEnterNeverReachesCancel();
    void deletingTheOnlyUnit();
    void sessionKeptOrUndone_data();
    void sessionKeptOrUndone();
    void enterAndTabWalkTheFields_data();
    void enterAndTabWalkTheFields();
    void enterOnAButtonPressesIt();
    void enterFromTaxNumberStartsASale();
    void optionLists_data();
    void optionLists();
    void refusedConfirmKeepsTheDialogOpen_data();
    void refusedConfirmKeepsTheDialogOpen();
    void failureAfterBeginRollsBack();
    void saleRemarkThroughTheRecordDialog_data();
    void saleRemarkThroughTheRecordDialog();
    void typingRightAfterClickingIntoTheGrid();
    void noSaleWithoutItsUnit_data();
    void noSaleWithoutItsUnit();
};

// Qt Test calls this after every data row, when the locals of the test are already destroyed. A
// dialog left behind is thus reported at the row that left it and can't take the focus or keys of
// the next one.
void tst_InputData::cleanup()
{
    QVERIFY2(noTopLevelLeft(), leftOver());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void tst_InputData::layout()
{
    TestProgram f;
    f.db().addUnit(QStringLiteral("甲"));
    QVERIFY(f.startData());
    // Taken after startData(), so that whatever the start of the data module does to the file
    // isn't blamed on the dialog.
    const auto before = f.snapshot();
    const auto entry = whenDialog<TfrmInputData>([](TfrmInputData *d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("单位基本信息输入"));
        // Equal minimum and maximum mean that the window can't be resized.
        QCOMPARE(d->minimumSize(), d->maximumSize());
        QCOMPARE(d->font().family(), QStringLiteral("宋体"));
        QCOMPARE(d->font().pixelSize(), 14);

        QStringList labels;
        for (QLabel *l : d->GroupBox1->findChildren<QLabel *>())
            labels.append(l->text());
        // The form has three contact persons with the same three labels, so these are counted; for
        // the labels below, one occurrence is enough.
        QCOMPARE(labels.count(QStringLiteral("联 系 人")), 3);
        QCOMPARE(labels.count(QStringLiteral("手机")), 3);
        QCOMPARE(labels.count(QStringLiteral("职务")), 3);
        for (const QString &t : {QStringLiteral("单位名称"), QStringLiteral("单位性质"), QStringLiteral("通讯地址"),
                                 QStringLiteral("邮政编码"), QStringLiteral("所在省市"), QStringLiteral("电话"),
                                 QStringLiteral("传　　真"), QStringLiteral("开 户 行"), QStringLiteral("帐号"),
                                 QStringLiteral("税务登记号")})
            QVERIFY2(labels.contains(t), qPrintable(t));

        // The label reads 帐号 but the database column is 账号, with a different first character.
        // Making the two alike would break either this check or the label check above.
        QCOMPARE(d->DBEdit12->DataField(), QStringLiteral("账号"));
        QCOMPARE(d->DBEdit14->DataField(), QStringLiteral("税务登记号"));
        const QStringList provinces = itemsOf(d->DBComboBox2);
        // The list has its own order, so it is probed at the start, at the end and in the middle:
        // mid(17, 3) gives the 18th to 20th entries.
        QCOMPARE(provinces.size(), 34);
        QCOMPARE(provinces.first(), QStringLiteral("黑龙江"));
        QCOMPARE(provinces.mid(17, 3), (QStringList{QStringLiteral("四川"), QStringLiteral("重庆"), QStringLiteral("湖北")}));
        QCOMPARE(provinces.last(), QStringLiteral("海南"));
        // A place that isn't in the list can still be typed.
        QVERIFY(d->DBComboBox2->isEditable());

        QCOMPARE(d->GroupBox3->title(), QStringLiteral("销售记录"));
        DBGrid *g = d->DBGrid1;
        QCOMPARE(g->ColumnCount(), 3);
        const QStringList titles{QStringLiteral("产品"), QStringLiteral("价格(元)"), QStringLiteral("备注")};
        const int widths[] = {115, 97, 223};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(g->Column(i)->Title(), titles.at(i));
            QCOMPARE(g->ColumnWidth(i), widths[i]);
            // The mask drops the vertical part of the alignment, which this test leaves open.
            QCOMPARE(g->Column(i)->TitleAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            // The input method is off in the price column alone, where digits are typed; product
            // and remark need it for Chinese text.
            QCOMPARE(g->Column(i)->ImeOff(), i == 1);
        }
        QCOMPARE(g->Column(1)->Alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

        const QStringList captions{QStringLiteral("添加"), QStringLiteral("删除"), QStringLiteral("上一条"),
                                   QStringLiteral("下一条"), QStringLiteral("确认"), QStringLiteral("取消")};
        QPushButton *buttons[] = {d->Button1, d->Button2, d->Button3, d->Button4, d->Button5, d->Button6, d->Button7,
                                  d->Button8};
        // All eight buttons are checked for their state, but captions has six entries, so the text
        // check must stop before index 6.
        for (int i = 0; i < 8; ++i) {
            if (i < 6)
                QCOMPARE(buttons[i]->text(), captions.at(i));
            QVERIFY(buttons[i]->isEnabled());
            // QDialog gives an Enter pressed in a field to its default button. With a default or
            // auto-default button here, Enter would press it instead of moving on to the next
            // field.
            QVERIFY(!buttons[i]->isDefault());
            QVERIFY(!buttons[i]->autoDefault());
        }
        QCOMPARE(focusedControl(d, buttonOrder), QStringLiteral("Button1"));

        // Neither Esc nor Enter in a field ends the dialog.
        QTest::keyClick(d->DBEdit1, Qt::Key_Escape);
        // Esc goes to a field and to the dialog itself, because QDialog rejects on Esc when the
        // key reaches it.
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(d->isVisible());
        QTest::keyClick(d->DBEdit1, Qt::Key_Return);
        QVERIFY(d->isVisible());
        QTest::mouseClick(d->Button6, Qt::LeftButton);
        QVERIFY(!d->isVisible());
        // 取消 ends with 2, not with QDialog::Rejected, which is 0. The drivers close a forgotten
        // dialog with the same 2.
        QCOMPARE(d->result(), 2);
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    // The session ended and left the file as it was.
    QVERIFY(!f.dm->ADOCn->InTransaction());
    QCOMPARE(f.snapshot(), before);
}

void tst_InputData::opensOnFirstUnitWithItsSales()
{
    TestProgram f;
    const qint64 a = f.db().addUnit({{QStringLiteral("单位名称"), QStringLiteral("甲公司")},
                                   {QStringLiteral("省市"), QStringLiteral("四川")},
                                   {QStringLiteral("账号"), QStringLiteral("6222")}});
    const qint64 b = f.db().addUnit(QStringLiteral("乙公司"));
    f.db().addSale(a, QStringLiteral("螺丝"), QStringLiteral("1.5"), QStringLiteral("散装"));
    f.db().addSale(a, QStringLiteral("螺母"), QStringLiteral("0.8"));
    f.db().addSale(b, QStringLiteral("钉子"));
    QVERIFY(f.startData());
    // A filter left over from earlier use would hide 甲公司 and open the dialog on 乙公司. The session
    // has to drop it on opening, and it must still be off at the end.
    f.dm->Tab2->SetFilter(QStringLiteral("单位名称 = '乙公司'"));
    f.dm->Tab2->SetFiltered(true);
    const auto entry = whenDialog<TfrmInputData>([](TfrmInputData *d) {
        QCOMPARE(unitName(d), QStringLiteral("甲公司"));
        QCOMPARE(d->DBComboBox2->currentText(), QStringLiteral("四川"));
        QCOMPARE(d->DBEdit12->text(), QStringLiteral("6222"));
        // The grid is limited to the current unit: 2 of the 3 sales belong to 甲公司, and the next
        // unit shows the remaining one.
        QCOMPARE(d->DBGrid1->model()->rowCount(), 2);
        QCOMPARE(cell(d->DBGrid1, 0, 0), QStringLiteral("螺丝"));
        QCOMPARE(cell(d->DBGrid1, 0, 1), QStringLiteral("1.5"));
        QCOMPARE(cell(d->DBGrid1, 0, 2), QStringLiteral("散装"));
        QCOMPARE(cell(d->DBGrid1, 1, 0), QStringLiteral("螺母"));
        // The transaction spans the whole session, which is what lets 取消 take back rows already
        // written while paging.
        QVERIFY(DataMod->ADOCn->InTransaction());
        QTest::mouseClick(d->Button4, Qt::LeftButton);
        QCOMPARE(unitName(d), QStringLiteral("乙公司"));
        QCOMPARE(d->DBGrid1->model()->rowCount(), 1);
        QCOMPARE(cell(d->DBGrid1, 0, 0), QStringLiteral("钉子"));
        QTest::mouseClick(d->Button6, Qt::LeftButton);
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    QVERIFY(!f.dm->ADOCn->InTransaction());
    // The dialog's own datasets are closed again when the session is over, so the next one starts
    // by opening them afresh.
    QVERIFY(!f.dm->Tab2->Active());
    QVERIFY(!f.dm->Tab4->Active());
    QVERIFY(!f.dm->Tab2->Filtered());
}

void tst_InputData::emptyTable_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("确认") << true << false;
    QTest::newRow("取消") << false << false;
    // Closing the window counts as 取消: the typed unit must not be stored.
    QTest::newRow("close box") << false << true;
}

void tst_InputData::emptyTable()
{
    QFETCH(bool, confirm);
    QFETCH(bool, closeBox);
    TestProgram f;
    QVERIFY(f.startData());
    const auto entry = whenDialog<TfrmInputData>([confirm, closeBox](TfrmInputData *d) {
        QCOMPARE(unitName(d), QString());
        QCOMPARE(d->DBGrid1->model()->rowCount(), 0);
        // The unit list's dataset holds one empty new row while the dialog is open.
        QCOMPARE(DataMod->Tab1->RecordCount(), 1);
        QCOMPARE(DataMod->Tab1->State(), DataSetState::Insert);
        // The editing dataset, unlike the list, stays without a row until something is typed. The
        // first key turns it to Insert and creates the row, so just looking at an empty table
        // stores nothing.
        QCOMPARE(DataMod->Tab2->RecordCount(), 0);
        Typing::keys(d->DBEdit1, QStringLiteral("新单位"));
        QCOMPARE(DataMod->Tab2->State(), DataSetState::Insert);
        QCOMPARE(DataMod->Tab2->RecordCount(), 1);
        if (closeBox)
            d->close();
        else
            QTest::mouseClick(confirm ? d->Button5 : d->Button6, Qt::LeftButton);
        QVERIFY(!d->isVisible());
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    // Read from the file itself, so this shows what was really stored and not what a dataset still
    // holds in memory.
    QCOMPARE(f.db().rows(QStringLiteral("SELECT 单位名称 FROM 单位信息")),
             confirm ? QList<QStringList>{{QStringLiteral("新单位")}} : QList<QStringList>{});
    QCOMPARE(f.dm->Tab1->State(), DataSetState::Browse);
    // The temporary empty row must be gone either way; after 确认 the count of 1 is the stored unit,
    // as the name check below confirms.
    QCOMPARE(f.dm->Tab1->RecordCount(), confirm ? 1 : 0);
    if (confirm)
        QCOMPARE(f.dm->Tab1->FieldByName(QStringLiteral("单位名称")).AsString(), QStringLiteral("新单位"));
}

void tst_InputData::pagingButtons()
{
    TestProgram f;
    for (const char *name : {"一", "二", "三"})
        f.db().addUnit(QString::fromUtf8(name));
    QVERIFY(f.startData());
    const auto before = f.snapshot();
    const auto entry = whenDialog<TfrmInputData>([](TfrmInputData *d) {
        // Already on the first unit, this press can't move. The failed move is what turns the
        // button grey, not the arrival on 一.
        QTest::mouseClick(d->Button3, Qt::LeftButton);
        QCOMPARE(unitName(d), QStringLiteral("一"));
        QVERIFY(!d->Button3->isEnabled());
        QVERIFY(d->Button4->isEnabled());
        QTest::mouseClick(d->Button4, Qt::LeftButton);
        QCOMPARE(unitName(d), QStringLiteral("二"));
        QVERIFY(d->Button3->isEnabled());
        QTest::mouseClick(d->Button4, Qt::LeftButton);
        QCOMPARE(unitName(d), QStringLiteral("三"));
        QVERIFY(d->Button4->isEnabled()); // the end shows only after a move past it
        QTest::mouseClick(d->Button4, Qt::LeftButton);
        QCOMPARE(unitName(d), QStringLiteral("三"));
        QVERIFY(!d->Button4->isEnabled());
        QVERIFY(d->Button3->isEnabled());
        // One step back from the end makes 下一条 usable again, so the grey state has to be
        // recomputed on each move and not just set once.
        QTest::mouseClick(d->Button3, Qt::LeftButton);
        QCOMPARE(unitName(d), QStringLiteral("二"));
        QVERIFY(d->Button4->isEnabled());
        QTest::mouseClick(d->Button6, Qt::LeftButton);
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    // The session ended and left the file as it was.
    QVERIFY(!f.dm->ADOCn->InTransaction());
    QCOMPARE(f.snapshot(), before);
}

// Paging with Enter until a button goes grey must not leave the focus on 取消, where the
// next Enter would undo the whole session.
void tst_InputData::pagingWithEnterNeverReachesCancel()
{
    TestProgram f;
    for (const char *name : {"一", "二"})
        f.db().addUnit(QString::fromUtf8(name));
    QVERIFY(f.startData());
    const auto entry = whenDialog<TfrmInputData>([](TfrmInputData *d) {
        // Gives the session a change that would be lost if one of the following Enters reached 取消.
        retype(d->DBEdit1, QStringLiteral("一改"));
        d->Button4->setFocus();
        // The first Enter moves to 二; the second finds no further unit and disables the button.
        // The focus widget is looked up anew for each key, because the focus may have moved in
        // between.
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(unitName(d), QStringLiteral("二"));
        QVERIFY(!d->Button4->isEnabled());
        // Qt passes the focus of a disabled widget on along the tab order, and after Button4 that
        // would be Button6, 取消. The dialog has to send it to the other paging button instead.
        QCOMPARE(focusedControl(d, buttonOrder), QStringLiteral("Button3"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(unitName(d), QStringLiteral("一改"));
        // The same at the front end: already on the first unit, this Enter greys 上一条 and the focus
        // has to go to 下一条.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(d->isVisible());
        QVERIFY(!d->Button3->isEnabled());
        QCOMPARE(focusedControl(d, buttonOrder), QStringLiteral("Button4"));
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    // The new name was written by the first move away from the unit and kept by 确认.
    QCOMPARE(f.db().value(QStringLiteral("SELECT 单位名称 FROM 单位信息 WHERE ID = 1")), QStringLiteral("一改"));
}

void tst_InputData::deletingTheOnlyUnit()
{
    TestProgram f;
    const qint64 id = f.db().addUnit(QStringLiteral("唯一"));
    f.db().addSale(id, QStringLiteral("螺丝"));
    QVERIFY(f.startData());
    const auto entry = whenDialog<TfrmInputData>([](TfrmInputData *d) {
        QTest::mouseClick(d->Button2, Qt::LeftButton);
        // With no unit left there is nothing to delete, so the button goes grey and the sales grid
        // empties along with the name.
        QVERIFY(!d->Button2->isEnabled());
        QCOMPARE(unitName(d), QString());
        QCOMPARE(d->DBGrid1->model()->rowCount(), 0);
        // 添加 starts a new empty unit, which can be deleted again, hence the enabled button.
        QTest::mouseClick(d->Button1, Qt::LeftButton);
        QVERIFY(d->Button2->isEnabled());
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    // The added unit was left untouched, so 确认 stores no blank row for it.
    QCOMPARE(f.db().count(QStringLiteral("单位信息")), 0);
    QCOMPARE(f.dm->Tab1->RecordCount(), 0);
}

void tst_InputData::sessionKeptOrUndone_data()
{
    addConfirmOrCancelRows();
}

// One session with a rename, a deletion and two additions, ended either way. Moving on, deleting
// and adding each happen while the previous edit is still open, so the test also shows that an
// edit is written before the dialog leaves its row.
void tst_InputData::sessionKeptOrUndone()
{
    QFETCH(bool, confirm);
    TestProgram f;
    const qint64 a = f.db().addUnit(QStringLiteral("甲"));
    const qint64 b = f.db().addUnit(QStringLiteral("乙"));
    f.db().addUnit(QStringLiteral("丙"));
    f.db().addSale(b, QStringLiteral("乙的货"));
    // The sales are put in against the order of the units, so a sale's own ID differs from its
    // unit's ID and the two can't be mixed up unnoticed below.
    f.db().addSale(a, QStringLiteral("甲的货"));
    QVERIFY(f.startData());
    const auto before = f.snapshot();

    const auto entry = whenDialog<TfrmInputData>([confirm](TfrmInputData *d) {
        retype(d->DBEdit1, QStringLiteral("甲改名"));
        QTest::mouseClick(d->Button4, Qt::LeftButton);
        QCOMPARE(unitName(d), QStringLiteral("乙"));
        QTest::mouseClick(d->Button2, Qt::LeftButton);
        // After 乙 is deleted the dialog moves on to the following unit, not back to the first.
        QCOMPARE(unitName(d), QStringLiteral("丙"));
        QTest::mouseClick(d->Button1, Qt::LeftButton);
        Typing::keys(d->DBEdit1, QStringLiteral("新一"));
        Typing::keys(d->DBEdit5, QStringLiteral("010-1"));
        // The second 添加 has to write 新一, with its phone number, before it starts the next unit.
        QTest::mouseClick(d->Button1, Qt::LeftButton);
        Typing::keys(d->DBEdit1, QStringLiteral("新二"));
        QTest::mouseClick(confirm ? d->Button5 : d->Button6, Qt::LeftButton);
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());

    // Walks Tab1 from first to last to see what the unit list shows after the session. It moves
    // the cursor of that dataset, which no later check relies on.
    const QStringList listed = [&] {
        QStringList names;
        Dataset *t = f.dm->Tab1;
        for (t->First(); !t->Eof(); t->Next())
            names.append(t->FieldByName(QStringLiteral("单位名称")).AsString());
        return names;
    }();
    if (!confirm) {
        // Covers the renamed and the deleted unit too, which had been written or removed inside
        // the transaction before 取消.
        QCOMPARE(f.snapshot(), before);
        QCOMPARE(listed, (QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}));
        return;
    }
    const QStringList expected{QStringLiteral("甲改名"), QStringLiteral("丙"), QStringLiteral("新一"),
                               QStringLiteral("新二")};
    QCOMPARE(f.db().rows(QStringLiteral("SELECT 单位名称 FROM 单位信息 ORDER BY ID")),
             (QList<QStringList>{{expected[0]}, {expected[1]}, {expected[2]}, {expected[3]}}));
    QCOMPARE(f.db().value(QStringLiteral("SELECT 电话 FROM 单位信息 WHERE 单位名称 = '新一'")), QStringLiteral("010-1"));
    // Sales refer to the unit by ID, so renaming 甲 must leave its sale attached.
    QCOMPARE(f.db().value(QStringLiteral("SELECT 单位ID FROM 销售记录 WHERE 产品 = '甲的货'")), QString::number(a));
    QCOMPARE(listed, expected);
}

void tst_InputData::enterAndTabWalkTheFields_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Tab") << int(Qt::Key_Tab);
}

void tst_InputData::enterAndTabWalkTheFields()
{
    QFETCH(int, key);
    TestProgram f;
    f.db().addUnit(QStringLiteral("甲"));
    QVERIFY(f.startData());
    const auto before = f.snapshot();
    const auto entry = whenDialog<TfrmInputData>([key](TfrmInputData *d) {
        // Enter would press the buttons, so it starts in the first field; Tab starts where the
        // dialog puts the focus.
        const QStringList all = key == Qt::Key_Tab ? buttonOrder + fieldOrder : fieldOrder;
        // Enter on the starting button would press 添加 instead of moving the focus.
        if (key != Qt::Key_Tab)
            d->DBEdit1->setFocus();
        // The starting control is recorded before the first key, so the loop sends one key less
        // than there are names: 19 for the 20 fields, 25 when Tab goes through the 6 buttons as
        // well.
        QStringList seen{focusedControl(d, all)};
        for (int i = 1; i < all.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            seen.append(focusedControl(d, all));
        }
        QCOMPARE(seen, all);
        QVERIFY(d->isVisible());
        QTest::mouseClick(d->Button6, Qt::LeftButton);
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    // The session ended and left the file as it was.
    QVERIFY(!f.dm->ADOCn->InTransaction());
    // Walking through the fields must not count as editing, and a sales row that was begun on
    // reaching the grid has to vanish with 取消.
    QCOMPARE(f.snapshot(), before);
}

void tst_InputData::enterOnAButtonPressesIt()
{
    TestProgram f;
    f.db().addUnit(QStringLiteral("甲"));
    f.db().addUnit(QStringLiteral("乙"));
    QVERIFY(f.startData());
    const auto entry = whenDialog<TfrmInputData>([](TfrmInputData *d) {
        d->Button4->setFocus();
        // In a field Enter moves on, but on a focused button it has to act like a click, although
        // none of the buttons is auto-default.
        QTest::keyClick(d->Button4, Qt::Key_Return);
        QCOMPARE(unitName(d), QStringLiteral("乙"));
        retype(d->DBEdit1, QStringLiteral("乙改"));
        d->Button5->setFocus();
        QTest::keyClick(d->Button5, Qt::Key_Return);
        QVERIFY(!d->isVisible());
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    // The second unit in the file has ID 2, so this also shows that the edit went to the unit that
    // was paged to.
    QCOMPARE(f.db().value(QStringLiteral("SELECT 单位名称 FROM 单位信息 WHERE ID = 2")), QStringLiteral("乙改"));
}

void tst_InputData::enterFromTaxNumberStartsASale()
{
    TestProgram f;
    QVERIFY(f.startData());
    const auto entry = whenDialog<TfrmInputData>([](TfrmInputData *d) {
        d->DBEdit1->setFocus();
        Typing::keys(d->DBEdit1, QStringLiteral("新单位"));
        QTest::keyClick(d->DBEdit1, Qt::Key_Return);
        QCOMPARE(focusedControl(d, fieldOrder), QStringLiteral("DBComboBox1"));
        d->DBEdit14->setFocus();
        Typing::keys(d->DBEdit14, QStringLiteral("91510100"));
        // The tax number is the last field before the grid. Enter here does more than move the
        // focus: it writes the unit and opens a new sales row.
        QTest::keyClick(d->DBEdit14, Qt::Key_Return);
        QCOMPARE(focusedControl(d, fieldOrder), QStringLiteral("DBGrid1"));
        // The unit was written first, so the new sales row carries its ID.
        const std::optional<qint64> key = DataMod->Tab2->CurrentKey();
        // A new unit has no key until it is written, so a value here, together with the Browse
        // state, proves that the write took place before the sale was started.
        QVERIFY(key.has_value());
        QCOMPARE(DataMod->Tab2->State(), DataSetState::Browse);
        QCOMPARE(DataMod->Tab4->State(), DataSetState::Insert);
        QCOMPARE(DataMod->Tab4->FieldByName(QStringLiteral("单位ID")).AsString(), QString::number(*key));
        QCOMPARE(d->DBGrid1->model()->rowCount(), 1);
        // Sent to whatever has the focus, because the grid creates its cell editor only when
        // typing begins. Tab then moves from product to price.
        Typing::keysHere(QStringLiteral("螺丝"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Typing::keysHere(QStringLiteral("2.5"));
        // The sales row is still being edited at this point; 确认 has to write it before it ends the
        // session.
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    // The inner join returns a row only if the sale carries the ID of the stored unit, so one
    // query checks both records and their link.
    QCOMPARE(f.db().rows(QStringLiteral("SELECT u.单位名称, u.税务登记号, s.产品, s.价格 FROM 销售记录 s "
                                      "JOIN 单位信息 u ON u.ID = s.单位ID")),
             (QList<QStringList>{{QStringLiteral("新单位"), QStringLiteral("91510100"), QStringLiteral("螺丝"),
                                  QStringLiteral("2.5")}}));
}

void tst_InputData::optionLists_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<QStringList>("kinds");
    // The null string stands for "write no file"; an empty but non-null one would write an empty
    // file.
    QTest::newRow("no settings file") << QString() << QStringList() << QStringList();
    // Count decides the length. Key 1 is absent, so its place is filled with an empty entry, and
    // 业务员 stays at index 2.
    QTest::newRow("Count=3, key 1 missing")
        << QStringLiteral("[职务]\r\nCount=3\r\n0=经理\r\n2=业务员\r\n[单位性质]\r\nCount=2\r\n0=私营\r\n1=国营\r\n")
        << QStringList{QStringLiteral("经理"), QString(), QStringLiteral("业务员")}
        << QStringList{QStringLiteral("私营"), QStringLiteral("国营")};
    // Count=1 stops the reading before 旧项. A Count that isn't a number works as 0, so the job list
    // is empty in spite of its key 0.
    QTest::newRow("keys beyond Count are not read")
        << QStringLiteral("[单位性质]\r\nCount=1\r\n0=集体\r\n1=旧项\r\n[职务]\r\nCount=abc\r\n0=经理\r\n")
        << QStringList() << QStringList{QStringLiteral("集体")};
}

void tst_InputData::optionLists()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, jobs);
    QFETCH(QStringList, kinds);
    TestProgram f;
    if (!settings.isNull())
        f.writeSettings(settings);
    // The settings have to be in place before the data module and the dialog are created, since
    // the lists are filled from them.
    QVERIFY(f.startData());
    const auto before = f.snapshot();
    const auto entry = whenDialog<TfrmInputData>([=](TfrmInputData *d) {
        // The three contacts share one list of jobs; the unit's kind has a list of its own.
        QCOMPARE(itemsOf(d->DBComboBox4), jobs);
        QCOMPARE(itemsOf(d->DBComboBox5), jobs);
        QCOMPARE(itemsOf(d->DBComboBox6), jobs);
        QCOMPARE(itemsOf(d->DBComboBox1), kinds);
        // The lists are suggestions: the field on an empty table still shows nothing.
        QCOMPARE(d->DBComboBox4->currentText(), QString());
        QTest::mouseClick(d->Button6, Qt::LeftButton);
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    // The session ended and left the file as it was.
    QVERIFY(!f.dm->ADOCn->InTransaction());
    QCOMPARE(f.snapshot(), before);
}

void tst_InputData::refusedConfirmKeepsTheDialogOpen_data()
{
    QTest::addColumn<bool>("correctAndConfirm");
    QTest::newRow("corrected, then 确认") << true;
    QTest::newRow("then 取消") << false;
}

void tst_InputData::refusedConfirmKeepsTheDialogOpen()
{
    QFETCH(bool, correctAndConfirm);
    TestProgram f;
    f.db().addUnit(QStringLiteral("甲"));
    // Makes the database itself refuse an INSERT with this name, so the failure comes at the
    // moment of writing and not from a check in the dialog.
    f.db().exec(SqlFile::refusal(QStringLiteral("拒收"), QStringLiteral("INSERT"), QStringLiteral("单位信息"),
                                 QStringLiteral("NEW.单位名称 = '坏名字'"), QStringLiteral("这个名字不能用")));
    QVERIFY(f.startData());
    // The scripted shell answers the message box in place of a person; one answer is enough
    // because one message is expected.
    f.shell.messageAnswers << QMessageBox::Ok; // the refusal
    const auto before = f.snapshot();
    const auto entry = whenDialog<TfrmInputData>([&f, correctAndConfirm](TfrmInputData *d) {
        retype(d->DBEdit1, QStringLiteral("甲改"));
        QTest::mouseClick(d->Button1, Qt::LeftButton); // writes 甲改 into the transaction
        Typing::keys(d->DBEdit1, QStringLiteral("坏名字"));
        // Writing the new unit fails here. The dialog must stay open with the refused text in its
        // field and the transaction still running, so that the person can correct the name without
        // losing 甲改.
        QTest::mouseClick(d->Button5, Qt::LeftButton);
        QVERIFY(d->isVisible());
        QCOMPARE(f.shell.messages.size(), 1);
        QCOMPARE(f.shell.messages.first().icon, Shell::Icon::Stop);
        // The database's own wording has to reach the message, since it is what tells the person
        // the reason.
        QVERIFY2(f.shell.messages.first().text.contains(QStringLiteral("这个名字不能用")),
                 qPrintable(f.shell.messages.first().text));
        QCOMPARE(unitName(d), QStringLiteral("坏名字"));
        QVERIFY(DataMod->ADOCn->InTransaction());
        if (correctAndConfirm) {
            retype(d->DBEdit1, QStringLiteral("好名字"));
            QTest::mouseClick(d->Button5, Qt::LeftButton);
        } else {
            QTest::mouseClick(d->Button6, Qt::LeftButton);
        }
        QVERIFY(!d->isVisible());
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    // Still one message: neither the corrected 确认 nor 取消 after the refusal may raise another.
    QCOMPARE(f.shell.messages.size(), 1);
    QVERIFY(!f.dm->ADOCn->InTransaction());
    // After the correction both writes are kept, the one before the refusal and the one after it.
    // 取消 takes back both, including 甲改, which had been written successfully.
    if (correctAndConfirm)
        QCOMPARE(f.db().rows(QStringLiteral("SELECT 单位名称 FROM 单位信息 ORDER BY ID")),
                 (QList<QStringList>{{QStringLiteral("甲改")}, {QStringLiteral("好名字")}}));
    else
        QCOMPARE(f.snapshot(), before);
}

// A failure between the start of the transaction and the showing of the dialog has to undo each
// step already made: the transaction, the opened Tab2, the dialog object and the row in the unit
// list.
void tst_InputData::failureAfterBeginRollsBack()
{
    TestProgram f;
    // Renaming the table before the data module starts lets Tab2 open and makes Tab4 fail, which
    // places the error after the begin.
    f.db().exec(QStringLiteral("ALTER TABLE 销售记录 RENAME TO 销售记录_旧"));
    QVERIFY(f.startData());
    f.shell.messageAnswers << QMessageBox::Ok; // the error that stops the command
    runUnitEntry(); // Tab4 cannot open: no dialog is shown
    QCOMPARE(f.shell.messages.size(), 1);
    QCOMPARE(f.shell.messages.first().icon, Shell::Icon::Stop);
    // The message has to name what failed, here the table that can't be found.
    QVERIFY2(f.shell.messages.first().text.contains(QStringLiteral("销售记录")),
             qPrintable(f.shell.messages.first().text));
    QVERIFY(!f.dm->ADOCn->InTransaction());
    QVERIFY(!f.dm->Tab2->Active());
    QVERIFY(!f.dm->Tab4->Active());
    // The dialog was created but not shown, so it is searched for among all top-level widgets,
    // hidden ones included.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TfrmInputData *>(w));
    // The unit list lost the row the dialog's creation gave it, and the file is free.
    QCOMPARE(f.dm->Tab1->State(), DataSetState::Browse);
    QCOMPARE(f.dm->Tab1->RecordCount(), 0);
    f.db().addUnit(QStringLiteral("之后"));
    QCOMPARE(f.db().count(QStringLiteral("单位信息")), 1);
}

void tst_InputData::saleRemarkThroughTheRecordDialog_data()
{
    addConfirmOrCancelRows();
}

// The sale's own dialog opens on top of the entry dialog and works inside its session. What it
// accepts shows in the grid at once, but the outer 确认 or 取消 decides whether it stays.
void tst_InputData::saleRemarkThroughTheRecordDialog()
{
    QFETCH(bool, confirm);
    TestProgram f;
    const qint64 id = f.db().addUnit(QStringLiteral("甲"));
    f.db().addSale(id, QStringLiteral("螺丝"), QStringLiteral("1.5"), QStringLiteral("旧备注"));
    QVERIFY(f.startData());
    const auto entry = whenDialog<TfrmInputData>([confirm](TfrmInputData *d) {
        // Set after the checks in the inner dialog, so it stays false if one of them returns
        // early.
        bool sawRecord = false;
        // This second driver has to be registered before the double click, which doesn't return
        // until the inner dialog is closed.
        const auto saleRecord = whenDialog<TfrmUseDetail>([&sawRecord](TfrmUseDetail *r) {
            QCOMPARE(r->windowTitle(), QStringLiteral("销售记录"));
            auto *memo = named<DBMemo>(r, "DBMemo1");
            QCOMPARE(memo->toPlainText(), QStringLiteral("旧备注"));
            QCOMPARE(named<DBEdit>(r, "DBEdit1")->text(), QStringLiteral("螺丝"));
            memo->setFocus();
            // Selects the old remark so that typing replaces it instead of adding to it.
            memo->selectAll();
            Typing::keys(memo, QStringLiteral("新备注"));
            sawRecord = true;
            QTest::mouseClick(named<QPushButton>(r, "Button1"), Qt::LeftButton);
        });
        QTest::mouseDClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, cellCentre(d->DBGrid1, 0, 0));
        QVERIFY2(saleRecord.ran(), saleRecord.why());
        QVERIFY(sawRecord);
        QCOMPARE(d->DBGrid1->model()->rowCount(), 1);
        QCOMPARE(cell(d->DBGrid1, 0, 2), QStringLiteral("新备注"));
        QTest::mouseClick(confirm ? d->Button5 : d->Button6, Qt::LeftButton);
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    // Cancelling the outer session brings back 旧备注 even though the record dialog itself was
    // confirmed.
    QCOMPARE(f.db().rows(QStringLiteral("SELECT 产品, 备注 FROM 销售记录")),
             (QList<QStringList>{{QStringLiteral("螺丝"), confirm ? QStringLiteral("新备注") : QStringLiteral("旧备注")}}));
}

void tst_InputData::typingRightAfterClickingIntoTheGrid()
{
    TestProgram f;
    const qint64 id = f.db().addUnit(QStringLiteral("甲"));
    f.db().addSale(id, QStringLiteral("螺丝"));
    QVERIFY(f.startData());
    const auto entry = whenDialog<TfrmInputData>([](TfrmInputData *d) {
        // Adds a second, empty sales row. The clicks that follow take the focus to the name field
        // and back, so the grid has to regain it with this row still there.
        QTest::mouseClick(d->Button7, Qt::LeftButton);
        QCOMPARE(d->DBGrid1->model()->rowCount(), 2);
        QTest::mouseClick(d->DBEdit1, Qt::LeftButton);
        QTest::mouseClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, cellCentre(d->DBGrid1, 1, 0));
        // Typed straight after the click, without waiting. Both characters must arrive: a grid
        // that used up the first key to open its editor would end with "4".
        Typing::keysHere(QStringLiteral("S4"));
        // Tab closes the editor and puts the text into the cell, which the next check reads
        // through the model.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(cell(d->DBGrid1, 1, 0), QStringLiteral("S4"));
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    QCOMPARE(f.db().rows(QStringLiteral("SELECT 产品 FROM 销售记录 ORDER BY ID")),
             (QList<QStringList>{{QStringLiteral("螺丝")}, {QStringLiteral("S4")}}));
}

void tst_InputData::noSaleWithoutItsUnit_data()
{
    // Steps on an empty unit table; each session ends with 确认.
    QTest::addColumn<QStringList>("steps");
    // The number of sales that should be stored: 1 where a unit name was typed before the grid was
    // used, otherwise 0.
    QTest::addColumn<int>("linkedSales");
    QTest::newRow("click into the grid, type") << QStringList{"grid", "type", "tab"} << 0;
    QTest::newRow("sales 添加, type") << QStringList{"add sale", "grid", "type"} << 0;
    QTest::newRow("Down in the grid, type") << QStringList{"grid", "down", "type", "down"} << 0;
    QTest::newRow("the sale dialog") << QStringList{"sale dialog"} << 0;
    // Pressing 添加 alone doesn't make a unit that a sale could belong to; a field has to be filled
    // in first.
    QTest::newRow("添加, then the grid") << QStringList{"add unit", "grid", "type", "tab"} << 0;
    // The typed unit is deleted again before the grid is used, so having had a unit earlier in the
    // session isn't enough.
    QTest::newRow("name typed, deleted, the grid") << QStringList{"name", "delete unit", "grid", "type"} << 0;
    // Here the unit has content, so going into the grid writes it first and the sale gets its ID.
    QTest::newRow("name typed, then the grid") << QStringList{"name", "grid", "type", "tab"} << 1;
    QTest::newRow("name typed, sales 添加") << QStringList{"name", "add sale", "grid", "type"} << 1;
}

// Plays a list of steps, ends with 确认 and then looks for sales without a unit. Typing that has no
// unit to belong to must be dropped quietly, without a message and without a stored row.
void tst_InputData::noSaleWithoutItsUnit()
{
    QFETCH(QStringList, steps);
    QFETCH(int, linkedSales);
    TestProgram f;
    QVERIFY(f.startData());
    // A failed check inside the callback leaves just the callback. This flag, set in its last
    // line, shows that the steps ran to the end.
    bool done = false;
    const auto entry = whenDialog<TfrmInputData>([&](TfrmInputData *d) {
        for (const QString &step : steps) {
            if (step == QLatin1String("grid")) {
                // A fixed point near the top left corner is used because the grid may have no
                // rows, and then there is no cell whose centre could be clicked.
                QTest::mouseClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
            } else if (step == QLatin1String("type")) {
                Typing::keysHere(QStringLiteral("P1"));
            } else if (step == QLatin1String("tab") || step == QLatin1String("down")) {
                QTest::keyClick(QApplication::focusWidget(), step == QLatin1String("tab") ? Qt::Key_Tab : Qt::Key_Down);
            } else if (step == QLatin1String("add sale")) {
                QTest::mouseClick(d->Button7, Qt::LeftButton);
            } else if (step == QLatin1String("add unit")) {
                QTest::mouseClick(d->Button1, Qt::LeftButton);
            } else if (step == QLatin1String("delete unit")) {
                QTest::mouseClick(d->Button2, Qt::LeftButton);
            } else if (step == QLatin1String("name")) {
                Typing::keys(d->DBEdit1, QStringLiteral("新单位"));
            } else if (step == QLatin1String("sale dialog")) {
                bool typed = false;
                // The record dialog opens even without a sale, but its field must refuse text; the
                // typed flag shows that this was really checked.
                const auto saleRecord = whenDialog<TfrmUseDetail>([&typed](TfrmUseDetail *r) {
                    auto *product = named<DBEdit>(r, "DBEdit1");
                    product->setFocus();
                    Typing::keys(product, QStringLiteral("P1"));
                    QCOMPARE(product->text(), QString()); // nothing to type into
                    typed = true;
                    QTest::mouseClick(named<QPushButton>(r, "Button1"), Qt::LeftButton);
                });
                QTest::mouseDClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
                QVERIFY2(saleRecord.ran(), saleRecord.why());
                QVERIFY(typed);
            }
        }
        QVERIFY(f.shell.messages.isEmpty());
        QTest::mouseClick(d->Button5, Qt::LeftButton);
        done = true;
    });
    runUnitEntry();
    QVERIFY2(entry.ran(), entry.why());
    QVERIFY(done);
    // Counts sales with no unit in three forms: NULL, an empty text, and an ID that no unit has.
    // NULL needs its own test because NOT IN gives NULL for it, which WHERE doesn't accept.
    QCOMPARE(f.db().value(QStringLiteral("SELECT count(*) FROM 销售记录 WHERE 单位ID IS NULL OR CAST(单位ID AS TEXT) = '' "
                                       "OR 单位ID NOT IN (SELECT ID FROM 单位信息)")),
             QStringLiteral("0"));
    // With no orphans found above, the plain total equals the number of properly linked sales.
    QCOMPARE(f.db().value(QStringLiteral("SELECT count(*) FROM 销售记录")), QString::number(linkedSales));
    QVERIFY(f.shell.messages.isEmpty());
}

QTEST_MAIN(tst_InputData)
#include "tst_inputdata.moc"
