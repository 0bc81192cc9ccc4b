// The unit detail dialog and its opening protocol, driven as a person would.

#include "EditHelpers.h"

#include "edit/Frm_usedetail.h"
#include "edit/Frm_visit.h"
#include "edit/Frm_visitdetail.h"
#include "edit/OpenUnit.h"
#include "platform/widgets/DBComboBox.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBMemo.h"

#include <QGroupBox>
#include <QMoveEvent>
#include <QPushButton>
#include <QToolButton>

namespace {

// The left edges the visit page passes through, as its move events report them.
class MoveRecorder : public QObject
{
public:
    // Installing the recorder as an event filter needs no subclass of the page. Qt drops a filter
    // object that is destroyed, so a recorder on the stack may go before the widget it watches.
    explicit MoveRecorder(QWidget *w) { w->installEventFilter(this); }
    QList<int> lefts;

protected:
    // Returning false lets the move go on to the widget, so watching doesn't change the slide.
    // pos() in a move event is the new position, relative to the parent for a child such as the
    // page.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Move)
            lefts.append(static_cast<QMoveEvent *>(e)->pos().x());
        return false;
    }
};

// Both ends are included and the direction follows from the arguments: range(605, 16) counts down
// through 590 values, range(15, 604) counts up through 590, and equal ends give one value.
QList<int> range(int from, int to)
{
    QList<int> r;
    for (int x = from; from <= to ? x <= to : x >= to; x += from <= to ? 1 : -1)
        r.append(x);
    return r;
}

// The object names the focus checks pass to focusedControl. The two arrow buttons are not among
// them: SpeedButton1 takes no focus, as layoutAndFixedLists checks. A control added to an expected
// tab order belongs here too.
const QStringList allControls = {
    QStringLiteral("Button5"),  QStringLiteral("Button6"),  QStringLiteral("Button1"),     QStringLiteral("Button2"),
    QStringLiteral("DBGrid1"),  QStringLiteral("DBEdit1"),  QStringLiteral("DBComboBox1"), QStringLiteral("DBEdit2"),
    QStringLiteral("DBEdit3"),  QStringLiteral("DBComboBox2"), QStringLiteral("DBEdit5"), QStringLiteral("DBEdit10"),
    QStringLiteral("DBEdit4"),  QStringLiteral("DBEdit6"),  QStringLiteral("DBEdit11"),    QStringLiteral("DBEdit12"),
    QStringLiteral("DBEdit14"), QStringLiteral("DBGrid2"),  QStringLiteral("Button7"),     QStringLiteral("Button8"),
    QStringLiteral("DBEdit13"), QStringLiteral("DBEdit17"), QStringLiteral("DBEdit18"),    QStringLiteral("DBEdit19"),
    QStringLiteral("DBComboBox4"), QStringLiteral("DBComboBox5"), QStringLiteral("DBComboBox6")};

// Presses Tab from the control that has the focus and lists where the focus goes.
QStringList tabWalk(QWidget *dialog, int presses)
{
    // The list starts with the control that has the focus before the first press, so it holds
    // presses + 1 names. Callers therefore pass the size of their expected list less one.
    QStringList seen{focusedControl(dialog, allControls)};
    for (int i = 0; i < presses; ++i) {
        // The key goes to whatever has the focus now, asked again on each pass, because the Tab
        // before has moved it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen.append(focusedControl(dialog, allControls));
    }
    return seen;
}

// A unit with two sales and two visits between two others.
struct ThreeUnits
{
    // The unit under test lies in the middle on purpose of the checks: a name that isn't found
    // opens the last unit (see unitFoundByName), so reaching 乙 proves a real match. Rows are added
    // in the order the grids are expected to show them, and the tests rely on that for row
    // numbers.
    explicit ThreeUnits(SqlFile &db)
    {
        first = db.addUnit(QStringLiteral("甲"));
        // 总监 is not one of the fixed job choices; layoutAndFixedLists needs such a value to see
        // how the combo box shows it.
        unit = db.addUnit({{QStringLiteral("单位名称"), QStringLiteral("乙")},
                           {QStringLiteral("电话"), QStringLiteral("028-1")},
                           {QStringLiteral("职务1"), QStringLiteral("总监")}});
        last = db.addUnit(QStringLiteral("丙"));
        db.addSale(unit, QStringLiteral("螺丝"), QStringLiteral("1.5"), QStringLiteral("散装"));
        db.addSale(unit, QStringLiteral("螺母"), QStringLiteral("0.8"));
        db.addVisit(unit, QStringLiteral("2024-01-05"), QStringLiteral("好"), QStringLiteral("初访"));
        db.addVisit(unit, QStringLiteral("2024-02-07"), QStringLiteral("一般"), QStringLiteral("回访"));
        // A visit of another unit, which must survive whatever is deleted under 乙. 甲 gets none,
        // which firstUnitWithoutVisitsOffersANewOne depends on.
        db.addVisit(last, QStringLiteral("2024-03-01"));
    }
    // The keys addUnit returned, for SQL that looks at one unit's rows without going through its
    // name.
    qint64 first, unit, last;
};

} // namespace

