/*
 * Shows a dataset in a table view and keeps the current row of both the same. A move in the view
 * reaches currentChanged, which calls the dataset's MoveTo; a move in the dataset comes back
 * through the model's currentRowChanged into followDataset, where m_following stops it from being
 * sent round again. Typing goes through DBGridDelegate, which marks the open editor as modified,
 * puts the dataset into editing on the first change and stores marked editors only. The data
 * source can ask for pending text at other times, which commitEditor then stores while the editor
 * stays open.
 */
#include "platform/widgets/DBGrid.h"

#include "platform/db/DataError.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"
#include "platform/shell/Shell.h"
#include "platform/widgets/DataErrorDisplay.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <set>

namespace {

constexpr int kDefaultColumnWidth = 100;
constexpr int kIndicatorWidth = 14;
// Dynamic property set on the cell editor itself, so the mark works alike for a line edit and a
// combo box and goes away with the widget.
const char *const kModifiedProperty = "dbGridModified";

// A null dataset counts as not editing, so callers can pass DataSet() unchecked.
bool editing(const Dataset *ds)
{
    return ds && (ds->State() == DataSetState::Edit || ds->State() == DataSetState::Insert);
}

// Ctrl+Tab or Ctrl+Shift+Tab (which arrives as Backtab).
bool isLeavingTab(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && (key->modifiers() & Qt::ControlModifier);
}

// The row indicator: an arrow on the current row, an I-beam while it is edited, an
// asterisk while it is a new row.
class IndicatorHeader : public QHeaderView
{
public:
    explicit IndicatorHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
    {
        // The indicator only displays: its sections can't be dragged to another height, pressed,
        // or drawn highlighted with the selection.
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
        setHighlightSections(false);
    }

    QSize sizeHint() const override
    {
        QSize s = QHeaderView::sizeHint();
        // Only the width is replaced; Qt would size the header by its section labels, and the
        // strip has to stay narrow whatever they are.
        s.setWidth(kIndicatorWidth);
        return s;
    }

protected:
    void paintSection(QPainter *p, const QRect &rect, int logicalIndex) const override
    {
        // The style leaves the painter clipped to nothing; the indicator is drawn after it.
        p->save();
        QHeaderView::paintSection(p, rect, logicalIndex);
        p->restore();
        if (!model())
            return;
        // The row's state is asked from the model at each paint, so the header keeps no copy that
        // could go stale.
        const int kind = model()->headerData(logicalIndex, Qt::Vertical, DBGridModel::IndicatorRole).toInt();
        if (kind == DBGridModel::NoIndicator)
            return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::WindowText);
        p->setPen(QPen(ink, 1));
        p->setBrush(ink);
        // The shapes are laid out around the exact middle: in a section from x = 0 that is 14
        // wide, c.x() is 7 and the arrow spans 4.5 to 9.5.
        const QPointF c = QRectF(rect).center();
        switch (kind) {
        case DBGridModel::CurrentRow: {
            const QPointF tri[3] = {c + QPointF(-2.5, -4), c + QPointF(2.5, 0), c + QPointF(-2.5, 4)};
            p->drawPolygon(tri, 3);
            break;
        }
        case DBGridModel::EditingRow:
            p->drawLine(c + QPointF(0, -5), c + QPointF(0, 5));
            p->drawLine(c + QPointF(-2, -5), c + QPointF(2, -5));
            p->drawLine(c + QPointF(-2, 5), c + QPointF(2, 5));
            break;
        case DBGridModel::InsertingRow:
            p->drawText(rect, Qt::AlignCenter, QStringLiteral("*"));
            break;
        default:
            break;
        }
        p->restore();
    }
};

