// The row being edited (see PendingRow.h).
#include "platform/db/PendingRow.h"

#include "platform/db/PackedRow.h"
#include "platform/db/Statement.h"
#include "platform/db/StoredText.h"

void PendingRow::begin(int columns)
{
    m_text = QVector<QString>(columns);
    m_stored.clear();
    m_changed = QBitArray(columns);
    m_modified = false;
}

void PendingRow::beginFrom(const QByteArray &cells, int columns)
{
    begin(columns);
    m_asRead = cells;
    for (int c = 0; c < columns; ++c)
        m_text[c] = storedText(packedCell(cells, c, nullptr));
}

void PendingRow::end()
{
    // The set flags and the row as read outlive this; begin() later resets the flags but not the
    // row.
    m_modified = false;
    m_text.clear();
    m_stored.clear();
}

QByteArray PendingRow::stored(int column) const
{
    const auto it = m_stored.constFind(column);
    return it != m_stored.constEnd() ? it.value() : m_text.value(column).toUtf8();
}

bool PendingRow::setText(int column, const QString &text)
{
    // A text equal to the loaded value still counts as a change while the column is unset; only
    // repeating a value already set is skipped.
    if (m_text.value(column) == text && m_changed.testBit(column))
        return false;
    m_text[column] = text;
    // Bytes given earlier would otherwise win over the new text in stored() and bind().
    m_stored.remove(column);
    m_changed.setBit(column);
    m_modified = true;
    return true;
}

void PendingRow::setStored(int column, const QByteArray &bytes)
{
    m_text[column] = storedText(bytes);
    m_stored.insert(column, bytes);
    m_changed.setBit(column);
    m_modified = true;
}

void PendingRow::setLink(int column, const QString &key)
{
    m_text[column] = key;
    if (!key.isEmpty())
        m_changed.setBit(column);
}

void PendingRow::bind(Statement &st, int index, int column) const
{
    // Exact bytes go before the text, as in stored(): m_text holds only their decoded form, which
    // need not convert back to the same bytes.
    const auto it = m_stored.constFind(column);
    if (it != m_stored.constEnd())
        st.bindText(index, it.value());
    else
        st.bindText(index, m_text.at(column));
}
