// The data grid over real datasets: the model reads the dataset in place and passes
// QAbstractItemModelTester through appends, posts, deletes and master moves; in-place
// editing, the row indicator, Tab and arrow keys, Ctrl+Delete, dropping an untouched new
// row, pick lists, the input-method switch, and the read-only list mode.
#include "common/TestProgram.h"
#include "common/ScriptedShell.h"
#include "common/TestProgram.h"
#include "data/Datamodule.h"
#include "common/Typing.h"
#include "platform/db/DataError.h"
#include "platform/widgets/DBGrid.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

using namespace Typing;

// Enter in a cell editor: the item view stores and closes it from the event loop.
void pressReturn(QWidget *editor)
{
    QTest::keyClick(editor, Qt::Key_Return);
    // Callers check the stored value and the closed editor straight after this returns, so the
    // queued work has to be done by then.
    QCoreApplication::processEvents();
}

// The cell editor that has the focus inside the grid, if any.
QWidget *cellEditor(DBGrid *grid)
{
    // This goes by keyboard focus, so an open editor without focus counts as none. For a compound
    // editor such as a combo box the result may be its inner line edit, which the pick-list test
    // allows for by looking at the parent too.
    QWidget *f = QApplication::focusWidget();
    return f && f != grid && grid->isAncestorOf(f) ? f : nullptr;
}

const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;

} // namespace

// QtTest runs init() before and cleanup() after every test function and data row, so no test sees
// the records of another. A test fills the file and shows the grids by calling open() itself,
// because the number of sales differs; noDetailRowWithoutMaster() builds its own grid since it
// needs a file without units.
class tst_DbGrid : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void modelFollowsTheDatasetUnderTheTester();
    void thousandsOfRows();
    void columnsTitlesAlignmentsAndWidths();
    void typingInACellEditsTheCurrentRow();
    void tabGoesFromCellToCell();
    // QtTest pairs a slot ending in _data with the test of the same name and runs that test once
    // per row, so the two names must be changed together.
    void arrowKeysAtTheEnd_data();
    void arrowKeysAtTheEnd();
    void typingIntoAnEmptyGridStartsARow();
    void ctrlDeleteAsksFirst_data();
    void ctrlDeleteAsksFirst();
    void untouchedNewRowDroppedOnFocusLoss_data();
    void untouchedNewRowDroppedOnFocusLoss();
    void pickListOffersRatingsAndKeepsFreeText();
    void typingOverACellReplacesItsValue_data();
    void typingOverACellReplacesItsValue();
    void imeOffColumnEditor();
    void clickingARowMovesTheDataset();
    void clickOnTheSelectedCell();
    void enterSignalComesFromOtherControls();
    void readOnlyListMode();
    void indicatorIsDrawnOnTheCurrentRow();
    void highlightIsTheCurrentRow_data();
    void highlightIsTheCurrentRow();
    void separatorDoubleClickOnlySizes();
    void ctrlTabLeavesTheGrid();
    void noDetailRowWithoutMaster();

private:
    // Declared before m_window, so the window with its grids is destroyed first even where
    // cleanup() has not reset them.
    std::unique_ptr<TestProgram> m_p;
    TDataMod *m_dm = nullptr; // m_p->dm, once started
    std::unique_ptr<QWidget> m_window;
    // The two grids and the line edit belong to m_window through their Qt parent; the pointers are
    // valid from open() until cleanup() resets the window.
    DBGrid *m_sales = nullptr;
    DBGrid *m_visits = nullptr;
    QLineEdit *m_other = nullptr;
    // Row IDs handed out by the file in open(): m_unit gets the sales and the visit, m_noSales
    // stays without either. Tests compare them with the link column to see which unit a new sale
    // went to.
    qint64 m_unit = 0;
    qint64 m_noSales = 0;

    // Returns false when the data does not start or the window does not become active. The caller
    // has to wrap it in QVERIFY, because a failed check inside a helper could not end the test.
    [[nodiscard]] bool open(int sales = 3);
    void clickCell(DBGrid *grid, int row, int column, Qt::KeyboardModifiers mods = Qt::NoModifier);
    bool consistent(DBGrid *grid) const;
    QStringList productsInFile();
};

void tst_DbGrid::init()
{
    // The data is not started here: open() first has to put its rows into the file.
    m_p = std::make_unique<TestProgram>();
    m_dm = nullptr;
}

void tst_DbGrid::cleanup()
{
    // The grids read from datasets owned by the program, so the window goes first, then the
    // borrowed pointer, then the program itself.
    m_window.reset();
    m_dm = nullptr;
    m_p.reset();
    // This has to come after both resets, or the test's own window would still exist when the
    // check looks for leftovers.
    QVERIFY2(noTopLevelLeft(), leftOver());
}