// A cell's line edit; with the input method off, keys go straight into the text (digits
// of a price) instead of through a composing input method.
class CellLineEdit : public QLineEdit
{
public:
    CellLineEdit(bool imeOff, QWidget *parent) : QLineEdit(parent), m_imeOff(imeOff)
    {
        if (imeOff) {
            // The attribute alone is not enough here: inputMethodQuery below also answers false
            // when the platform asks whether input is enabled.
            setAttribute(Qt::WA_InputMethodEnabled, false);
            setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
        }
    }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        if (m_imeOff && query == Qt::ImEnabled)
            return false;
        return QLineEdit::inputMethodQuery(query);
    }

private:
    bool m_imeOff;
};

// Edits one cell in place: a line edit, or an editable drop-down for a column with a pick
// list. The user's first change puts the dataset into editing; only a changed editor stores.
class DBGridDelegate : public QStyledItemDelegate
{
public:
    explicit DBGridDelegate(DBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // Null while no cell is being edited, including after Qt has deleted the editor, because
    // m_editor is a QPointer.
    QWidget *openEditor() const { return m_editor; }
    QModelIndex openIndex() const { return m_index; }

    // A null editor counts as unmodified, so the result of openEditor() can be passed straight in.
    static bool modified(const QWidget *editor) { return editor && editor->property(kModifiedProperty).toBool(); }
    static void setModified(QWidget *editor, bool on) { editor->setProperty(kModifiedProperty, on); }

    static QString text(const QWidget *editor)
    {
        if (auto *combo = qobject_cast<const QComboBox *>(editor))
            return combo->currentText();
        if (auto *line = qobject_cast<const QLineEdit *>(editor))
            return line->text();
        return QString();
    }

    // Builds the editor and remembers it with its index, so that the grid can store, reset or
    // close it from outside Qt's own editing calls. Both kinds end in a CellLineEdit, whose
    // textEdited signal reports typing.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const DBGridColumn *column = m_grid->GridModel()->column(index.column());
        const bool imeOff = column && column->ImeOff();
        QWidget *editor = nullptr;
        CellLineEdit *line = nullptr;
        if (column && !column->PickList().isEmpty()) {
            auto *combo = new QComboBox(parent);
            combo->setEditable(true);
            line = new CellLineEdit(imeOff, combo);
            combo->setLineEdit(line);
            combo->setInsertPolicy(QComboBox::NoInsert);
            // Without a completer the text stays exactly as typed; a completion could turn it into
            // another entry of the pick list.
            combo->setCompleter(nullptr);
            combo->setFrame(false);
            combo->addItems(column->PickList());
            // activated comes only from the user's choice, not from setCurrentIndex, so loading
            // the cell's value does not mark the editor.
            QObject::connect(combo, &QComboBox::activated, combo, [this, combo]() { userChanged(combo); });
            editor = combo;
        } else {
            line = new CellLineEdit(imeOff, parent);
            line->setFrame(false);
            editor = line;
        }
        // textEdited is not emitted by setText, so setEditorData can fill the editor without it
        // counting as a change.
        QObject::connect(line, &QLineEdit::textEdited, editor, [this, editor]() { userChanged(editor); });
        setModified(editor, false);
        m_editor = editor;
        m_index = index;
        return editor;
    }

    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        // The record is cleared only for the editor it describes; destroying another one leaves
        // the open editor known to the grid.
        if (editor == m_editor) {
            m_editor = nullptr;
            m_index = QPersistentModelIndex();
        }
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (modified(editor))
            return; // the user's typing stays until it is stored
        const QString value = index.data(Qt::EditRole).toString();
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // The index is set before the text because setting it also rewrites the text. For a
            // value that is not in the list findText gives -1, which empties the edit, and
            // setEditText then puts the value in.
            combo->setCurrentIndex(combo->findText(value)); // the list starts from the cell's value
            combo->setEditText(value);
            // As in a text cell, the first key typed replaces the value instead of adding to it.
            combo->lineEdit()->selectAll();
        }
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setText(value);
    }

    // Reached from Qt when an editor commits and from DBGrid::commitEditor. An unmarked editor
    // stores nothing, so opening a cell and leaving it does not write its value back.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (!modified(editor))
            return;
        try {
            // The mark goes only when the model took the value. After a refusal or an error it
            // stays, so the typed text is not overwritten by setEditorData and can be stored
            // later.
            if (model->setData(index, text(editor), Qt::EditRole))
                setModified(editor, false);
        } catch (const DataError &e) {
            showDataError(e);
        }
    }

    // Ctrl+Delete and Ctrl+Tab in a cell editor act as on the grid itself.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Delete is taken only together with Ctrl; plain Delete stays with the line edit and
            // removes a character.
            if ((key->key() == Qt::Key_Delete || isLeavingTab(key)) && (key->modifiers() & Qt::ControlModifier)) {
                // The grid handles the key in keyPressEvent. Returning true keeps the line edit
                // from acting on it as well, where Ctrl+Delete would delete a word.
                QCoreApplication::sendEvent(m_grid, event);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

    // The dataset left editing (posted elsewhere or cancelled): the editor shows the row again.
    void resetEditor() const
    {
        if (!m_editor)
            return;
        // Unmarked first, since setEditorData returns without doing anything for a marked editor.
        setModified(m_editor, false);
        if (m_index.isValid())
            setEditorData(m_editor, m_index);
    }

private:
    // Runs on every keystroke and pick, but only the first one gets past the mark. Without an
    // active dataset the editor stays unmarked, so its text is not stored.
    void userChanged(QWidget *editor) const
    {
        if (modified(editor))
            return;
        Dataset *ds = m_grid->DataSet();
        if (!ds || !ds->Active())
            return;
        // Marked first: starting the edit repaints the row, which must not reset the typing.
        setModified(editor, true);
        // A dataset already in Edit or Insert, for example after another cell of the row was
        // changed, is not asked to begin again.
        if (!editing(ds)) {
            try {
                ds->BeginUserEdit();
            } catch (const DataError &e) {
                // The edit could not start, so the typing is taken back: the mark has to go before
                // setEditorData will reload the cell's value. The message comes last, when the
                // editor is consistent again.
                setModified(editor, false);
                setEditorData(editor, m_index);
                showDataError(e);
            }
        }
    }

    DBGrid *m_grid;
    // Mutable because Qt's createEditor and destroyEditor are const. The persistent index follows
    // its cell when rows are inserted or removed above it.
    mutable QPointer<QWidget> m_editor;
    mutable QPersistentModelIndex m_index;
};

