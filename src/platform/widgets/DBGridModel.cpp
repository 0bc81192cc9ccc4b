/*
 * Presents a dataset's rows to Qt views as a table, fetching each cell's value from the dataset
 * when a view asks for it. Signals of the data source drive the model: onReset() rebuilds the
 * cached row count and field names, while the insert and remove handlers adjust the row count step
 * by step. The dataset has already changed when those signals arrive, so datasetRow() translates
 * the view's older row numbers through m_shiftFrom and m_shift. m_indicatorRow remembers the row
 * last marked as current, so that both the old and the new mark can be redrawn.
 */
#include "platform/widgets/DBGridModel.h"

#include "platform/db/DataError.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"

namespace {

constexpr Qt::Alignment defaultAlignment = Qt::AlignLeft | Qt::AlignVCenter;

// Fills in an axis that has no alignment: AlignRight alone becomes right and vertically centred,
// and an empty value becomes left and vertically centred.
Qt::Alignment effective(Qt::Alignment a)
{
    if (!(a & Qt::AlignHorizontal_Mask))
        a |= Qt::AlignLeft;
    if (!(a & Qt::AlignVertical_Mask))
        a |= Qt::AlignVCenter;
    return a;
}

} // namespace

void DBGridColumn::SetTitle(const QString &title)
{
    m_title = title;
    m_model->columnChanged(this);
}

void DBGridColumn::SetTitleAlignment(Qt::Alignment a)
{
    m_titleAlignment = a;
    m_model->columnChanged(this);
}

void DBGridColumn::SetAlignment(Qt::Alignment a)
{
    m_alignment = a;
    m_model->columnChanged(this);
}

DBGridModel::DBGridModel(QObject *parent) : QAbstractTableModel(parent) {}

DBGridModel::~DBGridModel() = default;

Dataset *DBGridModel::dataset() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

void DBGridModel::setDataSource(DataSource *source)
{
    // Disconnecting first also keeps the signals from being connected twice when the same source
    // is set again.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &DataSource::dataSetChanged, this, &DBGridModel::onReset);
        connect(source, &DataSource::activeChanged, this, &DBGridModel::onReset);
        connect(source, &DataSource::rowsInserted, this, &DBGridModel::onRowsInserted);
        connect(source, &DataSource::rowsRemoved, this, &DBGridModel::onRowsRemoved);
        connect(source, &DataSource::recordChanged, this, &DBGridModel::onRecordChanged);
        connect(source, &DataSource::stateChanged, this, &DBGridModel::onStateChanged);
        connect(source, &DataSource::scrolled, this, &DBGridModel::onScrolled);
    }
    onReset();
}

// The first column switches the grid from the dataset's fields to its own list, so the count may
// drop from, say, 12 to 1; a full reset covers that. The model owns the column, and the returned
// pointer survives growth of the vector, which moves only the unique_ptrs.
DBGridColumn *DBGridModel::addColumn(const QString &field)
{
    beginResetModel();
    m_columns.push_back(std::make_unique<DBGridColumn>(this, field));
    endResetModel();
    return m_columns.back().get();
}

// Null for every index while no columns are defined; data() and headerData() then use the default
// alignment and the field names.
DBGridColumn *DBGridModel::column(int i) const
{
    return i >= 0 && i < int(m_columns.size()) ? m_columns[size_t(i)].get() : nullptr;
}

int DBGridModel::fieldIndex(int column) const
{
    Dataset *ds = dataset();
    if (!ds || !ds->Active())
        return -1;
    if (m_columns.empty())
        return column >= 0 && column < ds->FieldCount() ? column : -1;
    const DBGridColumn *c = this->column(column);
    return c ? ds->FieldIndex(c->FieldName()) : -1;
}

void DBGridModel::setReadOnly(bool on)
{
    if (on == m_readOnly)
        return;
    m_readOnly = on;
    // An empty role list means that any role may have changed, so views look at all the cells
    // again.
    if (m_rows > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1), {});
}

bool DBGridModel::changingRows() const
{
    return m_changing > 0;
}

int DBGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DBGridModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_columns.empty() ? int(m_defaultFields.size()) : int(m_columns.size());
}

// With rows 2 to 3 newly inserted, the view's row 2 is dataset row 4. With rows 2 to 3 removed,
// m_shift is -2: view rows 2 and 3 give -1, and view row 4 is dataset row 2.
int DBGridModel::datasetRow(int row) const
{
    if (m_shiftFrom < 0 || row < m_shiftFrom)
        return row;
    if (m_shift > 0)
        return row + m_shift; // rows the dataset has inserted before this one
    if (row < m_shiftFrom - m_shift)
        return -1; // a row the dataset no longer has
    return row + m_shift;
}

QVariant DBGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= columnCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        Dataset *ds = dataset();
        const int row = datasetRow(index.row());
        const int field = fieldIndex(index.column());
        if (!ds || row < 0 || field < 0)
            return QString();
        try {
            return ds->DisplayValue(row, field);
        } catch (const DataError &e) {
            // A repaint while another statement of the connection is under way (waiting for
            // the server, its progress dialog up): the cell is drawn again once the dataset
            // has read, instead of a message in the middle of painting.
            if (e.kind() != DataError::Kind::Locked)
                throw;
            return QString();
        }
    }
    case Qt::TextAlignmentRole: {
        const DBGridColumn *c = column(index.column());
        return QVariant::fromValue(effective(c ? c->Alignment() : defaultAlignment));
    }
    default:
        return QVariant();
    }
}