bool tst_DbGrid::open(int sales)
{
    {
        SqlFile &db = m_p->db();
        m_unit = db.addUnit(S("甲公司"));
        m_noSales = db.addUnit(S("乙公司"));
        // With the default of 3 this gives 产品1 at 100, 产品2 at 200 and 产品3 at 300, with 备注1 to 备注3.
        // With 0 the first unit has no sales either.
        for (int i = 0; i < sales; ++i)
            db.addSale(m_unit, S("产品%1").arg(i + 1), QString::number(100 * (i + 1)), S("备注%1").arg(i + 1));
        db.addVisit(m_unit, S("2024-01-02"), S("好"), S("谈得好"));
    }
    if (!m_p->startData())
        return false;
    // The data module is taken from the program after startData() has succeeded; m_dm does not own
    // it.
    m_dm = m_p->dm.get();
    // Tab2 holds the units and is the master. Tab3 has the visits and Tab4 the sales of the
    // current unit, so moving Tab2 changes what the sales grid shows.
    m_dm->Tab2->Open();
    m_dm->Tab3->Open();
    m_dm->Tab4->Open();

    m_window = std::make_unique<QWidget>();
    m_window->resize(700, 500);
    auto *lay = new QVBoxLayout(m_window.get());
    m_sales = new DBGrid(m_window.get());
    m_sales->setObjectName(S("DBGrid1"));
    m_sales->SetDataSource(m_dm->Ds4);
    m_sales->AddColumn(S("产品"), S("产品"), 115, centred);
    // The fourth argument aligns the title and the fifth the values. A horizontal flag is enough
    // for the values: the model reports AlignRight as right and vertically centred.
    m_sales->AddColumn(S("价格"), S("价格(元)"), 97, centred, Qt::AlignRight)->SetImeOff(true);
    m_sales->AddColumn(S("备注"), S("备注"), 223, centred);
    m_visits = new DBGrid(m_window.get());
    m_visits->SetDataSource(m_dm->Ds3);
    // No width is given, so this column gets DefaultColumnWidth().
    m_visits->AddColumn(S("日期"), S("日期"));
    // The two empty alignments keep the defaults and are there to reach the last argument, the
    // pick list.
    m_visits->AddColumn(S("评定"), S("评定"), 48, Qt::Alignment(), Qt::Alignment(),
                        {S("很好"), S("好"), S("一般"), S("差")});
    m_visits->AddColumn(S("拜访小结"), S("拜访小结"), 343);
    m_other = new QLineEdit(m_window.get());
    lay->addWidget(m_sales);
    lay->addWidget(m_visits);
    lay->addWidget(m_other);
    m_window->show();
    m_window->activateWindow();
    // Without an active window the widgets do not get the keyboard focus, and cellEditor() and the
    // hasFocus() checks depend on it.
    return QTest::qWaitForWindowActive(m_window.get());
}

void tst_DbGrid::clickCell(DBGrid *grid, int row, int column, Qt::KeyboardModifiers mods)
{
    // visualRect() is in viewport coordinates, and item views take their mouse events on the
    // viewport, so the click goes there. The cell must be scrolled into view, or the point lies
    // outside the visible area.
    const QRect r = grid->visualRect(grid->GridModel()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, r.center());
}

bool tst_DbGrid::consistent(DBGrid *grid) const
{
    // Compares the grid with its dataset in three steps: the number of rows, the text of each
    // cell, then the current row with its indicator. A row still being inserted counts on both
    // sides.
    DBGridModel *m = grid->GridModel();
    Dataset *ds = grid->DataSet();
    // Checked first, so that the loop below does not ask the dataset for a row it lacks.
    if (m->rowCount() != ds->RecordCount())
        return false;
    for (int r = 0; r < m->rowCount(); ++r) {
        for (int c = 0; c < m->columnCount(); ++c) {
            // A grid column is not a dataset field number; fieldIndex() translates, as the grid
            // shows chosen fields in its own order.
            if (m->index(r, c).data().toString() != ds->DisplayValue(r, m->fieldIndex(c)))
                return false;
        }
    }
    // RecNo() is -1 when there is no current row, as in an empty dataset. The cursor and indicator
    // checks then have nothing to compare and the result is true.
    const int cur = ds->RecNo();
    if (cur >= 0 && grid->currentIndex().row() != cur)
        return false;
    return cur < 0 || m->headerData(cur, Qt::Vertical, DBGridModel::IndicatorRole).toInt() != DBGridModel::NoIndicator;
}

QStringList tst_DbGrid::productsInFile()
{
    // Reads the database rather than the dataset, so an edit or a new row that has not been posted
    // does not appear here. Sorting by ID keeps the order in which the rows were added.
    SqlFile &db = m_p->db();
    QStringList out;
    for (const QStringList &r : db.rows(S("SELECT 产品 FROM 销售记录 ORDER BY ID")))
        out.append(r.value(0));
    return out;
}