// The cast is unchecked and relies on the constructor having installed a DBGridDelegate; setting
// another item delegate on the grid would break every caller.
DBGridDelegate *delegateOf(const DBGrid *grid)
{
    return static_cast<DBGridDelegate *>(grid->itemDelegate());
}

} // namespace

DBGrid::DBGrid(QWidget *parent) : QTableView(parent), m_model(new DBGridModel(this))
{
    setVerticalHeader(new IndicatorHeader(this));
    setModel(m_model);
    setItemDelegate(new DBGridDelegate(this));

    QHeaderView *top = horizontalHeader();
    top->setSectionResizeMode(QHeaderView::Interactive);
    top->setDefaultSectionSize(kDefaultColumnWidth);
    top->setMaximumSectionSize(MaxColumnWidth);
    top->setHighlightSections(false);
    top->setSectionsClickable(false);
    top->setStretchLastSection(false);
    // Row height follows the font: a font 16 px high gives rows of 21. changeEvent repeats the sum
    // when the font changes.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 5);

    setShowGrid(true);
    setWordWrap(false);
    setTabKeyNavigation(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // A click on the selected cell opens its editor through our own timer (clickEdit): Qt's
    // delayed edit would swallow every key typed before it fires.
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    m_clickEdit->setSingleShot(true);
    connect(m_clickEdit, &QTimer::timeout, this, &DBGrid::clickEdit);

    connect(m_model, &DBGridModel::currentRowChanged, this, &DBGrid::followDataset);
    // The application reports every focus change, including those from or to a cell editor, which
    // the grid's own focus events would not tell apart; onFocusChanged sorts them.
    connect(qApp, &QApplication::focusChanged, this, &DBGrid::onFocusChanged);
    // A double-click on a title or a row indicator is one on the grid; one on a title
    // separator only sizes its column (QHeaderView then reports sectionHandleDoubleClicked).
    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, &DBGrid::DblClick);
    connect(verticalHeader(), &QHeaderView::sectionDoubleClicked, this, &DBGrid::DblClick);
}

