// Moving through a dataset's presented rows and finding one: the current row, the Bof and Eof
// flags, a move by index or by key, and the first row with a value (by the engine's index on
// a whole table, else by a walk).
#include "platform/db/Dataset.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Statement.h"

#include <algorithm>
#include <tuple>

bool Dataset::Bof() const
{
    ensureLoaded();
    return m_bof;
}

bool Dataset::Eof() const
{
    ensureLoaded();
    return m_eof;
}

int Dataset::RecordCount() const
{
    if (!Active())
        return 0;
    ensureLoaded();
    return presentedCount();
}

int Dataset::RecNo() const
{
    if (!Active())
        return -1;
    ensureLoaded();
    return m_cur;
}

void Dataset::First()
{
    requireActive("移动记录");
    ensureLoaded();
    settle();
    m_cur = presentedCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_cur < 0;
    notifyScroll();
}

void Dataset::Last()
{
    requireActive("移动记录");
    ensureLoaded();
    settle();
    m_cur = presentedCount() - 1;
    m_eof = true;
    m_bof = m_cur < 0;
    notifyScroll();
}

void Dataset::Next()
{
    step(true);
}

void Dataset::Prior()
{
    step(false);
}

// One row on, or back: the flag of that direction set when there is no further row that way.
void Dataset::step(bool forward)
{
    requireActive("移动记录");
    ensureLoaded();
    settle();
    m_bof = m_eof = false;
    const int n = presentedCount();
    const int to = m_cur + (forward ? 1 : -1);
    if (n == 0) {
        m_bof = m_eof = true;
        m_cur = -1;
    } else if (to >= 0 && to < n) {
        m_cur = to;
    } else {
        (forward ? m_eof : m_bof) = true;
    }
    notifyScroll();
}

void Dataset::MoveTo(int index)
{
    requireActive("移动记录");
    ensureLoaded();
    if (index == m_cur)
        return;
    settle();
    const int n = presentedCount();
    if (n == 0) {
        m_cur = -1;
        m_bof = m_eof = true;
    } else {
        m_cur = std::clamp(index, 0, n - 1);
        m_bof = m_eof = false;
    }
    notifyScroll();
}

// Rows are kept in key order: read in key order, and a new row's key is larger than any
// key handed out before it.
int Dataset::presentedIndexOfKey(qint64 key) const
{
    int lo = 0;
    int hi = presentedCount();
    if (!m_filtered)
        std::tie(lo, hi) = m_rows.placesOf(key); // keys still being read are not waited for
    const int end = hi;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int idx = rowIndex(mid);
        if (!m_rows.isNew(idx) && m_rows.key(idx) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < end) {
        const int idx = rowIndex(lo);
        if (!m_rows.isNew(idx) && m_rows.key(idx) == key)
            return lo;
    }
    return -1;
}

bool Dataset::MoveToKey(qint64 key)
{
    requireActive("移动记录");
    ensureLoaded();
    if (m_isQuery)
        return false;
    settle();
    const int idx = presentedIndexOfKey(key);
    if (idx < 0)
        return false;
    MoveTo(idx);
    return true;
}

// The first row of the table, in key order, with that value; the index on the column makes
// this one short look-up.
std::optional<qint64> Dataset::firstKeyInTable(int column, const QString &value) const
{
    const QString col = ident(m_columns.at(column));
    const QString table = ident(m_table);
    // An empty text also finds a NULL, as comparing the texts of the rows would.
    const QString sql = value.isEmpty()
        ? QStringLiteral("SELECT min(%3) FROM %1 WHERE %2 = '' OR %2 IS NULL").arg(table, col, keyName())
        : QStringLiteral("SELECT %3 FROM %1 WHERE %2 = ?1 ORDER BY %3 LIMIT 1").arg(table, col, keyName());
    Statement st(*m_cn, sql);
    if (!value.isEmpty())
        st.bindText(1, value);
    if (!st.step() || st.columnIsNull(0))
        return std::nullopt;
    return st.columnInt64(0);
}

void Dataset::MoveToFirstMatch(const QString &column, const QString &value)
{
    requireActive("移动记录");
    ensureLoaded();
    const int col = FieldIndex(column);
    if (col < 0)
        throw DataError(QStringLiteral("找不到字段“%1”。").arg(column));
    First();
    // A whole table, as it stands in the database: the engine finds the row. Anything else
    // (a filter, a query, rows not yet written) is walked.
    const bool wholeTable = !m_isQuery && !m_master && !m_filtered && m_state == DataSetState::Browse;
    if (wholeTable) {
        const std::optional<qint64> key = firstKeyInTable(col, value);
        const int idx = key ? presentedIndexOfKey(*key) : -1;
        if (!key || (idx >= 0 && DisplayValue(idx, col) == value)) {
            if (!key)
                Last();
            else if (idx > 0)
                MoveTo(idx);
            return;
        }
    }
    while (valueAt(col) != value && !Eof())
        Next();
}

std::optional<qint64> Dataset::CurrentKey() const
{
    if (!Active() || m_isQuery)
        return std::nullopt;
    ensureLoaded();
    if (m_cur < 0)
        return std::nullopt;
    const int idx = rowIndex(m_cur);
    if (m_rows.isNew(idx))
        return std::nullopt;
    return m_rows.key(idx);
}