void tst_DbGrid::modelFollowsTheDatasetUnderTheTester()
{
    QVERIFY(open());
    // The tester listens to the model's signals for as long as it is in scope and turns a broken
    // model rule into a test failure. It must therefore exist before the first change.
    QAbstractItemModelTester tester(m_sales->GridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    Dataset *t4 = m_dm->Tab4;
    QCOMPARE(m_sales->GridModel()->rowCount(), 3);
    QVERIFY(consistent(m_sales));

    t4->MoveTo(1);
    QVERIFY(consistent(m_sales));
    t4->Append();
    QCOMPARE(m_sales->GridModel()->rowCount(), 4);
    QVERIFY(consistent(m_sales));
    t4->FieldByName(S("产品")).SetAsString(S("新产品"));
    // The new row was added at the end, index 3, although row 1 was current. Its value shows
    // before the post.
    QCOMPARE(m_sales->GridModel()->index(3, 0).data().toString(), S("新产品"));
    t4->Post();
    QVERIFY(consistent(m_sales));
    t4->Append();
    t4->Cancel(); // untouched: dropped again
    QCOMPARE(m_sales->GridModel()->rowCount(), 4);
    QVERIFY(consistent(m_sales));
    t4->MoveTo(1);
    t4->Delete(); // a row in the middle
    QCOMPARE(m_sales->GridModel()->rowCount(), 3);
    QVERIFY(consistent(m_sales));
    // The rows were 产品1, 产品2, 产品3 and 新产品; with index 1 gone, 产品3 moves up into its place.
    QCOMPARE(m_sales->GridModel()->index(1, 0).data().toString(), S("产品3"));
    t4->First();
    t4->Delete(); // the first row
    QVERIFY(consistent(m_sales));

    m_dm->Tab2->Next(); // the master moves: the unit without sales
    QCOMPARE(m_sales->GridModel()->rowCount(), 0);
    QVERIFY(consistent(m_sales));
    t4->Append();
    t4->FieldByName(S("产品")).SetAsString(S("乙的产品"));
    m_dm->Tab2->First(); // settles the detail's new row, then follows the master
    QVERIFY(consistent(m_sales));
    // Two of this unit's four rows were deleted above, leaving 产品3 and 新产品. The row typed under
    // the other unit must not show up here.
    QCOMPARE(m_sales->GridModel()->rowCount(), 2);
    t4->Refresh();
    QVERIFY(consistent(m_sales));
    // A row comes and goes while the controls are disabled, so the grid has to agree with the
    // dataset again once they are enabled.
    t4->DisableControls();
    t4->Append();
    t4->Cancel();
    t4->EnableControls();
    QVERIFY(consistent(m_sales));
    // A closed dataset shows as an empty grid, and reopening it must bring the rows back.
    t4->Close();
    QCOMPARE(m_sales->GridModel()->rowCount(), 0);
    t4->Open();
    QVERIFY(consistent(m_sales));

    SqlFile &db = m_p->db();
    // The row was settled by moving the master, so this proves it was linked to the unit it was
    // typed under and not to the one moved to.
    QCOMPARE(db.value(QStringLiteral("SELECT 单位ID FROM 销售记录 WHERE 产品='乙的产品'")), QString::number(m_noSales));
}

void tst_DbGrid::thousandsOfRows()
{
    QVERIFY(open(5000));
    QAbstractItemModelTester tester(m_sales->GridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(m_sales->GridModel()->rowCount(), 5000);
    m_sales->setFocus();
    // Ctrl+End has to move the dataset as well as the cell cursor: row 4999, counted from 0, is
    // the 5000th sale.
    QTest::keyClick(m_sales, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(m_dm->Tab4->RecNo(), 4999);
    QCOMPARE(m_sales->GridModel()->index(4999, 0).data().toString(), S("产品5000"));
    QTest::keyClick(m_sales, Qt::Key_Down); // on the last row: a new row
    QCOMPARE(m_sales->GridModel()->rowCount(), 5001);
    QCOMPARE(m_dm->Tab4->State(), DataSetState::Insert);
    QVERIFY(consistent(m_sales));
}

void tst_DbGrid::columnsTitlesAlignmentsAndWidths()
{
    QVERIFY(open());
    DBGridModel *m = m_sales->GridModel();
    QCOMPARE(m_sales->ColumnCount(), 3);
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), S("价格(元)"));
    QCOMPARE(m->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(), centred);
    QCOMPARE(m->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(m->index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignLeft | Qt::AlignVCenter);
    // This column was added without alignments, so its title falls back to left and vertically
    // centred.
    QCOMPARE(m_visits->GridModel()->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(m_sales->ColumnWidth(0), 115);
    QCOMPARE(m_sales->ColumnWidth(1), 97);
    QCOMPARE(m_sales->ColumnWidth(2), 223);
    QCOMPARE(m_visits->ColumnWidth(0), m_visits->DefaultColumnWidth());
    QCOMPARE(m_visits->ColumnWidth(1), 48);
    QCOMPARE(m_sales->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    QVERIFY(m_sales->showGrid());
    QVERIFY(m_sales->verticalHeader()->isVisible());
    QVERIFY(m_sales->horizontalHeader()->isVisible());

    // Widths set by the program or by dragging survive the rows being read anew.
    m_sales->SetColumnWidth(2, 150);
    // resizeSection() stands for dragging the separator: it changes the header directly, past
    // SetColumnWidth().
    m_sales->horizontalHeader()->resizeSection(0, 80);
    // The rows are read anew in two ways, by a move of the master and by closing and reopening the
    // detail. Neither may set the columns back to 115 and 223.
    m_dm->Tab2->Next();
    m_dm->Tab4->Close();
    m_dm->Tab4->Open();
    QCOMPARE(m_sales->ColumnWidth(0), 80);
    QCOMPARE(m_sales->ColumnWidth(2), 150);
}

void tst_DbGrid::typingInACellEditsTheCurrentRow()
{
    QVERIFY(open());
    DBGridModel *m = m_sales->GridModel();
    m_sales->setFocus();
    clickCell(m_sales, 1, 2);
    QCOMPARE(m_dm->Tab4->RecNo(), 1);
    QCOMPARE(m->headerData(1, Qt::Vertical, DBGridModel::IndicatorRole).toInt(), int(DBGridModel::CurrentRow));
    QCOMPARE(m->headerData(0, Qt::Vertical, DBGridModel::IndicatorRole).toInt(), int(DBGridModel::NoIndicator));

    keysHere(S("新备注"));
    QWidget *editor = cellEditor(m_sales);
    QVERIFY(editor);
    // The first key typed opens the editor and puts the dataset into Edit, while the field keeps
    // its old value until the editor is stored.
    QCOMPARE(m_dm->Tab4->State(), DataSetState::Edit);
    QCOMPARE(m->headerData(1, Qt::Vertical, DBGridModel::IndicatorRole).toInt(), int(DBGridModel::EditingRow));
    QCOMPARE(m_dm->Tab4->FieldByName(S("备注")).AsString(), S("备注2")); // still in the editor
    pressReturn(editor);
    QVERIFY(!cellEditor(m_sales));
    QCOMPARE(m_dm->Tab4->FieldByName(S("备注")).AsString(), S("新备注"));
    QCOMPARE(m->index(1, 2).data().toString(), S("新备注"));

    // Moving to another row posts it.
    QTest::keyClick(m_sales, Qt::Key_Up);
    QCOMPARE(m_dm->Tab4->RecNo(), 0);
    SqlFile &db = m_p->db();
    // Return stored the text in the field; the write to the file came with the move to row 0.
    QCOMPARE(db.value(S("SELECT 备注 FROM 销售记录 WHERE 产品='产品2'")), S("新备注"));

    // Opening and leaving an editor without typing changes nothing.
    QTest::keyClick(m_sales, Qt::Key_F2);
    QVERIFY(cellEditor(m_sales));
    pressReturn(cellEditor(m_sales));
    // Browse shows that closing the unchanged editor did not start an edit, so there is nothing to
    // post later.
    QCOMPARE(m_dm->Tab4->State(), DataSetState::Browse);
}

void tst_DbGrid::tabGoesFromCellToCell()
{
    QVERIFY(open(2));
    Dataset *t4 = m_dm->Tab4;
    m_sales->setFocus();
    QCOMPARE(m_sales->currentIndex(), m_sales->GridModel()->index(0, 0));
    QTest::keyClick(m_sales, Qt::Key_Tab);
    QCOMPARE(m_sales->currentIndex().column(), 1);
    QVERIFY(m_sales->hasFocus()); // Tab stays inside the grid
    QTest::keyClick(m_sales, Qt::Key_Tab);
    QTest::keyClick(m_sales, Qt::Key_Tab); // from the last cell on to the next row
    QCOMPARE(m_sales->currentIndex(), m_sales->GridModel()->index(1, 0));
    QCOMPARE(t4->RecNo(), 1);
    QTest::keyClick(m_sales, Qt::Key_Backtab);
    // Going back from the first cell of row 1 lands on the last column of row 0, the reverse of
    // the step before.
    QCOMPARE(m_sales->currentIndex(), m_sales->GridModel()->index(0, 2));
    QCOMPARE(t4->RecNo(), 0);

    // Typing, then Tab: the value is stored and the next cell's editor opens.
    QTest::keyClick(m_sales, Qt::Key_Tab);
    keysHere(S("改名"));
    // The Tab before the typing went from (0, 2) to (1, 0), so the text replaces 产品2. This one
    // arrives while the editor is open and has to store the value before it moves on.
    QTest::keyClick(cellEditor(m_sales), Qt::Key_Tab);
    QCOMPARE(t4->FieldByName(S("产品")).AsString(), S("改名"));
    QCOMPARE(m_sales->currentIndex(), m_sales->GridModel()->index(1, 1));
    QVERIFY(cellEditor(m_sales));
    QTest::keyClick(cellEditor(m_sales), Qt::Key_Tab);
    QTest::keyClick(cellEditor(m_sales), Qt::Key_Tab); // off the last cell of the last row: a new row
    QCOMPARE(t4->RecordCount(), 3);
    QCOMPARE(t4->State(), DataSetState::Insert);
    QCOMPARE(m_sales->currentIndex(), m_sales->GridModel()->index(2, 0));
    QCOMPARE(productsInFile(), (QStringList{S("产品1"), S("改名")})); // appending posted the edit

    // On the untouched new row Tab wraps to its first cell instead of adding another.
    QWidget *ed = cellEditor(m_sales);
    QVERIFY(ed);
    // With three columns, three Tabs go through cells 1 and 2 and return to cell 0. The editor is
    // looked up on every pass, because each Tab closes one and opens another.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(cellEditor(m_sales), Qt::Key_Tab);
    QCOMPARE(t4->RecordCount(), 3);
    QCOMPARE(m_sales->currentIndex(), m_sales->GridModel()->index(2, 0));
}

void tst_DbGrid::arrowKeysAtTheEnd_data()
{
    QTest::addColumn<int>("sales");
    QTest::addColumn<QString>("keys"); // D down, U up, E end (last row)
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<bool>("inserting");

    QTest::newRow("down inside") << 3 << S("D") << 3 << 1 << false;
    // E goes to row 2, the last of three, and D adds a row at index 3, which makes four rows. In
    // the next case a second D must not add a fifth, since the new row is still untouched.
    QTest::newRow("down on the last row appends") << 3 << S("ED") << 4 << 3 << true;
    QTest::newRow("down again on the new row") << 3 << S("EDD") << 4 << 3 << true;
    QTest::newRow("up from the new row drops it") << 3 << S("EDU") << 3 << 2 << false;
    QTest::newRow("down on an empty grid") << 0 << S("D") << 1 << 0 << true;
    // D starts a row in the empty grid and U drops it; no row is left to move to, so RecNo() is
    // -1.
    QTest::newRow("up from the only new row") << 0 << S("DU") << 0 << -1 << false;
}

void tst_DbGrid::arrowKeysAtTheEnd()
{
    QFETCH(int, sales);
    QFETCH(QString, keys);
    QFETCH(int, rows);
    QFETCH(int, recNo);
    QFETCH(bool, inserting);
    QVERIFY(open(sales));
    // Created after open(), so it watches the model while rows are appended and dropped by the
    // keys.
    QAbstractItemModelTester tester(m_sales->GridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_sales->setFocus();
    for (const QChar k : keys) {
        if (k == QLatin1Char('D'))
            QTest::keyClick(m_sales, Qt::Key_Down);
        else if (k == QLatin1Char('U'))
            QTest::keyClick(m_sales, Qt::Key_Up);
        else
            QTest::keyClick(m_sales, Qt::Key_End, Qt::ControlModifier);
    }
    QCOMPARE(m_dm->Tab4->RecordCount(), rows);
    QCOMPARE(m_dm->Tab4->RecNo(), recNo);
    QCOMPARE(m_dm->Tab4->State() == DataSetState::Insert, inserting);
    QVERIFY(consistent(m_sales));
    QCOMPARE(productsInFile().size(), sales); // nothing untouched was written
}

void tst_DbGrid::typingIntoAnEmptyGridStartsARow()
{
    QVERIFY(open(0));
    // open(0) leaves both units without sales. Moving to the second one makes the link check below
    // meaningful, as the row must carry that unit's ID and not the first one's.
    m_dm->Tab2->Next(); // the unit without sales shows an empty grid
    m_sales->setFocus();
    keysHere(S("扫描仪"));
    QCOMPARE(m_dm->Tab4->State(), DataSetState::Insert);
    QVERIFY(cellEditor(m_sales));
    pressReturn(cellEditor(m_sales));
    // Return stores the text in the field; the row reaches the file with this post.
    m_dm->Tab4->Post();
    SqlFile &db = m_p->db();
    QCOMPARE(db.rows(S("SELECT 单位ID, 产品 FROM 销售记录")), (QList<QStringList>{{QString::number(m_noSales), S("扫描仪")}}));
}

void tst_DbGrid::ctrlDeleteAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("inEditor");
    // The products expected in the file afterwards. The text typed in the editor must not be among
    // them, whatever the answer.
    QTest::addColumn<QStringList>("left");
    const QStringList deleted{S("产品1"), S("产品3")};
    const QStringList all{S("产品1"), S("产品2"), S("产品3")};
    QTest::newRow("OK") << int(QMessageBox::Ok) << false << deleted;
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << all;
    QTest::newRow("OK, typing in the cell") << int(QMessageBox::Ok) << true << deleted;
    QTest::newRow("Cancel, typing in the cell") << int(QMessageBox::Cancel) << true << all;
}

void tst_DbGrid::ctrlDeleteAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, inEditor);
    QFETCH(QStringList, left);
    QVERIFY(open());
    QAbstractItemModelTester tester(m_sales->GridModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_sales->setFocus();
    clickCell(m_sales, 1, 0);
    // The answer has to be waiting before the key is pressed, since the question comes up while
    // the key is being handled.
    m_p->shell.messageAnswers.enqueue(QMessageBox::StandardButton(answer));
    if (inEditor) {
        // The key reaches the cell's editor first; it is the grid's all the same.
        keysHere(S("改"));
        QVERIFY(cellEditor(m_sales));
        QTest::keyClick(cellEditor(m_sales), Qt::Key_Delete, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(!cellEditor(m_sales));
        m_sales->setFocus();
    } else {
        QTest::keyClick(m_sales, Qt::Key_Delete, Qt::ControlModifier);
    }
    QCOMPARE(m_p->shell.messages.size(), 1);
    QCOMPARE(m_p->shell.messages.at(0).text, S("删除记录吗？"));
    QCOMPARE(m_p->shell.messages.at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(productsInFile(), left);
    QVERIFY(consistent(m_sales));
    // Row 1 is current after either answer: Cancel leaves 产品2 there, and after OK 产品3 has moved up
    // into it.
    QCOMPARE(m_dm->Tab4->RecNo(), 1);

    // Delete without Ctrl deletes nothing.
    QTest::keyClick(m_sales, Qt::Key_Delete);
    QCOMPARE(m_p->shell.messages.size(), 1);
    QCOMPARE(productsInFile(), left);
}

void tst_DbGrid::untouchedNewRowDroppedOnFocusLoss_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("toOtherWindow");
    QTest::addColumn<int>("rows");
    QTest::newRow("untouched, to another control") << false << false << 3;
    QTest::newRow("typed, to another control") << true << false << 4;
    // Activating another window does not count as leaving the grid, so the untouched row survives:
    // 4 rows instead of the 3 left when another control takes the focus.
    QTest::newRow("untouched, to another window") << false << true << 4;
}

void tst_DbGrid::untouchedNewRowDroppedOnFocusLoss()
{
    QFETCH(bool, typed);
    QFETCH(bool, toOtherWindow);
    QFETCH(int, rows);
    QVERIFY(open());
    m_sales->setFocus();
    QTest::keyClick(m_sales, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(m_sales, Qt::Key_Down);
    QCOMPARE(m_dm->Tab4->RecordCount(), 4);
    if (typed) {
        keysHere(S("x"));
        QVERIFY(cellEditor(m_sales));
    }
    // Declared outside the branch so that it stays open during the checks below; it is gone before
    // cleanup() looks for leftover windows.
    QWidget otherWindow;
    if (toOtherWindow) {
        otherWindow.show();
        otherWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&otherWindow));
    } else {
        m_other->setFocus();
    }
    // No events are processed after setFocus(), so for a move to another control the row has to be
    // dropped while the focus changes.
    QCOMPARE(m_dm->Tab4->RecordCount(), rows);
    QCOMPARE(m_sales->GridModel()->rowCount(), rows);
    if (typed) // the editor stored on leaving
        QCOMPARE(m_sales->GridModel()->index(3, m_sales->currentIndex().column()).data().toString(), S("x"));
}

void tst_DbGrid::pickListOffersRatingsAndKeepsFreeText()
{
    QVERIFY(open());
    Dataset *t3 = m_dm->Tab3;
    m_visits->setFocus();
    m_visits->setCurrentIndex(m_visits->GridModel()->index(0, 1));
    QTest::keyClick(m_visits, Qt::Key_F2);
    // In an editable combo box the inner line edit usually has the focus, and its parent is the
    // combo. If the combo itself has it, the second attempt finds it.
    auto *combo = qobject_cast<QComboBox *>(cellEditor(m_visits) ? cellEditor(m_visits)->parentWidget() : nullptr);
    if (!combo)
        combo = qobject_cast<QComboBox *>(cellEditor(m_visits));
    QVERIFY(combo);
    QVERIFY(combo->isEditable());
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    QCOMPARE(items, (QStringList{S("很好"), S("好"), S("一般"), S("差")}));
    QCOMPARE(combo->currentText(), S("好"));
    QCOMPARE(t3->State(), DataSetState::Browse); // opening the editor is no change

    // Picking an item with the keyboard.
    QTest::keyClick(combo, Qt::Key_Down);
    // The list stands at 好, its second item, so one step down gives 一般.
    QCOMPARE(combo->currentText(), S("一般"));
    pressReturn(QApplication::focusWidget());
    QCOMPARE(t3->FieldByName(S("评定")).AsString(), S("一般"));

    // Free text.
    QTest::keyClick(m_visits, Qt::Key_F2);
    QWidget *ed = cellEditor(m_visits);
    QVERIFY(ed);
    // F2 opens the editor with the stored text. Selecting it first makes the typed words replace
    // 一般 instead of joining it.
    QTest::keyClick(ed, Qt::Key_A, Qt::ControlModifier);
    keysHere(S("尚可"));
    pressReturn(ed);
    QCOMPARE(t3->FieldByName(S("评定")).AsString(), S("尚可"));
    // Return leaves the value in the field of a row being edited; the post writes it to the file.
    t3->Post();
    SqlFile &db = m_p->db();
    QCOMPARE(db.value(S("SELECT 评定 FROM 拜访记录")), S("尚可"));
}

void tst_DbGrid::typingOverACellReplacesItsValue_data()
{
    QTest::addColumn<bool>("visits");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("field");
    QTest::newRow("text cell") << false << 0 << S("产品");
    QTest::newRow("pick-list cell") << true << 1 << S("评定");
}

// A key typed on a cell that is not being edited starts over, as in every cell of the grid.
void tst_DbGrid::typingOverACellReplacesItsValue()
{
    QFETCH(bool, visits);
    QFETCH(int, column);
    QFETCH(QString, field);
    QVERIFY(open());
    DBGrid *grid = visits ? m_visits : m_sales;
    grid->setFocus();
    grid->setCurrentIndex(grid->GridModel()->index(0, column));
    // The first key both opens the editor and is its first character. The result has to be ok尚可:
    // the old value must be gone and the o must not be lost, in a plain cell and in a combo box
    // alike.
    keysHere(S("ok尚可"));
    QVERIFY(cellEditor(grid));
    pressReturn(QApplication::focusWidget());
    QCOMPARE(grid->DataSet()->FieldByName(field).AsString(), S("ok尚可"));
}

void tst_DbGrid::imeOffColumnEditor()
{
    QVERIFY(open());
    m_sales->setFocus();
    m_sales->setCurrentIndex(m_sales->GridModel()->index(0, 1));
    QTest::keyClick(m_sales, Qt::Key_F2);
    QWidget *price = cellEditor(m_sales);
    QVERIFY(price);
    QVERIFY(!price->testAttribute(Qt::WA_InputMethodEnabled));
    // The attribute alone does not show what an input method would be told, so the editor is also
    // sent the query itself.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(price, &query);
    QVERIFY(!query.value(Qt::ImEnabled).toBool()); // what the platform's input method asks
    // The price was 100. The check for 88 below also shows that typing after F2 replaces the old
    // value.
    QTest::keyClicks(price, QStringLiteral("88"));
    QTest::keyClick(price, Qt::Key_Tab);
    QWidget *remark = cellEditor(m_sales);
    // Tab opened the remark cell, which needs an editor of its own: the switch belongs to the
    // price column and must not carry over.
    QVERIFY(remark && remark != price);
    QVERIFY(remark->testAttribute(Qt::WA_InputMethodEnabled));
    QCOMPARE(m_dm->Tab4->FieldByName(S("价格")).AsString(), S("88"));
}

void tst_DbGrid::clickingARowMovesTheDataset()
{
    QVERIFY(open());
    m_sales->setFocus();
    clickCell(m_sales, 0, 0);
    keysHere(S("改"));
    pressReturn(cellEditor(m_sales));
    clickCell(m_sales, 2, 1);
    QCOMPARE(m_dm->Tab4->RecNo(), 2);
    // The click on row 2 posted the edit of row 0 before moving, so no edit is left open and the
    // file has the new name.
    QCOMPARE(m_dm->Tab4->State(), DataSetState::Browse);
    QCOMPARE(productsInFile(), (QStringList{S("改"), S("产品2"), S("产品3")}));
    QVERIFY(consistent(m_sales));
}

// A click on the selected cell opens its editor once the double-click time has passed (the
// timer is fired by hand); keys typed before that are not lost; a double-click opens none.
void tst_DbGrid::clickOnTheSelectedCell()
{
    QVERIFY(open());
    m_sales->setFocus();
    clickCell(m_sales, 1, 0);
    // Takes the first QTimer found under the grid. Another timer added to the grid or its children
    // could be picked up instead.
    auto *timer = m_sales->findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(!timer->isActive()); // the cell was not selected before
    clickCell(m_sales, 1, 0);
    QVERIFY(timer->isActive());
    QVERIFY(!cellEditor(m_sales));
    // Sends the timeout at once instead of waiting. It is invoked by name because QTimer's signal
    // is private and cannot be emitted from outside.
    QMetaObject::invokeMethod(timer, "timeout");
    QVERIFY(cellEditor(m_sales));
    QTest::keyClick(cellEditor(m_sales), Qt::Key_Escape);
    QVERIFY(!cellEditor(m_sales));

    clickCell(m_sales, 1, 0);
    keysHere(S("快"));
    // Typing opened the editor itself, so the pending click must be called off, or it would fire
    // later into an editor already in use.
    QVERIFY(!timer->isActive());
    QVERIFY(cellEditor(m_sales));
    pressReturn(cellEditor(m_sales));
    QCOMPARE(m_dm->Tab4->FieldByName(S("产品")).AsString(), S("快"));

    clickCell(m_sales, 1, 0);
    // The single click before this started the timer; the double-click has to stop it, or an
    // editor would open after all.
    QTest::mouseDClick(m_sales->viewport(), Qt::LeftButton, {},
                       m_sales->visualRect(m_sales->GridModel()->index(1, 0)).center());
    QVERIFY(!timer->isActive());
    QVERIFY(!cellEditor(m_sales));
}

void tst_DbGrid::enterSignalComesFromOtherControls()
{
    QVERIFY(open());
    m_other->setFocus();
    // The spies are made after the focus has gone to the other control, so earlier focus changes
    // are not counted.
    QSignalSpy enter(m_sales, &DBGrid::Enter);
    QSignalSpy exit(m_sales, &DBGrid::Exit);
    m_sales->setFocus(Qt::TabFocusReason);
    QCOMPARE(enter.count(), 1);
    QTest::keyClick(m_sales, Qt::Key_F2); // into the cell editor and back: still inside
    QVERIFY(cellEditor(m_sales));
    QTest::keyClick(cellEditor(m_sales), Qt::Key_Escape);
    QVERIFY(m_sales->hasFocus());
    QCOMPARE(enter.count(), 1);
    QCOMPARE(exit.count(), 0);
    // Going straight to another grid is a real exit, unlike the trip through the cell editor. The
    // click that follows shows that entering by mouse counts like entering by Tab.
    m_visits->setFocus();
    QCOMPARE(exit.count(), 1);
    QTest::mouseClick(m_sales->viewport(), Qt::LeftButton, {}, m_sales->visualRect(m_sales->GridModel()->index(1, 0)).center());
    QCOMPARE(enter.count(), 2);
}

void tst_DbGrid::readOnlyListMode()
{
    QVERIFY(open());
    DBGrid *g = m_sales;
    g->SetReadOnly(true);
    g->SetRowSelect(true);
    g->SetMultiSelect(true);
    QSignalSpy dbl(g, &DBGrid::DblClick);
    g->setFocus();
    QVERIFY(!(g->GridModel()->flags(g->GridModel()->index(0, 0)) & Qt::ItemIsEditable));
    keys(g, S("x"));
    QTest::keyClick(g, Qt::Key_F2);
    QVERIFY(!cellEditor(g));
    QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(g, Qt::Key_Down);
    // Ctrl+Delete did not even ask, and Down on the last row did not append: read-only blocks
    // adding and deleting rows as well as typing.
    QCOMPARE(m_p->shell.messages.size(), 0);
    QCOMPARE(m_dm->Tab4->RecordCount(), 3);
    QCOMPARE(m_dm->Tab4->State(), DataSetState::Browse);

    clickCell(g, 0, 1);
    clickCell(g, 2, 0, Qt::ControlModifier);
    QCOMPARE(g->SelectedRows(), (QList<int>{0, 2}));
    // The Ctrl+click added row 2 to the selection and also made it current; row 0 stays selected.
    QCOMPARE(m_dm->Tab4->RecNo(), 2);
    QVERIFY(g->selectionModel()->isRowSelected(0, QModelIndex()));

    const QPoint cell = g->visualRect(g->GridModel()->index(1, 2)).center();
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell);
    QCOMPARE(dbl.count(), 1);
    QCOMPARE(m_dm->Tab4->RecNo(), 1);
    // Five pixels above the bottom edge lies well below three rows, so there is no cell here, yet
    // the signal must still come.
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, QPoint(5, g->viewport()->height() - 5)); // below the rows
    QCOMPARE(dbl.count(), 2);
    // Column 0 is 115 wide, so x = 40 falls inside its title and away from the separator, where a
    // double-click would size the column.
    QTest::mouseDClick(g->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(40, 5));
    QCOMPARE(dbl.count(), 3);
}

void tst_DbGrid::highlightIsTheCurrentRow_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<int>>("highlighted"); // the current row is the last of them
    // Every case starts with row 2 of five selected and current.
    QTest::newRow("Ctrl+Home") << S("ctrl+home") << QList<int>{0};
    QTest::newRow("Ctrl+End") << S("ctrl+end") << QList<int>{4};
    QTest::newRow("Ctrl+Up") << S("ctrl+up") << QList<int>{1};
    QTest::newRow("Ctrl+Down") << S("ctrl+down") << QList<int>{3};
    QTest::newRow("Down") << S("down") << QList<int>{3};
    QTest::newRow("Shift+Down extends") << S("shift+down") << QList<int>{2, 3};
    // The click adds row 0 to the selected row 2. The order matters: 0 stands last because it
    // becomes the current row.
    QTest::newRow("Ctrl+click keeps both") << S("ctrl+click 0") << QList<int>{2, 0};
    QTest::newRow("Ctrl+click on the current row") << S("ctrl+click 2") << QList<int>{2};
    // Deleting index 4 leaves four rows, so the current row falls back to 3. In the two cases
    // below the next row moves up, and the index stays the same.
    QTest::newRow("last row deleted") << S("delete 4") << QList<int>{3};
    QTest::newRow("first row deleted") << S("delete 0") << QList<int>{0};
    QTest::newRow("current row deleted") << S("delete 2") << QList<int>{2};
}