DBGrid::~DBGrid() = default;

// Only the connections from the old source to this grid are cut before the new one is attached. A
// null source just detaches the grid.
void DBGrid::SetDataSource(DataSource *source)
{
    if (DataSource *old = m_model->dataSource())
        disconnect(old, nullptr, this, nullptr);
    if (source) {
        connect(source, &DataSource::updateDataRequested, this, &DBGrid::commitEditor);
        connect(source, &DataSource::stateChanged, this, [this]() {
            // Reset only when editing has ended. The change into Edit comes from the user's first
            // keystroke, and resetting then would wipe it out.
            if (!editing(DataSet()))
                delegateOf(this)->resetEditor();
        });
    }
    m_model->setDataSource(source);
}

DataSource *DBGrid::GetDataSource() const
{
    return m_model->dataSource();
}

Dataset *DBGrid::DataSet() const
{
    return m_model->dataset();
}

DBGridColumn *DBGrid::AddColumn(const QString &field, const QString &title, int width,
                                Qt::Alignment titleAlignment, Qt::Alignment cellAlignment,
                                const QStringList &pickList)
{
    // The widths are read before the model gets its new column and put back afterwards, so adding
    // a column leaves the earlier ones as wide as they were.
    QList<int> widths;
    for (int i = 0; i < m_model->definedColumns(); ++i)
        widths.append(horizontalHeader()->sectionSize(i));
    DBGridColumn *c = m_model->addColumn(field);
    c->SetTitle(title);
    c->SetTitleAlignment(titleAlignment);
    c->SetAlignment(cellAlignment);
    c->SetPickList(pickList);
    for (int i = 0; i < widths.size(); ++i)
        horizontalHeader()->resizeSection(i, widths.at(i));
    // The new column is the last defined one: after the third call its index is 2. Any negative
    // width means the default, so -1 gives 100.
    horizontalHeader()->resizeSection(m_model->definedColumns() - 1, width < 0 ? DefaultColumnWidth() : width);
    return c;
}

DBGridColumn *DBGrid::Column(int i) const
{
    return m_model->column(i);
}

int DBGrid::ColumnCount() const
{
    return m_model->columnCount();
}

int DBGrid::ColumnWidth(int i) const
{
    return horizontalHeader()->sectionSize(i);
}

void DBGrid::SetColumnWidth(int i, int width)
{
    // A bad index or a negative width is ignored, while one that is too large is cut: 1500 becomes
    // 1000.
    if (i >= 0 && i < ColumnCount() && width >= 0)
        horizontalHeader()->resizeSection(i, std::min(width, int(MaxColumnWidth)));
}

int DBGrid::DefaultColumnWidth() const
{
    return kDefaultColumnWidth;
}