// Each test fills the database, calls startData, hands whenDialog a callback and only then calls
// openUnitDetail; the callback drives the dialog and the database is checked after that call
// returns. A failing QVERIFY or QCOMPARE inside a callback leaves the callback, not the test, so
// the lines after openUnitDetail still run.
class tst_Visit : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void layoutAndFixedLists();
    void tabOrder();
    void keyboardReachesTheFieldsAfterTheSales();
    void opensTheUnitWithItsSalesAndVisits();
    void firstUnitWithoutVisitsOffersANewOne();
    // Qt Test pairs a slot with the one of the same name plus _data, and runs the test once for
    // each row that one adds. The two must be renamed together, or the QFETCH in the test finds no
    // data.
    void sessionKeptOrUndone_data();
    void sessionKeptOrUndone();
    void saleAddedThroughTheGrid();
    void deleteButtonsFollowTheRows();
    void slidingThePage();
    void unitFoundByName_data();
    void unitFoundByName();
    void pendingRowsAreNotKeptByCancel_data();
    void pendingRowsAreNotKeptByCancel();
    void refusedConfirmKeepsTheDialogOpen_data();
    void refusedConfirmKeepsTheDialogOpen();
    void refusedCommitKeepsTheDialogOpen_data();
    void refusedCommitKeepsTheDialogOpen();
    void visitSummaryThroughTheRecordDialog_data();
    void visitSummaryThroughTheRecordDialog();
};

// Qt Test runs this after every test and every data row, also after a failed one, so a dialog,
// transaction or dataset left open is reported at the test that left it and not at a later one.
void tst_Visit::cleanup()
{
    QVERIFY2(noTopLevelLeft(), leftOver());
    if (DataMod) {
        QVERIFY(!DataMod->ADOCn->InTransaction());
        // The datasets the dialog works on: Tab2 has the unit, Tab3 its visits and Tab4 its sales.
        // None may stay open once the dialog has ended.
        for (Dataset *d : {DataMod->Tab2, DataMod->Tab3, DataMod->Tab4})
            QVERIFY2(!d->Active(), qPrintable(d->objectName()));
    }
}