bool DBGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (m_readOnly || role != Qt::EditRole || !index.isValid() || index.row() >= m_rows)
        return false;
    Dataset *ds = dataset();
    const int field = fieldIndex(index.column());
    // Cells are edited in the current row only: that is the row the dataset edits.
    if (!ds || field < 0 || datasetRow(index.row()) != ds->RecNo())
        return false;
    // fieldIndex() counts from 0, FieldByNumber() from 1. Announcing the new value to views is
    // left to onRecordChanged().
    ds->FieldByNumber(field + 1).SetAsString(value.toString());
    return true;
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columnCount())
            return QVariant();
        const DBGridColumn *c = column(section);
        if (role == Qt::DisplayRole)
            return c ? c->Title() : m_defaultFields.value(section);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(effective(c ? c->TitleAlignment() : defaultAlignment));
        return QVariant();
    }
    if (role != IndicatorRole || section < 0 || section >= m_rows)
        return QVariant();
    Dataset *ds = dataset();
    if (!ds || !ds->Active() || datasetRow(section) != ds->RecNo())
        return int(NoIndicator);
    switch (ds->State()) {
    case DataSetState::Edit:
        return int(EditingRow);
    case DataSetState::Insert:
        return int(InsertingRow);
    default:
        return int(CurrentRow);
    }
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Rows are not told apart here; setData() turns down all but the current one.
    if (!m_readOnly && fieldIndex(index.column()) >= 0)
        f |= Qt::ItemIsEditable;
    return f;
}

void DBGridModel::columnChanged(DBGridColumn *c)
{
    for (int i = 0; i < int(m_columns.size()); ++i) {
        if (m_columns[size_t(i)].get() != c)
            continue;
        emit headerDataChanged(Qt::Horizontal, i, i);
        if (m_rows > 0)
            emit dataChanged(index(0, i), index(m_rows - 1, i), {Qt::TextAlignmentRole});
    }
}

void DBGridModel::onReset()
{
    Dataset *ds = dataset();
    // Raised before beginResetModel(), because views react within the begin and end calls. Being a
    // counter, it stays above zero until the outermost of nested changes has ended.
    ++m_changing;
    beginResetModel();
    const bool active = ds && ds->Active();
    m_rows = active ? ds->RecordCount() : 0;
    m_defaultFields = active ? ds->FieldNames() : QStringList();
    m_shiftFrom = -1;
    m_shift = 0;
    m_indicatorRow = active ? ds->RecNo() : -1;
    endResetModel();
    --m_changing;
    // Sent after the counter drops, so listeners to an unnested reset find changingRows() false.
    emit currentRowChanged(m_indicatorRow);
}

void DBGridModel::onRowsInserted(int first, int last)
{
    Dataset *ds = dataset();
    const int n = last - first + 1;
    // first may equal m_rows, which is an append. The count check catches news that does not fit:
    // with 10 rows known and 2 announced, the dataset must hold 12, else everything is read anew.
    if (!ds || n <= 0 || first < 0 || first > m_rows || ds->RecordCount() != m_rows + n) {
        onReset();
        return;
    }
    ++m_changing;
    // beginInsertRows() emits a signal during which views may still read by the old row numbers,
    // so the shift has to be in place before it and dropped straight after.
    m_shiftFrom = first;
    m_shift = n;
    beginInsertRows(QModelIndex(), first, last);
    m_shiftFrom = -1;
    m_shift = 0;
    m_rows += n;
    endInsertRows();
    --m_changing;
}

void DBGridModel::onRowsRemoved(int first, int last)
{
    Dataset *ds = dataset();
    const int n = last - first + 1;
    if (!ds || n <= 0 || first < 0 || last >= m_rows || ds->RecordCount() != m_rows - n) {
        onReset();
        return;
    }
    ++m_changing;
    m_shiftFrom = first;
    m_shift = -n;
    beginRemoveRows(QModelIndex(), first, last);
    m_shiftFrom = -1;
    m_shift = 0;
    m_rows -= n;
    // With rows 2 to 3 removed, a mark on row 5 moves to 3 and a mark on row 3 is cleared.
    if (m_indicatorRow > last)
        m_indicatorRow -= n;
    else if (m_indicatorRow >= first)
        m_indicatorRow = -1;
    endRemoveRows();
    --m_changing;
}

void DBGridModel::rowChanged(int row)
{
    if (row < 0 || row >= m_rows || columnCount() == 0)
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
}

void DBGridModel::indicatorChanged()
{
    Dataset *ds = dataset();
    const int now = ds && ds->Active() ? ds->RecNo() : -1;
    const int old = m_indicatorRow;
    m_indicatorRow = now;
    // When the row stays the same and just its state differs, the second signal alone redraws it.
    if (old >= 0 && old < m_rows && old != now)
        emit headerDataChanged(Qt::Vertical, old, old);
    if (now >= 0 && now < m_rows)
        emit headerDataChanged(Qt::Vertical, now, now);
}

void DBGridModel::onRecordChanged()
{
    Dataset *ds = dataset();
    if (ds && ds->Active())
        rowChanged(ds->RecNo());
}

void DBGridModel::onStateChanged()
{
    // Values that change with the state (a post, a cancel) come with their own news.
    indicatorChanged();
}

void DBGridModel::onScrolled()
{
    // Taken first because indicatorChanged() overwrites it. It may be -1, which rowChanged()
    // ignores.
    const int old = m_indicatorRow;
    indicatorChanged();
    if (old != m_indicatorRow)
        rowChanged(old);
    emit currentRowChanged(m_indicatorRow);
}