void tst_DbGrid::highlightIsTheCurrentRow()
{
    // In the list's mode (whole rows, several may be highlighted) the row the commands act on
    // is always highlighted, so what the user sees is what a delete removes.
    QFETCH(QString, action);
    QFETCH(QList<int>, highlighted);
    QVERIFY(open(5));
    DBGrid *g = m_sales;
    g->SetReadOnly(true);
    g->SetRowSelect(true);
    g->SetMultiSelect(true);
    g->setFocus();
    clickCell(g, 2, 0);
    QCOMPARE(g->SelectedRows(), QList<int>{2});
    Dataset *ds = m_dm->Tab4;
    // The delete and click actions carry a row number after a space, as in "delete 4"; the key
    // actions are a single word.
    const QStringList words = action.split(QLatin1Char(' '));
    const QString what = words.constFirst();
    if (what == QLatin1String("ctrl+click")) {
        clickCell(g, words.at(1).toInt(), 0, Qt::ControlModifier);
    } else if (what == QLatin1String("delete")) {
        ds->MoveTo(words.at(1).toInt());
        ds->Delete();
    } else {
        const QHash<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> keys{
            {S("ctrl+home"), {Qt::Key_Home, Qt::ControlModifier}}, {S("ctrl+end"), {Qt::Key_End, Qt::ControlModifier}},
            {S("ctrl+up"), {Qt::Key_Up, Qt::ControlModifier}},     {S("ctrl+down"), {Qt::Key_Down, Qt::ControlModifier}},
            {S("down"), {Qt::Key_Down, Qt::NoModifier}},           {S("shift+down"), {Qt::Key_Down, Qt::ShiftModifier}},
        };
        // Catches an action name missing from the table, for which value() would return a default
        // pair instead of failing.
        QVERIFY(keys.contains(what));
        QTest::keyClick(g, keys.value(what).first, keys.value(what).second);
    }
    QCOMPARE(ds->RecNo(), highlighted.constLast());
    // SelectedRows() gives the rows in ascending order, so {2, 0} is compared as {0, 2}. The copy
    // is sorted after the current row has been read from the unsorted list.
    QList<int> sorted = highlighted;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(g->SelectedRows(), sorted);
    QVERIFY(consistent(g));
}