void tst_Visit::layoutAndFixedLists()
{
    TestProgram f;
    ThreeUnits units(f.db());
    // Settings with other choices (董事, 集体) are written before the program starts its data. The
    // item checks below then show that the dialog's lists are its own and take nothing from these
    // sections.
    f.writeSettings(QStringLiteral("[职务]\r\nCount=1\r\n0=董事\r\n[单位性质]\r\nCount=1\r\n0=集体\r\n"));
    QVERIFY(f.startData());
    // Taken after startData, so that the comparison at the end covers just what the dialog did.
    const auto before = f.snapshot();
    const auto visit = whenDialog<TfrmVisit>([](TfrmVisit *d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("单位详细信息"));
        QCOMPARE(d->minimumSize(), QSize(610, 471));
        // Equal minimum and maximum sizes fix the dialog's size, which the page positions below
        // count on.
        QCOMPARE(d->maximumSize(), QSize(610, 471));
        QCOMPARE(d->font().pixelSize(), 14);
        QCOMPARE(d->GroupBox1->x(), 15);
        QCOMPARE(d->GroupBox1->width(), 585);
        QVERIFY(d->GroupBox2->isHidden());
        // With the dialog 610 wide, a page parked at 607 would still show 3 pixels, so it has to
        // be hidden as well as moved.
        QCOMPARE(d->GroupBox2->x(), 607);
        QCOMPARE(d->GroupBox2->width(), 585);
        QCOMPARE(d->GroupBox2->height(), d->GroupBox1->height() - 2);

        QCOMPARE(itemsOf(d->DBComboBox1), (QStringList{QStringLiteral("私营"), QStringLiteral("国营"),
                                                       QStringLiteral("外商独资"), QStringLiteral("中外合资")}));
        // QString() compares equal to an empty string, so the fourth choice is a blank one.
        const QStringList jobs{QStringLiteral("经理"), QStringLiteral("副经理"), QStringLiteral("业务员"), QString()};
        QCOMPARE(itemsOf(d->DBComboBox4), jobs);
        QCOMPARE(itemsOf(d->DBComboBox5), jobs);
        QCOMPARE(itemsOf(d->DBComboBox6), jobs);
        QCOMPARE(itemsOf(d->DBComboBox2), UnitFieldsForm::provinces());
        // The comparison above has provinces() on both sides and would not notice an entry lost
        // from that list; the count does.
        QCOMPARE(UnitFieldsForm::provinces().size(), 34);
        // A value outside the list is shown as it is.
        QCOMPARE(d->DBComboBox5->currentText(), QStringLiteral("总监"));

        DBGrid *sales = d->DBGrid2;
        const int salesWidths[] = {131, 79, 222};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sales->ColumnWidth(i), salesWidths[i]);
            QCOMPARE(sales->Column(i)->TitleAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            // An empty Qt::Alignment means no horizontal flag is set: the sales titles are centred
            // while the cells keep their default side. The visit grid below has no flag on its
            // titles either.
            QCOMPARE(sales->Column(i)->Alignment() & Qt::AlignHorizontal_Mask, Qt::Alignment());
            QVERIFY(!sales->Column(i)->ImeOff());
        }
        QCOMPARE(sales->Column(1)->Title(), QStringLiteral("价格(元)"));

        DBGrid *visits = d->DBGrid1;
        QCOMPARE(visits->ColumnCount(), 3);
        QCOMPARE(visits->Column(0)->FieldName(), QStringLiteral("日期"));
        QCOMPARE(visits->ColumnWidth(0), visits->DefaultColumnWidth());
        QCOMPARE(visits->ColumnWidth(1), 48);
        QCOMPARE(visits->ColumnWidth(2), 343);
        QCOMPARE(visits->Column(1)->PickList(), (QStringList{QStringLiteral("很好"), QStringLiteral("好"),
                                                             QStringLiteral("一般"), QStringLiteral("差")}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(visits->Column(i)->TitleAlignment() & Qt::AlignHorizontal_Mask, Qt::Alignment());

        QCOMPARE(d->Button5->text(), QStringLiteral("确认"));
        QCOMPARE(d->Button6->text(), QStringLiteral("取消"));
        // A default button would be pressed by Enter in a field, so no push button may be one. The
        // key presses further down try the same thing out.
        for (QPushButton *b : d->findChildren<QPushButton *>()) {
            QVERIFY(!b->isDefault());
            QVERIFY(b->isEnabled());
        }
        QCOMPARE(d->SpeedButton1->arrowType(), Qt::LeftArrow);
        QCOMPARE(d->SpeedButton2->arrowType(), Qt::RightArrow);
        // Without focus of its own, an arrow leaves the focus in the field where the user was
        // typing.
        QCOMPARE(d->SpeedButton1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(focusedControl(d, allControls), QStringLiteral("Button5"));

        // Esc and Enter in a field press nothing.
        d->DBEdit1->setFocus();
        QTest::keyClick(d->DBEdit1, Qt::Key_Escape);
        QTest::keyClick(d->DBEdit1, Qt::Key_Return);
        QVERIFY(d->isVisible());
        QCOMPARE(focusedControl(d, allControls), QStringLiteral("DBEdit1"));
        // The close box gives 取消's result.
        d->close();
        QVERIFY(!d->isVisible());
        // The dialog has its own result values: 1 for 确认, as tabOrder checks, and 2 for 取消.
        // QDialog::Rejected is 0, so the result must not be compared with that.
        QCOMPARE(d->result(), 2);
    });
    // The callback has to be registered before this call, since it works on the dialog while the
    // call is still running.
    openUnitDetail(QStringLiteral("乙"));
    QVERIFY2(visit.ran(), visit.why());
    // The session ended and left the file as it was.
    QVERIFY(!f.dm->ADOCn->InTransaction());
    QCOMPARE(f.snapshot(), before);
}

void tst_Visit::tabOrder()
{
    TestProgram f;
    ThreeUnits units(f.db());
    QVERIFY(f.startData());
    const auto before = f.snapshot();
    const auto visit = whenDialog<TfrmVisit>([](TfrmVisit *d) {
        // The visit page is out: the walk goes from the buttons straight to the unit page,
        // through the first contact, bank and tax number, the sales, then the other contacts.
        const QStringList toTheSales{QStringLiteral("Button5"),     QStringLiteral("Button6"),  QStringLiteral("DBEdit1"),
                                     QStringLiteral("DBComboBox1"), QStringLiteral("DBEdit2"),  QStringLiteral("DBEdit3"),
                                     QStringLiteral("DBComboBox2"), QStringLiteral("DBEdit5"),  QStringLiteral("DBEdit10"),
                                     QStringLiteral("DBEdit4"),     QStringLiteral("DBEdit6"),  QStringLiteral("DBEdit11"),
                                     QStringLiteral("DBEdit12"),    QStringLiteral("DBEdit14"), QStringLiteral("DBGrid2")};
        // Fifteen names take fourteen presses. The walk stops at the sales grid because Tab stays
        // inside it, which is why the next part starts afresh from Button7.
        QCOMPARE(tabWalk(d, int(toTheSales.size()) - 1), toTheSales);
        d->Button7->setFocus();
        const QStringList afterTheSales{QStringLiteral("Button7"),     QStringLiteral("Button8"),     QStringLiteral("DBEdit13"),
                                        QStringLiteral("DBEdit17"),    QStringLiteral("DBEdit18"),    QStringLiteral("DBEdit19"),
                                        QStringLiteral("DBComboBox4"), QStringLiteral("DBComboBox5"), QStringLiteral("DBComboBox6")};
        QCOMPARE(tabWalk(d, int(afterTheSales.size()) - 1), afterTheSales);

        // Sliding the visit page in puts its controls into the tab order directly after 取消, ahead
        // of the unit page.
        QTest::mouseClick(d->SpeedButton1, Qt::LeftButton);
        d->Button6->setFocus();
        QCOMPARE(tabWalk(d, 3), (QStringList{QStringLiteral("Button6"), QStringLiteral("Button1"), QStringLiteral("Button2"),
                                             QStringLiteral("DBGrid1")}));
        // Enter on a focused button presses it.
        d->Button5->setFocus();
        QTest::keyClick(d->Button5, Qt::Key_Return);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), 1);
    });
    openUnitDetail(QStringLiteral("乙"));
    QVERIFY2(visit.ran(), visit.why());
    // The session ended and left the file as it was.
    QVERIFY(!f.dm->ADOCn->InTransaction());
    // This dialog ended with 确认, so an unchanged snapshot shows that confirming without an edit
    // writes nothing.
    QCOMPARE(f.snapshot(), before);
}