int DBGrid::WidthToShow(const QString &text) const
{
    // What the item delegate draws: the text between margins of the focus frame's width plus
    // one on either side, and the grid line.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // With a style margin of 2, margin is 3, and a text 40 px wide needs 40 + 6 + 2 = 48.
    return fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

void DBGrid::SetReadOnly(bool on)
{
    // Both are needed: the triggers keep keys from opening an editor, and the flag in the model is
    // what ReadOnly() reports to the code that appends, deletes and cancels.
    m_model->setReadOnly(on);
    setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                       : QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
}

bool DBGrid::ReadOnly() const
{
    return m_model->readOnly();
}

void DBGrid::SetRowSelect(bool on)
{
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void DBGrid::SetMultiSelect(bool on)
{
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

QList<int> DBGrid::SelectedRows() const
{
    // The set sorts the rows and drops repeats, since several ranges can touch one row: ranges
    // over rows 4 to 5 and 2 to 4 give 2, 3, 4, 5.
    std::set<int> rows;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.insert(r);
    }
    return QList<int>(rows.begin(), rows.end());
}

// An open cell editor is a descendant of the grid and so counts as inside; null, meaning no widget
// of the application, does not.
bool DBGrid::inside(QWidget *w) const
{
    return w && (w == this || isAncestorOf(w));
}

// True only while nothing was entered in either place: the dataset's Modified() covers stored
// values, and the editor's mark covers text that has not reached the dataset yet.
bool DBGrid::untouchedNewRow() const
{
    Dataset *ds = DataSet();
    return ds && ds->Active() && ds->State() == DataSetState::Insert && !ds->Modified() &&
           !DBGridDelegate::modified(delegateOf(this)->openEditor());
}

// Stores pending text without closing the editor. A DataError is shown inside setModelData and
// does not reach the caller, and with no marked editor nothing happens.
void DBGrid::commitEditor()
{
    DBGridDelegate *d = delegateOf(this);
    QWidget *editor = d->openEditor();
    if (editor && DBGridDelegate::modified(editor) && d->openIndex().isValid())
        d->setModelData(editor, m_model, d->openIndex());
}

void DBGrid::followDataset(int row)
{
    // While this is set, currentChanged does not call MoveTo for the change made below. The
    // rollback restores the earlier value on every way out.
    const QScopedValueRollback following(m_following, true);
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearCurrentIndex();
    } else {
        const int col = currentIndex().isValid() ? currentIndex().column() : 0;
        // The column is kept where possible and otherwise limited: column 5 in a grid of 3 columns
        // becomes 2. The inner max keeps the limit from becoming -1 when there are no columns.
        const QModelIndex target = m_model->index(row, std::min(col, std::max(0, m_model->columnCount() - 1)));
        if (target != currentIndex()) {
            QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
            if (selectionBehavior() == QAbstractItemView::SelectRows)
                flags |= QItemSelectionModel::Rows;
            selectionModel()->setCurrentIndex(target, flags);
        }
        scrollTo(target);
    }
    highlightCurrentRow();
}

// Adds the current row to the selection without clearing other highlighted rows. Selecting calls
// selectionChanged, which comes back here; the isRowSelected test ends that loop.
void DBGrid::highlightCurrentRow()
{
    const QModelIndex cur = currentIndex();
    if (selectionBehavior() != QAbstractItemView::SelectRows || !cur.isValid() || !selectionModel())
        return;
    if (!selectionModel()->isRowSelected(cur.row(), QModelIndex()))
        selectionModel()->select(cur, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QItemSelectionModel::SelectionFlags DBGrid::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // Ctrl with a moving key would move the current row alone and leave the highlight behind.
    if (event && event->type() == QEvent::KeyPress && selectionBehavior() == QAbstractItemView::SelectRows &&
        selectionMode() == QAbstractItemView::ExtendedSelection) {
        // Ctrl with a key other than Space selects like the plain key. Shift is left to Qt so that
        // it extends the range, and Ctrl+Space keeps its own meaning of toggling a row.
        const auto *key = static_cast<const QKeyEvent *>(event);
        if ((key->modifiers() & Qt::ControlModifier) && !(key->modifiers() & Qt::ShiftModifier) &&
            key->key() != Qt::Key_Space)
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return QTableView::selectionCommand(index, event);
}

void DBGrid::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    highlightCurrentRow();
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    highlightCurrentRow();
    // Only a move made in the view goes on to the dataset. Moves from followDataset, changes while
    // the model alters its rows, and a cleared current index stop here.
    if (m_following || m_model->changingRows() || !current.isValid())
        return;
    Dataset *ds = DataSet();
    if (!ds || !ds->Active() || current.row() == ds->RecNo())
        return;
    try {
        ds->MoveTo(current.row());
    } catch (const DataError &e) {
        // The row being left could not be written: the grid stays on it.
        followDataset(ds->RecNo());
        showDataError(e);
    }
}

// True only when a row was really appended; callers may then read its position from RecNo(). An
// untouched new row blocks another, so holding Down does not pile up empty rows.
bool DBGrid::appendAtEnd()
{
    Dataset *ds = DataSet();
    if (ReadOnly() || !ds || !ds->Active() || untouchedNewRow() || !ds->CanAppend())
        return false;
    try {
        ds->Append();
    } catch (const DataError &e) {
        showDataError(e);
        return false;
    }
    return true;
}

// Qt makes the returned cell current. Where a row was appended or cancelled here, the dataset has
// already moved, so currentChanged finds the same RecNo and does not call MoveTo.
QModelIndex DBGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    Dataset *ds = DataSet();
    if (!ds || !ds->Active())
        return QTableView::moveCursor(cursorAction, modifiers);
    const int rows = m_model->rowCount();
    const int cols = m_model->columnCount();
    const QModelIndex cur = currentIndex();
    const int row = cur.isValid() ? cur.row() : -1;
    const int col = cur.isValid() ? cur.column() : 0;
    switch (cursorAction) {
    case MoveNext:
        if (cols == 0)
            return cur;
        // With no current cell Tab starts at the first one, or in an empty dataset at a newly
        // appended row.
        if (row < 0)
            return rows > 0 ? m_model->index(0, 0) : (appendAtEnd() ? m_model->index(ds->RecNo(), 0) : cur);
        if (col + 1 < cols)
            return m_model->index(row, col + 1);
        if (row + 1 < rows)
            return m_model->index(row + 1, 0);
        // From the last cell of the last row on into a new row, as on the way down.
        if (appendAtEnd())
            return m_model->index(ds->RecNo(), 0);
        // No row could be added, so Tab goes back to the start of the same row: with 3 columns and
        // 5 rows, from (4, 2) to (4, 0).
        return m_model->index(row, 0);
    case MovePrevious:
        if (cols == 0 || row < 0)
            return cur;
        if (col > 0)
            return m_model->index(row, col - 1);
        if (row > 0)
            return m_model->index(row - 1, cols - 1);
        return cur;
    case MoveDown:
        if (rows == 0 || row == rows - 1) {
            if (appendAtEnd())
                return m_model->index(ds->RecNo(), std::max(0, col));
            return cur;
        }
        break;
    case MoveUp:
        // The row counts as leavable only when it is the last one; elsewhere Up is Qt's ordinary
        // move. If RecNo() is negative after the cancel, an invalid index is returned.
        if (untouchedNewRow() && row == rows - 1) {
            // Leaving the untouched new row drops it; the row above it becomes current.
            ds->Cancel();
            return ds->RecNo() >= 0 ? m_model->index(ds->RecNo(), col) : QModelIndex();
        }
        break;
    default:
        break;
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

bool DBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (!index.isValid() && trigger == AnyKeyPressed && !ReadOnly()) {
        // Typing into an empty grid starts its first row.
        Dataset *ds = DataSet();
        // The new row is made current before editing starts, and the key event is passed on so
        // that the character typed becomes the first one in the new editor.
        if (ds && ds->Active() && ds->RecordCount() == 0 && m_model->columnCount() > 0 && appendAtEnd()) {
            const QModelIndex first = m_model->index(ds->RecNo(), 0);
            setCurrentIndex(first);
            return QTableView::edit(first, trigger, event);
        }
    }
    return QTableView::edit(index, trigger, event);
}

void DBGrid::deleteCurrentRow()
{
    Dataset *ds = DataSet();
    if (ReadOnly() || !ds || !ds->Active() || ds->RecordCount() == 0)
        return;
    DBGridDelegate *d = delegateOf(this);
    if (QWidget *editor = d->openEditor()) {
        // Unmarked before closing, so that nothing typed into the row about to be deleted can be
        // stored on the way out.
        DBGridDelegate::setModified(editor, false);
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
    const auto answer = Shell::instance().messageBox(window(), Shell::applicationTitle(),
                                                     QStringLiteral("删除记录吗？"), Shell::Icon::Question,
                                                     QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;
    try {
        ds->Delete();
    } catch (const DataError &e) {
        showDataError(e);
    }
}

void DBGrid::leave(bool forward)
{
    if (QWidget *editor = delegateOf(this)->openEditor()) {
        // Stored before closing, because closeEditor only removes the editor and does not write
        // its text.
        commitEditor();
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    // The window's focus chain, not the grid's own walk from cell to cell.
    QAbstractScrollArea::focusNextPrevChild(forward);
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    m_clickEdit->stop(); // a key typed after a click opens the editor itself
    if (isLeavingTab(event)) {
        event->accept();
        // Only Tab without Shift goes forward; Backtab, and Tab with Shift, go back.
        leave(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        deleteCurrentRow();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !ReadOnly() &&
        editing(DataSet())) {
        // Esc outside a cell editor undoes the row's changes (drops a new row).
        event->accept();
        // editing() has already ruled out a null dataset, so it can be used directly.
        DataSet()->Cancel();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::mousePressEvent(QMouseEvent *event)
{
    m_clickEdit->stop();
    const QModelIndex at = indexAt(event->position().toPoint());
    // Worked out before the base class handles the press, because that makes the pressed cell
    // current and selected, and then every click would look like one on the selected cell.
    m_pressedSelected = at.isValid() && event->button() == Qt::LeftButton && at == currentIndex() &&
                        selectionModel()->isSelected(at) && !delegateOf(this)->openEditor();
    QTableView::mousePressEvent(event);
}

void DBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    // A click on the cell that was already selected edits it, unless a double-click follows.
    if (m_pressedSelected && !ReadOnly() && indexAt(event->position().toPoint()) == currentIndex())
        m_clickEdit->start(QApplication::doubleClickInterval());
    // Cleared on each release, so one press can start the timer at most once.
    m_pressedSelected = false;
}

void DBGrid::clickEdit()
{
    // The cell may have changed state while the timer ran, so nothing is opened over an editor or
    // a drag in progress. The base class is named because the three-argument edit() declared here
    // hides the one-argument form.
    if (currentIndex().isValid() && state() == NoState)
        QAbstractItemView::edit(currentIndex());
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_clickEdit->stop();
    // The second release of a double-click also arrives at mouseReleaseEvent; with this cleared it
    // does not start the timer again.
    m_pressedSelected = false;
    QTableView::mouseDoubleClickEvent(event);
    emit DblClick();
}

void DBGrid::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 5);
    QTableView::changeEvent(event);
}


void DBGrid::onFocusChanged(QWidget *old, QWidget *now)
{
    const bool wasIn = inside(old);
    const bool isIn = inside(now);
    // Moves between the grid and its own cell editor have both ends inside and are not reported.
    if (wasIn == isIn)
        return;
    // Only moves between controls of this window count; other windows and popups do not.
    if (wasIn && now && now->window() == window()) {
        // The empty row is dropped before Exit is emitted, so its receivers already see the
        // dataset without it. untouchedNewRow() is false for a null dataset, which makes the call
        // on DataSet() valid.
        if (!ReadOnly() && untouchedNewRow())
            DataSet()->Cancel();
        emit Exit();
    } else if (isIn && old && old->window() == window()) {
        emit Enter();
    }
}