void tst_DbGrid::separatorDoubleClickOnlySizes()
{
    QVERIFY(open());
    DBGrid *g = m_sales;
    g->SetReadOnly(true);
    m_dm->Tab4->First();
    // Read-only applies to the grid; the program can still write through the dataset. 302 wide
    // characters need more room than the cap allows, so fitting the content has to stop at
    // MaxColumnWidth.
    m_dm->Tab4->FieldByName(S("产品")).SetAsString(QString(302, QChar(u'名')));
    m_dm->Tab4->Post();
    QSignalSpy dbl(g, &DBGrid::DblClick);
    QHeaderView *h = g->horizontalHeader();
    const int before = h->sectionSize(0);
    // On the separator at the right of column 0: the column fits its content, up to the cap.
    QTest::mouseDClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + before - 1, 5));
    // The point is the last pixel of column 0, 114 from its left edge at a width of 115. A
    // double-click there belongs to the header and must not be reported as one on the grid.
    QCOMPARE(dbl.count(), 0);
    QCOMPARE(h->sectionSize(0), int(DBGrid::MaxColumnWidth));
    // On a title: a double-click on the grid, no sizing.
    QTest::mouseDClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(1) + 30, 5));
    QCOMPARE(dbl.count(), 1);
    QCOMPARE(h->sectionSize(1), 97);
    // A stored width is capped the same way.
    g->SetColumnWidth(2, 3329);
    QCOMPARE(g->ColumnWidth(2), int(DBGrid::MaxColumnWidth));
    // A width below the cap is taken as it is, also after a capped one.
    g->SetColumnWidth(2, 150);
    QCOMPARE(g->ColumnWidth(2), 150);
}

