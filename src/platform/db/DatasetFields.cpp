// The current row's fields and any presented row's values: read from the row store, or from
// the pending values while the row is edited; a field written starts editing its row.
#include "platform/db/Dataset.h"

#include "platform/db/DataError.h"
#include "platform/db/StoredText.h"

// A Field holds just its dataset and column index, so it follows the current row: the same Field
// gives another value once the dataset moves.
QString Field::AsString() const { return m_ds->valueAt(m_index); }
void Field::SetAsString(const QString &text) const { m_ds->setValueAt(m_index, text); }
QByteArray Field::AsStored() const
{
    // StoredValue() answers a closed dataset with an empty value, which could not be told from an
    // empty field; hence the check here.
    if (!m_ds->Active())
        throw DataError(QStringLiteral("数据集“%1”未打开，无法读取字段。").arg(m_ds->TableName()));
    return m_ds->StoredValue(m_ds->RecNo(), m_index);
}
void Field::SetAsStored(const QByteArray &bytes) const { m_ds->setStoredAt(m_index, bytes); }
bool Field::IsNull() const { return m_ds->isNullAt(m_index); }
QString Field::FieldName() const { return m_ds->FieldNames().value(m_index); }

int Dataset::FieldIndex(const QString &name) const
{
    // Case is ignored, and the first match wins.
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

Field Dataset::FieldByName(const QString &name)
{
    const int i = FieldIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("找不到字段“%1”。").arg(name));
    return Field(this, i);
}

Field Dataset::FieldByNumber(int column)
{
    // Columns count from 1 here and from 0 inside: column 1 is index 0.
    if (column < 1 || column > m_columns.size())
        throw DataError(QStringLiteral("没有第 %1 列（共 %2 列）。").arg(column).arg(m_columns.size()));
    return Field(this, column - 1);
}

// `row` is a place among the presented rows, which rowIndex() turns into a store index. A closed
// dataset or a bad column or row gives an empty text, not an error, and the first two do not cause
// a load.
QString Dataset::DisplayValue(int row, int column) const
{
    if (!Active() || column < 0 || column >= m_columns.size())
        return QString();
    ensureLoaded();
    if (row < 0 || row >= presentedCount())
        return QString();
    if (row == m_cur && (m_state == DataSetState::Edit || m_state == DataSetState::Insert))
        return m_pending.text(column);
    // Passing the column lets a row read in part serve it if the walk asked for that column;
    // otherwise the whole row is fetched.
    const QByteArray cell = packedCell(cellsOf(rowIndex(row), column), column, nullptr);
    return storedText(cell);
}

QByteArray Dataset::StoredValue(int row, int column) const
{
    if (!Active() || column < 0 || column >= m_columns.size())
        return QByteArray();
    ensureLoaded();
    if (row < 0 || row >= presentedCount())
        return QByteArray();
    if (row == m_cur && (m_state == DataSetState::Edit || m_state == DataSetState::Insert))
        return m_pending.stored(column);
    // A row of a whole table may not be here yet: fetched like any other read.
    const QByteArray cell = packedCell(cellsOf(rowIndex(row), column), column, nullptr);
    // Copies the bytes, so the result stays valid after the row's block is unloaded.
    return QByteArray(cell.constData(), cell.size());
}

// Gives the current field without copying. False means the row is being edited and its value must
// be got from the pending values, as through StoredValue(); true with an empty view also covers
// having no current row or no such column. The view lasts only while the row's cells stay as they
// are: a reload, an erase or unloading the block ends it.
bool Dataset::CurrentStoredBytes(int column, QByteArrayView *bytes) const
{
    if (!Active())
        throw DataError(QStringLiteral("数据集“%1”未打开，无法读取字段。").arg(m_table));
    ensureLoaded();
    *bytes = QByteArrayView();
    if (m_cur < 0 || column < 0 || column >= m_columns.size() || m_cur >= presentedCount())
        return true;
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return false;
    const QByteArray cell = packedCell(cellsOf(rowIndex(m_cur), column), column, nullptr);
    *bytes = QByteArrayView(cell.constData(), cell.size()); // inside the row's cells
    return true;
}

QString Dataset::valueAt(int column) const
{
    if (!Active())
        throw DataError(QStringLiteral("数据集“%1”未打开，无法读取字段。").arg(m_table));
    // Loading comes before the test of m_cur, which masterMoved() leaves at -1 until the rows are
    // read anew.
    ensureLoaded();
    if (m_cur < 0)
        return QString();
    return DisplayValue(m_cur, column);
}

bool Dataset::isNullAt(int column) const
{
    if (!Active())
        return true;
    ensureLoaded();
    if (m_cur < 0)
        return true;
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        // A changed column counts as not null, whatever was written to it. An unchanged one is
        // answered from the store, where a new row's cells are all NULL.
        if (m_pending.changed(column))
            return false;
    }
    bool isNull = true;
    packedCell(cellsOf(rowIndex(m_cur), column), column, &isNull);
    return isNull;
}

void Dataset::setValueAt(int column, const QString &text)
{
    requireWritable("修改字段");
    ensureLoaded();
    // Must come before the value is set, since starting an edit fills m_pending afresh. On an
    // empty dataset this appends a row.
    if (m_state == DataSetState::Browse)
        BeginUserEdit();
    if (m_pending.setText(column, text))
        notifyRecord();
}

void Dataset::setStoredAt(int column, const QByteArray &bytes)
{
    requireWritable("修改字段");
    ensureLoaded();
    if (m_state == DataSetState::Browse)
        BeginUserEdit();
    // Unlike setValueAt(), listeners are told on each call, without asking whether the value
    // differs.
    m_pending.setStored(column, bytes);
    notifyRecord();
}