void tst_Visit::keyboardReachesTheFieldsAfterTheSales()
{
    // Tab keeps to the sales grid; Ctrl+Tab goes on to the sales buttons and the second and
    // third contacts, Ctrl+Shift+Tab back to the tax number.
    TestProgram f;
    ThreeUnits units(f.db());
    QVERIFY(f.startData());
    // Set on the callback's last line, so it stays false when a check inside leaves early. It is
    // declared before the callback that refers to it.
    bool walked = false;
    const auto visit = whenDialog<TfrmVisit>([&walked](TfrmVisit *d) {
        d->DBEdit14->setFocus();
        QTest::keyClick(d->DBEdit14, Qt::Key_Tab);
        QCOMPARE(focusedControl(d, allControls), QStringLiteral("DBGrid2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusedControl(d, allControls), QStringLiteral("DBGrid2"));
        // Ctrl+Tab is sent to the focused widget, as the plain Tabs were, to leave the grid from
        // where those two presses ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(focusedControl(d, allControls), QStringLiteral("Button7"));
        const QStringList rest{QStringLiteral("Button7"),     QStringLiteral("Button8"),     QStringLiteral("DBEdit13"),
                               QStringLiteral("DBEdit17"),    QStringLiteral("DBEdit18"),    QStringLiteral("DBEdit19"),
                               QStringLiteral("DBComboBox4"), QStringLiteral("DBComboBox5"), QStringLiteral("DBComboBox6")};
        QCOMPARE(tabWalk(d, int(rest.size()) - 1), rest);
        d->DBGrid2->setFocus();
        QTest::keyClick(d->DBGrid2, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(focusedControl(d, allControls), QStringLiteral("DBEdit14"));
        walked = true;
    });
    openUnitDetail(QStringLiteral("乙"));
    QVERIFY2(visit.ran(), visit.why());
    QVERIFY(walked);
}

void tst_Visit::opensTheUnitWithItsSalesAndVisits()
{
    TestProgram f;
    ThreeUnits units(f.db());
    QVERIFY(f.startData());
    const auto before = f.snapshot();
    const auto visit = whenDialog<TfrmVisit>([](TfrmVisit *d) {
        // The whole session runs in one transaction, open for as long as the dialog is. That is
        // what lets 取消 undo changes already written to the tables.
        QVERIFY(DataMod->ADOCn->InTransaction());
        QCOMPARE(d->DBEdit1->text(), QStringLiteral("乙"));
        QCOMPARE(d->DBEdit5->text(), QStringLiteral("028-1"));
        QCOMPARE(d->DBGrid2->model()->rowCount(), 2);
        QCOMPARE(cell(d->DBGrid2, 0, 0), QStringLiteral("螺丝"));
        QCOMPARE(cell(d->DBGrid2, 0, 1), QStringLiteral("1.5"));
        QCOMPARE(cell(d->DBGrid2, 1, 0), QStringLiteral("螺母"));
        QTest::mouseClick(d->SpeedButton1, Qt::LeftButton);
        QVERIFY(d->GroupBox2->isVisible());
        QCOMPARE(d->DBGrid1->model()->rowCount(), 2);
        QCOMPARE(cell(d->DBGrid1, 0, 0), QStringLiteral("2024-01-05"));
        QCOMPARE(cell(d->DBGrid1, 0, 1), QStringLiteral("好"));
        QCOMPARE(cell(d->DBGrid1, 0, 2), QStringLiteral("初访"));
        QCOMPARE(cell(d->DBGrid1, 1, 2), QStringLiteral("回访"));
        QTest::mouseClick(d->Button6, Qt::LeftButton);
    });
    openUnitDetail(QStringLiteral("乙"));
    QVERIFY2(visit.ran(), visit.why());
    // The session ended and left the file as it was.
    QVERIFY(!f.dm->ADOCn->InTransaction());
    QCOMPARE(f.snapshot(), before);
}

void tst_Visit::firstUnitWithoutVisitsOffersANewOne()
{
    TestProgram f;
    ThreeUnits units(f.db());
    QVERIFY(f.startData());
    const auto before = f.snapshot();
    const auto visit = whenDialog<TfrmVisit>([](TfrmVisit *d) {
        QCOMPARE(d->DBEdit1->text(), QStringLiteral("甲"));
        // 甲 has no visits, so the dialog opens with a new visit row already started. The one row
        // in the grid is that pending row, not a stored one.
        QCOMPARE(DataMod->Tab3->State(), DataSetState::Insert);
        QCOMPARE(d->DBGrid1->model()->rowCount(), 1);
        // 确认 is used rather than 取消, since a rollback would hide a blank row written by mistake.
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    openUnitDetail(QStringLiteral("甲"));
    QVERIFY2(visit.ran(), visit.why());
    // The untouched new visit row is not written.
    QCOMPARE(f.snapshot(), before);
}

void tst_Visit::sessionKeptOrUndone_data()
{
    // The shared helper adds the rows; the test reads them through a bool column called confirm,
    // the name QFETCH asks for.
    addConfirmOrCancelRows();
}

void tst_Visit::sessionKeptOrUndone()
{
    QFETCH(bool, confirm);
    TestProgram f;
    ThreeUnits units(f.db());
    // A third visit, so that one is left to recognise after two deletions.
    f.db().addVisit(units.unit, QStringLiteral("2024-04-01"), QString(), QStringLiteral("第三次"));
    QVERIFY(f.startData());
    const auto before = f.snapshot();
    const auto visit = whenDialog<TfrmVisit>([confirm](TfrmVisit *d) {
        QTest::mouseClick(d->SpeedButton1, Qt::LeftButton);
        // Deleting twice from the start takes the January and February visits: three rows become
        // one, and the one left is 第三次. The current row therefore moves on to the next one after a
        // deletion.
        QTest::mouseClick(d->Button2, Qt::LeftButton);
        QTest::mouseClick(d->Button2, Qt::LeftButton);
        QCOMPARE(d->DBGrid1->model()->rowCount(), 1);
        QCOMPARE(cell(d->DBGrid1, 0, 2), QStringLiteral("第三次"));
        QTest::mouseClick(d->SpeedButton2, Qt::LeftButton);
        // The visits were deleted in one table and the phone is typed into another, so the end of
        // the session has to keep or undo both together.
        retype(d->DBEdit5, QStringLiteral("028-9"));
        QTest::mouseClick(confirm ? d->Button5 : d->Button6, Qt::LeftButton);
    });
    openUnitDetail(QStringLiteral("乙"));
    QVERIFY2(visit.ran(), visit.why());
    if (!confirm) {
        QCOMPARE(f.snapshot(), before);
        return;
    }
    QCOMPARE(f.db().value(QStringLiteral("SELECT 电话 FROM 单位信息 WHERE 单位名称 = '乙'")), QStringLiteral("028-9"));
    QCOMPARE(f.db().rows(QStringLiteral("SELECT 拜访小结 FROM 拜访记录 WHERE 单位ID = %1").arg(units.unit)),
             (QList<QStringList>{{QStringLiteral("第三次")}}));
    // Two visits remain in the whole table: 第三次 under 乙 and the one that belongs to 丙.
    QCOMPARE(f.db().count(QStringLiteral("拜访记录")), 2);
}

void tst_Visit::saleAddedThroughTheGrid()
{
    TestProgram f;
    ThreeUnits units(f.db());
    QVERIFY(f.startData());
    const auto visit = whenDialog<TfrmVisit>([](TfrmVisit *d) {
        // The button adds an empty row to the two stored sales and leaves it current, so the
        // typing that follows fills the new row.
        QTest::mouseClick(d->Button7, Qt::LeftButton);
        QCOMPARE(d->DBGrid2->model()->rowCount(), 3);
        // Into the grid by keyboard: a click on the current cell would open its editor only
        // after the double-click interval.
        d->DBGrid2->setFocus(Qt::TabFocusReason);
        Typing::keysHere(QStringLiteral("垫圈"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Typing::keysHere(QStringLiteral("0.35"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Typing::keysHere(QStringLiteral("镀锌，每盒百只"));
        // No Tab follows the last text, so the remark is still in the cell's editor when 确认 is
        // clicked. It must reach the table all the same, as the query below checks.
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    openUnitDetail(QStringLiteral("乙"));
    QVERIFY2(visit.ran(), visit.why());
    // The unit's key was never typed, so reading it back checks that the new sale was tied to the
    // open unit.
    QCOMPARE(f.db().rows(QStringLiteral("SELECT 单位ID, 产品, 价格, 备注 FROM 销售记录 WHERE 产品 = '垫圈'")),
             (QList<QStringList>{{QString::number(units.unit), QStringLiteral("垫圈"), QStringLiteral("0.35"),
                                  QStringLiteral("镀锌，每盒百只")}}));
    QCOMPARE(f.db().count(QStringLiteral("销售记录")), 3);
}

void tst_Visit::deleteButtonsFollowTheRows()
{
    TestProgram f;
    ThreeUnits units(f.db());
    QVERIFY(f.startData());
    const auto visit = whenDialog<TfrmVisit>([](TfrmVisit *d) {
        QTest::mouseClick(d->SpeedButton1, Qt::LeftButton);
        QTest::mouseClick(d->Button2, Qt::LeftButton);
        // After the first deletion one visit is left and the button stays usable. It goes grey at
        // zero rows and comes back with a new row, even one that is still empty.
        QVERIFY(d->Button2->isEnabled());
        QTest::mouseClick(d->Button2, Qt::LeftButton);
        QVERIFY(!d->Button2->isEnabled());
        QCOMPARE(d->DBGrid1->model()->rowCount(), 0);
        QTest::mouseClick(d->Button1, Qt::LeftButton);
        QVERIFY(d->Button2->isEnabled());
        QCOMPARE(d->DBGrid1->model()->rowCount(), 1);

        QTest::mouseClick(d->SpeedButton2, Qt::LeftButton);
        // The same sequence for the sales: two deletions empty the grid, then Button7 adds a row
        // and with it something to delete.
        QTest::mouseClick(d->Button8, Qt::LeftButton);
        QTest::mouseClick(d->Button8, Qt::LeftButton);
        QVERIFY(!d->Button8->isEnabled());
        QTest::mouseClick(d->Button7, Qt::LeftButton);
        QVERIFY(d->Button8->isEnabled());
        QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    openUnitDetail(QStringLiteral("乙"));
    QVERIFY2(visit.ran(), visit.why());
    // 确认 was pressed with an empty new sale and an empty new visit pending. Zero rows in both
    // tables shows that the deletions were kept and the untouched new rows were not written.
    QCOMPARE(f.db().value(QStringLiteral("SELECT count(*) FROM 销售记录 WHERE 单位ID = %1").arg(units.unit)),
             QStringLiteral("0"));
    QCOMPARE(f.db().value(QStringLiteral("SELECT count(*) FROM 拜访记录 WHERE 单位ID = %1").arg(units.unit)),
             QStringLiteral("0"));
}

void tst_Visit::slidingThePage()
{
    TestProgram f;
    ThreeUnits units(f.db());
    QVERIFY(f.startData());
    const auto before = f.snapshot();
    const auto visit = whenDialog<TfrmVisit>([](TfrmVisit *d) {
        MoveRecorder page(d->GroupBox2);
        d->DBEdit2->setFocus();
        // Clearing first makes each result the path of one click. The list is read directly after
        // the click, so the slide has to finish inside the click's handling; one driven by a timer
        // would leave the list short here.
        const auto slide = [&](QToolButton *button) {
            page.lefts.clear();
            QTest::mouseClick(button, Qt::LeftButton);
            return page.lefts;
        };
        // One pixel a step from 605 down to 16, although the page was parked at 607 when the
        // dialog opened.
        const QList<int> in = range(605, 16);
        QCOMPARE(slide(d->SpeedButton1), in);
        QVERIFY(d->GroupBox2->isVisible());
        QCOMPARE(d->GroupBox2->x(), 16);
        QCOMPARE(slide(d->SpeedButton1), in); // again from 605
        QCOMPARE(d->GroupBox2->x(), 16);
        // The way out starts at 15 and ends at 604, one less at both ends than the way in. The
        // page rests at 604 from then on, not at its opening 607.
        QCOMPARE(slide(d->SpeedButton2), range(15, 604));
        QVERIFY(d->GroupBox2->isHidden());
        QCOMPARE(d->GroupBox2->x(), 604);
        QCOMPARE(slide(d->SpeedButton2), QList<int>()); // nothing to see while it is out
        QVERIFY(d->GroupBox2->isHidden());
        QCOMPARE(d->GroupBox2->x(), 604);
        // Neither the focus nor the data moved.
        QCOMPARE(focusedControl(d, allControls), QStringLiteral("DBEdit2"));
        // Browse means that sliding did not start an edit of the unit.
        QCOMPARE(DataMod->Tab2->State(), DataSetState::Browse);
        QTest::mouseClick(d->Button6, Qt::LeftButton);
    });
    openUnitDetail(QStringLiteral("乙"));
    QVERIFY2(visit.ran(), visit.why());
    // The session ended and left the file as it was.
    QVERIFY(!f.dm->ADOCn->InTransaction());
    QCOMPARE(f.snapshot(), before);
}

void tst_Visit::unitFoundByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected"); // index into the units added below
    // Names 1 and 2 are both 同名, and 1 is expected because it was added first.
    QTest::newRow("the first of two with that name") << QStringLiteral("同名") << 1;
    QTest::newRow("a name no unit bears: the last unit") << QStringLiteral("无此单位") << 5;
    // abc was added before ABC, so a search that ignored case would stop at 3 instead of 4. In the
    // next row the trailing space keeps "abc " from matching abc, and the last unit, 5, opens.
    QTest::newRow("letter case counts") << QStringLiteral("ABC") << 4;
    QTest::newRow("no trimming") << QStringLiteral("abc ") << 5;
    QTest::newRow("the first unit") << QStringLiteral("首") << 0;
}

void tst_Visit::unitFoundByName()
{
    QFETCH(QString, name);
    QFETCH(int, expected);
    TestProgram f;
    const QStringList names{QStringLiteral("首"), QStringLiteral("同名"), QStringLiteral("同名"),
                            QStringLiteral("abc"), QStringLiteral("ABC"), QStringLiteral("末")};
    QList<qint64> ids;
    // The index goes into each unit's phone and into the name of its one sale, so units of the
    // same name can be told apart. For expected 1 the dialog must show phone 1 and the sale 货1.
    for (int i = 0; i < names.size(); ++i) {
        ids.append(f.db().addUnit({{QStringLiteral("单位名称"), names.at(i)},
                                 {QStringLiteral("电话"), QString::number(i)}}));
        f.db().addSale(ids.last(), QStringLiteral("货%1").arg(i));
    }
    QVERIFY(f.startData());
    const auto before = f.snapshot();
    const auto visit = whenDialog<TfrmVisit>([&](TfrmVisit *d) {
        // CurrentKey gives an optional, and QCOMPARE wants the same type on both sides, so the
        // expected key is wrapped.
        QCOMPARE(DataMod->Tab2->CurrentKey(), std::optional<qint64>(ids.at(expected)));
        QCOMPARE(d->DBEdit1->text(), names.at(expected));
        QCOMPARE(d->DBEdit5->text(), QString::number(expected));
        // One row, though six sales are stored: the grid holds the sales of the opened unit alone.
        QCOMPARE(d->DBGrid2->model()->rowCount(), 1);
        QCOMPARE(cell(d->DBGrid2, 0, 0), QStringLiteral("货%1").arg(expected));
        QTest::mouseClick(d->Button6, Qt::LeftButton);
    });
    openUnitDetail(name);
    QVERIFY2(visit.ran(), visit.why());
    // The session ended and left the file as it was.
    QVERIFY(!f.dm->ADOCn->InTransaction());
    QCOMPARE(f.snapshot(), before);
}

void tst_Visit::pendingRowsAreNotKeptByCancel_data()
{
    // Both ways out without 确认 have to throw the same pending input away.
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("取消") << false;
    QTest::newRow("close box") << true;
}

void tst_Visit::pendingRowsAreNotKeptByCancel()
{
    QFETCH(bool, closeBox);
    TestProgram f;
    ThreeUnits units(f.db());
    QVERIFY(f.startData());
    const auto before = f.snapshot();
    const auto visit = whenDialog<TfrmVisit>([closeBox](TfrmVisit *d) {
        // A sale and a visit still being typed when the dialog ends.
        QTest::mouseClick(d->Button7, Qt::LeftButton);
        d->DBGrid2->setFocus(Qt::TabFocusReason);
        Typing::keysHere(QStringLiteral("未存的货"));
        // Tab takes the text from the editor into the cell, while the row itself stays pending;
        // the Insert states checked below confirm that.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(cell(d->DBGrid2, 2, 0), QStringLiteral("未存的货"));
        QTest::mouseClick(d->SpeedButton1, Qt::LeftButton);
        QTest::mouseClick(d->Button1, Qt::LeftButton);
        // Row 2 is the new visit after the two stored ones, and column 1 the one after the date.
        // The click goes to the viewport because that is the widget in which a scroll area's cells
        // get the mouse.
        QTest::mouseClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, cellCentre(d->DBGrid1, 2, 1));
        Typing::keysHere(QStringLiteral("未存"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(cell(d->DBGrid1, 2, 1), QStringLiteral("未存"));
        // Now the unit, a sale and a visit all have unsaved input at once, so the ending has to
        // drop all three.
        retype(d->DBEdit1, QStringLiteral("乙改"));
        QCOMPARE(DataMod->Tab3->State(), DataSetState::Insert);
        QCOMPARE(DataMod->Tab4->State(), DataSetState::Insert);
        if (closeBox)
            d->close();
        else
            QTest::mouseClick(d->Button6, Qt::LeftButton);
        QVERIFY(!d->isVisible());
    });
    openUnitDetail(QStringLiteral("乙"));
    QVERIFY2(visit.ran(), visit.why());
    QCOMPARE(f.snapshot(), before);
    // The input is dropped without a question or an error being shown.
    QVERIFY(f.shell.messages.isEmpty());
}

void tst_Visit::refusedConfirmKeepsTheDialogOpen_data()
{
    QTest::addColumn<bool>("correctAndConfirm");
    QTest::newRow("corrected, then 确认") << true;
    QTest::newRow("then 取消") << false;
}

void tst_Visit::refusedConfirmKeepsTheDialogOpen()
{
    QFETCH(bool, correctAndConfirm);
    TestProgram f;
    ThreeUnits units(f.db());
    // Makes the database refuse an update of 单位信息 that sets the phone to 000, with the message
    // given last. It is installed before startData, so it is in force for the whole session.
    f.db().exec(SqlFile::refusal(QStringLiteral("拒收"), QStringLiteral("UPDATE"), QStringLiteral("单位信息"),
                                 QStringLiteral("NEW.电话 = '000'"), QStringLiteral("电话号码不对")));
    QVERIFY(f.startData());
    f.shell.messageAnswers << QMessageBox::Ok; // the refusal
    const auto before = f.snapshot();
    const auto visit = whenDialog<TfrmVisit>([&f, correctAndConfirm](TfrmVisit *d) {
        QTest::mouseClick(d->SpeedButton1, Qt::LeftButton);
        QTest::mouseClick(d->Button2, Qt::LeftButton); // a visit deleted in the transaction
        QTest::mouseClick(d->SpeedButton2, Qt::LeftButton);
        retype(d->DBEdit5, QStringLiteral("000"));
        QTest::mouseClick(d->Button5, Qt::LeftButton);
        QVERIFY(d->isVisible());
        QCOMPARE(f.shell.messages.size(), 1);
        QCOMPARE(f.shell.messages.first().icon, Shell::Icon::Stop);
        QVERIFY(f.shell.messages.first().text.contains(QStringLiteral("电话号码不对")));
        // The refused text stays in the field to be corrected, and it is not replaced by the
        // stored 028-1.
        QCOMPARE(d->DBEdit5->text(), QStringLiteral("000"));
        if (correctAndConfirm) {
            retype(d->DBEdit5, QStringLiteral("028-2"));
            QTest::mouseClick(d->Button5, Qt::LeftButton);
        } else {
            QTest::mouseClick(d->Button6, Qt::LeftButton);
        }
        QVERIFY(!d->isVisible());
    });
    openUnitDetail(QStringLiteral("乙"));
    QVERIFY2(visit.ran(), visit.why());
    // Still the one message from the refusal: the second 确认, or the 取消, went through without
    // another.
    QCOMPARE(f.shell.messages.size(), 1);
    if (!correctAndConfirm) {
        QCOMPARE(f.snapshot(), before);
        return;
    }
    // The transaction outlived the refusal. The visit deleted before it is saved together with the
    // corrected phone, so one of the two visits remains.
    QCOMPARE(f.db().value(QStringLiteral("SELECT 电话 FROM 单位信息 WHERE ID = %1").arg(units.unit)),
             QStringLiteral("028-2"));
    QCOMPARE(f.db().value(QStringLiteral("SELECT count(*) FROM 拜访记录 WHERE 单位ID = %1").arg(units.unit)),
             QStringLiteral("1"));
}

void tst_Visit::refusedCommitKeepsTheDialogOpen_data()
{
    QTest::addColumn<bool>("registerAndConfirm");
    QTest::newRow("product registered, 确认 again") << true;
    QTest::newRow("then 取消") << false;
}

// A rule checked only at commit refuses it: the dialog stays open with everything typed.
void tst_Visit::refusedCommitKeepsTheDialogOpen()
{
    // A server ends every transaction whose commit it refuses (the dialog then closes, as
    // after any ended transaction); a file keeps it open to be retried.
    ORVANE_FILE_ONLY;
    QFETCH(bool, registerAndConfirm);
    TestProgram f;
    ThreeUnits units(f.db());
    // Products must be registered; the check runs only when the transaction commits.
    f.db().exec(QStringLiteral("CREATE TABLE 产品目录 (名称 TEXT PRIMARY KEY)"));
    // Products of the sales already stored must be in the catalogue, or copying those sales into
    // the new table would break the rule.
    f.db().exec(QStringLiteral("INSERT INTO 产品目录 VALUES ('螺丝'), ('螺母')"));
    // SQLite cannot add a foreign key to an existing table, so the table is rebuilt: rename the
    // old one, create the new one, copy, then drop. The copy uses SELECT *, so the new table needs
    // the old column order.
    f.db().exec(QStringLiteral("ALTER TABLE 销售记录 RENAME TO 销售记录_旧"));
    f.db().exec(QStringLiteral("CREATE TABLE 销售记录 (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "单位ID INTEGER REFERENCES 单位信息(ID) ON DELETE CASCADE, "
                               "产品 TEXT REFERENCES 产品目录(名称) DEFERRABLE INITIALLY DEFERRED, 价格 TEXT, 备注 TEXT)"));
    f.db().exec(QStringLiteral("INSERT INTO 销售记录 SELECT * FROM 销售记录_旧"));
    f.db().exec(QStringLiteral("DROP TABLE 销售记录_旧"));
    QVERIFY(f.startData());
    f.shell.messageAnswers << QMessageBox::Ok; // the refused commit
    const auto before = f.snapshot();
    const auto visit = whenDialog<TfrmVisit>([&f, registerAndConfirm](TfrmVisit *d) {
        retype(d->DBEdit5, QStringLiteral("028-3"));
        // The callback for the inner dialog is set up before the double click that opens it, as
        // the outer one was before openUnitDetail.
        const auto saleRecord = whenDialog<TfrmUseDetail>([](TfrmUseDetail *r) {
            retype(r->DBEdit1, QStringLiteral("未登记的货"));
            QTest::mouseClick(r->Button1, Qt::LeftButton);
        });
        QTest::mouseClick(d->Button7, Qt::LeftButton);
        // Row 2 is the sale just added, below the two stored ones. Its product is entered through
        // the record dialog.
        QTest::mouseDClick(d->DBGrid2->viewport(), Qt::LeftButton, {}, cellCentre(d->DBGrid2, 2, 0));
        QVERIFY2(saleRecord.ran(), saleRecord.why());
        QCOMPARE(cell(d->DBGrid2, 2, 0), QStringLiteral("未登记的货"));
        // The foreign key is deferred, so writing the sale itself raises nothing; the unknown
        // product is found at the commit.
        QTest::mouseClick(d->Button5, Qt::LeftButton);
        QVERIFY(d->isVisible());
        QCOMPARE(f.shell.messages.size(), 1);
        QCOMPARE(f.shell.messages.first().icon, Shell::Icon::Stop);
        QVERIFY2(f.shell.messages.first().text.startsWith(QStringLiteral("保存更改失败：数据不符合数据库的约束条件。")),
                 qPrintable(f.shell.messages.first().text));
        // The program's own sentence comes first, and the database's wording, which names the kind
        // of constraint, must be kept in the text after it.
        QVERIFY2(f.shell.messages.first().text.contains(QStringLiteral("FOREIGN KEY")),
                 qPrintable(f.shell.messages.first().text));
        QCOMPARE(d->DBEdit5->text(), QStringLiteral("028-3"));
        QCOMPARE(cell(d->DBGrid2, 2, 0), QStringLiteral("未登记的货"));
        // The failed commit left the transaction open with its changes, which is what makes a
        // second 确认 or a full 取消 possible.
        QVERIFY(DataMod->ADOCn->InTransaction());
        if (registerAndConfirm) {
            // Done on the program's own connection, so the product becomes part of the open
            // transaction and the next commit finds it. A second connection could not write while
            // this transaction holds the file's write lock.
            DataMod->ADOCn->exec("INSERT INTO 产品目录 VALUES ('未登记的货')");
            QTest::mouseClick(d->Button5, Qt::LeftButton);
        } else {
            QTest::mouseClick(d->Button6, Qt::LeftButton);
        }
        QVERIFY(!d->isVisible());
    });
    QVERIFY(openUnitDetail(QStringLiteral("乙")));
    QVERIFY2(visit.ran(), visit.why());
    QCOMPARE(f.shell.messages.size(), 1);
    if (registerAndConfirm) {
        QCOMPARE(f.db().value(QStringLiteral("SELECT 电话 FROM 单位信息 WHERE ID = %1").arg(units.unit)),
                 QStringLiteral("028-3"));
        QCOMPARE(f.db().value(QStringLiteral("SELECT count(*) FROM 销售记录 WHERE 产品 = '未登记的货'")),
                 QStringLiteral("1"));
    } else {
        // 取消 after a refused commit takes back the phone and the new sale, both of which had been
        // written within the transaction.
        QCOMPARE(f.snapshot(), before);
    }
    QVERIFY(!f.dm->ADOCn->InTransaction());
    for (Dataset *d : {f.dm->Tab2, f.dm->Tab3, f.dm->Tab4})
        QVERIFY(!d->Active());
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TfrmVisit *>(w));
}

void tst_Visit::visitSummaryThroughTheRecordDialog_data()
{
    addConfirmOrCancelRows();
}

void tst_Visit::visitSummaryThroughTheRecordDialog()
{
    QFETCH(bool, confirm);
    TestProgram f;
    ThreeUnits units(f.db());
    QVERIFY(f.startData());
    const auto visit = whenDialog<TfrmVisit>([confirm](TfrmVisit *d) {
        QTest::mouseClick(d->SpeedButton1, Qt::LeftButton);
        bool shown = false;
        const auto visitRecord = whenDialog<TfrmVisitDetail>([&shown](TfrmVisitDetail *r) {
            // Double-clicking row 1 must open the second visit, so its date and summary are
            // checked before anything is typed.
            QCOMPARE(r->DBEdit1->text(), QStringLiteral("2024-02-07"));
            QCOMPARE(r->DBMemo1->toPlainText(), QStringLiteral("回访"));
            r->DBMemo1->setFocus();
            // With everything selected, the typing replaces the old summary instead of adding to
            // it.
            r->DBMemo1->selectAll();
            Typing::keys(r->DBMemo1, QStringLiteral("回访，已报价"));
            shown = true;
            QTest::mouseClick(r->Button1, Qt::LeftButton);
        });
        QTest::mouseDClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, cellCentre(d->DBGrid1, 1, 2));
        QVERIFY2(visitRecord.ran(), visitRecord.why());
        QVERIFY(shown);
        // The new summary is in the grid as soon as the record dialog closes, but it is still part
        // of the outer dialog's transaction.
        QCOMPARE(cell(d->DBGrid1, 1, 2), QStringLiteral("回访，已报价"));
        QTest::mouseClick(confirm ? d->Button5 : d->Button6, Qt::LeftButton);
    });
    openUnitDetail(QStringLiteral("乙"));
    QVERIFY2(visit.ran(), visit.why());
    // Accepting the record dialog does not save by itself: after 取消 in the unit dialog the stored
    // summary is 回访 again. The date picks out one visit, since no other one added here has it.
    QCOMPARE(f.db().value(QStringLiteral("SELECT 拜访小结 FROM 拜访记录 WHERE 日期 = '2024-02-07'")),
             confirm ? QStringLiteral("回访，已报价") : QStringLiteral("回访"));
}

// Supplies main() with an application object and runs the slots above. The moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Visit)
#include "tst_visit.moc"