void tst_DbGrid::ctrlTabLeavesTheGrid()
{
    QVERIFY(open());
    // The order is line edit, sales, visits, so a step forward and a step back from the sales grid
    // end on different widgets.
    QWidget::setTabOrder(m_other, m_sales);
    QWidget::setTabOrder(m_sales, m_visits);
    m_sales->setFocus();
    m_dm->Tab4->First();
    // Tab stays inside, from cell to cell.
    QTest::keyClick(m_sales, Qt::Key_Tab);
    QVERIFY(m_sales->hasFocus());
    QCOMPARE(m_sales->currentIndex().column(), 1);
    QTest::keyClick(m_sales, Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(m_visits->hasFocus());
    QTest::keyClick(m_visits, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(m_sales->hasFocus());
    // Shift with Tab can arrive as Key_Tab with the Shift modifier or as Key_Backtab; both forms
    // have to go backwards.
    QTest::keyClick(m_sales, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(m_other->hasFocus());

    // From a cell being edited: the typing is stored on the way out.
    m_sales->setFocus();
    QTest::keyClick(m_sales, Qt::Key_F2);
    QWidget *editor = cellEditor(m_sales);
    QVERIFY(editor);
    // End drops the selection and puts the cursor behind the old text, so the 9 is added to it:
    // 100 becomes 1009.
    QTest::keyClick(editor, Qt::Key_End);
    keys(editor, S("9"));
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(m_visits->hasFocus());
    QVERIFY(!cellEditor(m_sales));
    m_dm->Tab4->Post();
    QCOMPARE(m_p->db().value(S("SELECT 价格 FROM 销售记录 ORDER BY ID LIMIT 1")), S("1009"));
}

void tst_DbGrid::noDetailRowWithoutMaster()
{
    // No unit at all: the sales grid takes no new row, whatever the keys.
    QVERIFY(m_p->startData());
    // open() is not used here because it adds two units, and this test needs a file with none.
    m_dm = m_p->dm.get();
    m_dm->Tab2->Open();
    m_dm->Tab4->Open();
    DBGrid grid;
    grid.SetDataSource(m_dm->Ds4);
    grid.AddColumn(S("产品"));
    grid.show();
    grid.setFocus();
    QVERIFY(!m_dm->Tab4->CanAppend());
    keys(&grid, S("x"));
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Tab);
    // Typing, Down and Tab each start a row in an empty grid that has a master. Here they must do
    // nothing, and without a message.
    QCOMPARE(m_dm->Tab4->RecordCount(), 0);
    QCOMPARE(m_dm->Tab4->State(), DataSetState::Browse);
    QVERIFY(m_p->shell.messages.isEmpty());
    // The data layer refuses it too.
    QVERIFY_THROWS_EXCEPTION(DataError, m_dm->Tab4->Append());
    // A unit being typed is written first, and the row links to it.
    m_dm->Tab2->Append();
    m_dm->Tab2->FieldByName(S("单位名称")).SetAsString(S("新单位"));
    // The new unit has not been posted at this point; having one in progress is enough to allow a
    // sale.
    QVERIFY(m_dm->Tab4->CanAppend());
    keys(&grid, S("y"));
    QCOMPARE(m_dm->Tab4->RecordCount(), 1);
    m_dm->Tab4->Post();
    // The join finds the row only if the unit was written and the sale carries its ID, so this one
    // check covers both.
    QCOMPARE(m_p->db().rows(S("SELECT s.产品 FROM 销售记录 s JOIN 单位信息 u ON u.ID = s.单位ID WHERE u.单位名称 = '新单位'")),
             QList<QStringList>{{S("y")}});
}

namespace {

// Dark pixels in the row header's section of one row, as the screen shows it.
int inkInIndicator(DBGrid *grid, int row)
{
    QHeaderView *h = grid->verticalHeader();
    // The section's rectangle is in the coordinates of the header's viewport, so the row must be
    // scrolled into view to be grabbed.
    const QRect section(0, h->sectionViewportPosition(row), h->width(), h->sectionSize(row));
    const QImage img = h->viewport()->grab(section).toImage();
    int dark = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // qGray() runs from 0 for black to 255 for white. The limit of 80 lets the mark count
            // while light backgrounds and lines do not.
            if (qGray(img.pixel(x, y)) < 80)
                ++dark;
        }
    }
    return dark;
}

} // namespace

void tst_DbGrid::indicatorIsDrawnOnTheCurrentRow()
{
    QVERIFY(open());
    m_dm->Tab4->MoveTo(1);
    // Lets pending layout and paint work finish before the header is grabbed.
    QCoreApplication::processEvents();
    QVERIFY(inkInIndicator(m_sales, 1) > 0);
    QCOMPARE(inkInIndicator(m_sales, 0), 0);
    m_dm->Tab4->Append();
    QCoreApplication::processEvents();
    QVERIFY(inkInIndicator(m_sales, 3) > 0); // the new row's asterisk
    // The append made row 3 current, so the mark must also have gone from row 1, not just have
    // appeared on the new row.
    QCOMPARE(inkInIndicator(m_sales, 1), 0);
}

// Supplies main() with the application object that the widgets need. As the class is declared in a
// .cpp file, its moc output has to be included after it.
QTEST_MAIN(tst_DbGrid)
#include "tst_dbgrid.moc"
