// Editing a dataset's current row: Browse, Edit and Insert, the pending values, and the
// statement that writes a row (then read back). A pending row settles before anything else
// moves the dataset: posted if changed, dropped if an untouched new row.
#include "platform/db/Dataset.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Statement.h"

#include <QScopedValueRollback>

#include <algorithm>

// Makes sure there is a row to write into before a field is set. setValueAt() and setStoredAt()
// call it from Browse, so typing into a dataset with no records starts its first row instead of
// failing in Edit().
void Dataset::BeginUserEdit()
{
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (RecordCount() == 0)
        Append();
    else
        Edit();
}

void Dataset::Edit()
{
    requireWritable("编辑");
    ensureLoaded();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (m_cur < 0)
        throw DataError(QStringLiteral("数据集“%1”没有当前记录，无法编辑。").arg(m_table));
    // Column -1 asks cellsOf() for the whole row: one that a walk read only in part is fetched
    // again in full, since the pending values start from each column as it was read.
    m_pending.beginFrom(cellsOf(rowIndex(m_cur), -1), m_columns.size());
    m_state = DataSetState::Edit;
    notifyState();
}

// Adds an all-NULL row at the end of the store and makes it current; nothing reaches the database
// until writeRow(). The previous pending row is settled first, because m_pending and m_state hold
// one row at a time. If settling throws, no row is added.
void Dataset::Append()
{
    requireWritable("添加记录");
    ensureLoaded();
    settle();
    if (m_master && m_master->DataSet() && m_master->DataSet()->m_state == DataSetState::Insert)
        m_master->DataSet()->settle(); // the new master row gets the key that links this one
    // Tested after the master has settled: an untouched new master row has been dropped by then,
    // and one that was written has its key.
    if (m_master && masterKeyText().isEmpty())
        throw DataError(QStringLiteral("主表没有当前记录，不能在“%1”中添加明细记录。").arg(m_table));
    const int n = m_columns.size();
    QByteArray cells;
    for (int c = 0; c < n; ++c)
        appendCell(cells, nullptr, 0, true);
    m_rows.appendNew(std::move(cells));
    // The view holds store indexes, so the new row is listed by its index there, whether or not it
    // would match the filter.
    if (m_filtered)
        m_view.push_back(int(m_rows.size()) - 1);
    // Kept for dropNewRow(), which goes back to this row; -1 when there was none.
    m_curBeforeAppend = m_cur;
    m_cur = presentedCount() - 1;
    m_bof = m_eof = false;
    m_pending.begin(n);
    if (m_master && m_indexColumn >= 0)
        m_pending.setLink(m_indexColumn, masterKeyText()); // alone it does not make the row "changed"
    // Set before the signals go out, so that a listener reading the new row gets the pending
    // values, the link among them.
    m_state = DataSetState::Insert;
    if (m_disableCount == 0)
        emit rowsInserted(m_cur, m_cur);
    notifyState();
    notifyScroll();
}

// Reads the row back by its key after a write, so that values the database filled in itself, such
// as column defaults, are shown. When no row comes back the slot keeps what it had.
void Dataset::reloadRow(int idx)
{
    Statement st(*m_cn, QStringLiteral("SELECT %2, * FROM %1 WHERE %2 = ?1").arg(ident(m_table), keyName()));
    st.bindInt64(1, m_rows.key(idx));
    std::vector<Row> read;
    readRows(st, 1, true, nullptr, read);
    if (read.size() == 1) {
        RowStore::Slot &r = m_rows.slot(idx);
        r.cells = std::move(read.front().cells);
        r.loaded = true;
        r.partial = false;
    }
}

DataError Dataset::goneError(const QString &what) const
{
    // Where colleagues write too, the row went because one of them deleted it.
    if (m_cn->sharedWithOthers())
        return DataError(QStringLiteral("要%1的记录已被其他用户删除（表“%2”），本次操作未能完成。").arg(what, m_table));
    return DataError(QStringLiteral("要%1的记录已不在表“%2”中。").arg(what, m_table));
}

// Writes the pending row with an INSERT or an UPDATE of its changed columns, reads it back and
// returns to Browse. The state and the pending values are given up only after the statement and
// the read have succeeded, so an exception leaves the row still being edited. An Edit without
// changed columns runs no UPDATE and is just read again.
void Dataset::writeRow()
{
    // The rows read ahead for the master's next keys may hold this row's old values.
    dropBatch();
    const int idx = rowIndex(m_cur);
    QStringList cols;
    QList<int> which;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_pending.changed(c) && c != m_keyColumn) {
            cols.append(ident(m_columns.at(c)));
            which.append(c);
        }
    }
    const bool inserting = m_state == DataSetState::Insert;
    if (inserting) {
        QString sql;
        // SQL has no INSERT with an empty column list; this is the form for a new row posted with
        // nothing filled in.
        if (cols.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(ident(m_table));
        } else {
            QStringList marks;
            for (int i = 0; i < cols.size(); ++i)
                marks.append(QStringLiteral("?%1").arg(i + 1));
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(ident(m_table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        }
        // The engine hands the new key back (with the row, or kept on the connection).
        sql += m_cn->newKeyClause(keyName());
        Statement st(*m_cn, sql);
        for (int i = 0; i < which.size(); ++i)
            m_pending.bind(st, i + 1, which.at(i));
        try {
            // No run() is called on this path: insertedKey() carries out the insert, which is why
            // constraint errors are caught around it.
            const std::optional<qint64> key = st.insertedKey();
            if (!key)
                throw DataError(QStringLiteral("添加到表“%1”的记录没有得到编号。").arg(m_table));
            m_rows.setKey(idx, *key);
        } catch (const DataError &e) {
            // A constraint may have failed because the master row was deleted meanwhile.
            // masterGone() gives the clearer error if so; otherwise the original one goes on
            // unchanged.
            if (e.kind() == DataError::Kind::Constraint && guardsWrites()) {
                if (std::optional<DataError> gone = masterGone())
                    throw *gone;
            }
            throw;
        }
        m_rows.slot(idx).isNew = false;
    } else if (!cols.isEmpty()) {
        QStringList sets;
        QList<int> newParams;
        for (int i = 0; i < cols.size(); ++i) {
            sets.append(QStringLiteral("%1 = ?%2").arg(cols.at(i)).arg(i + 1));
            newParams.append(i + 1);
        }
        const bool guarded = guardsWrites();
        // Parameters are numbered in three runs. With two changed columns, ?1 and ?2 are the new
        // values, ?3 is the key, and the values as read start at ?4.
        const int asReadParam = which.size() + 2;
        Statement st(*m_cn, QStringLiteral("UPDATE %1 SET %2 WHERE %4 = ?%3")
                                .arg(ident(m_table), sets.join(QLatin1Char(',')))
                                .arg(which.size() + 1)
                                .arg(keyName())
                            + (guarded ? unchangedSince(which, asReadParam, newParams) : QString()));
        for (int i = 0; i < which.size(); ++i)
            m_pending.bind(st, i + 1, which.at(i));
        st.bindInt64(which.size() + 1, m_rows.key(idx));
        if (guarded)
            bindAsRead(st, which, asReadParam, m_pending.asRead());
        st.run();
        // Without the guard only the key can fail to match, so the row is gone. With it, a changed
        // column may also differ from what was read, and writeConflict() makes the error.
        if (st.changes() == 0)
            throw guarded ? writeConflict(idx, which) : goneError(QStringLiteral("保存"));
    }
    reloadRow(idx);
    m_state = DataSetState::Browse;
    m_pending.end();
    notifyState();
    notifyRecord();
    // `inserting` was taken before the write because m_state is already Browse here. An edit never
    // writes the key column, so it has no new key to announce.
    if (inserting && m_disableCount == 0)
        emit keyChanged();
}

void Dataset::Post()
{
    requireActive("保存记录");
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    emit updateDataRequested();
    // A handler of the signal may itself have posted or cancelled the row. Unlike settle(), what
    // remains is written even if untouched, so an empty new row is inserted.
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    writeRow();
}

// The row leaves the store and, filtered, the view; the rows after it move up one.
void Dataset::eraseRow(int idx, int presented)
{
    m_rows.erase(idx);
    if (m_filtered) {
        m_view.erase(m_view.begin() + presented);
        // With a view of {0, 2, 5}, erasing store row 2 first leaves {0, 5}, then {0, 4}.
        for (int &v : m_view) {
            if (v > idx)
                --v;
        }
    }
}

void Dataset::dropNewRow()
{
    const int idx = rowIndex(m_cur);
    const int presented = m_cur;
    eraseRow(idx, presented);
    m_state = DataSetState::Browse;
    m_pending.end();
    const int n = presentedCount();
    // Back to the row that was current before the append, as if it had never happened.
    const int back = m_curBeforeAppend >= 0 ? m_curBeforeAppend : presented;
    // With three rows and row 1 current, an append moved to row 3; dropping it returns to 1. If
    // the dataset was empty before, n is 0 and there is no current row.
    m_cur = n == 0 ? -1 : std::min(back, n - 1);
    if (n == 0)
        m_bof = m_eof = true;
    if (m_disableCount == 0)
        emit rowsRemoved(presented, presented);
    notifyState();
    notifyScroll();
}

void Dataset::Cancel()
{
    if (m_state == DataSetState::Insert) {
        dropNewRow();
    } else if (m_state == DataSetState::Edit) {
        // The store's cells were not touched by the edit, so ending the pending values is enough
        // to show the old ones again.
        m_state = DataSetState::Browse;
        m_pending.end();
        notifyState();
        notifyRecord();
    }
}

void Dataset::settle()
{
    if (m_settling || (m_state != DataSetState::Edit && m_state != DataSetState::Insert))
        return;
    {
        // Stops a handler that moves the dataset from settling the same row again; the flag is
        // restored even if the handler throws.
        const QScopedValueRollback settling(m_settling, true);
        emit updateDataRequested();
    }
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    if (m_pending.modified())
        writeRow();
    else if (m_state == DataSetState::Insert)
        dropNewRow();
    else
        Cancel();
}

void Dataset::Delete()
{
    requireWritable("删除记录");
    ensureLoaded();
    // A new row is not in the database yet, so no statement is needed.
    if (m_state == DataSetState::Insert) {
        dropNewRow();
        return;
    }
    if (presentedCount() == 0 || m_cur < 0)
        throw DataError(QStringLiteral("数据集“%1”中没有记录，无法删除。").arg(m_table));
    if (m_state == DataSetState::Edit) {
        m_state = DataSetState::Browse;
        m_pending.end();
    }
    m_cn->requireConnected(QStringLiteral("删除记录"));
    dropBatch();
    const int idx = rowIndex(m_cur);
    const int presented = m_cur;
    const bool guarded = guardsWrites();
    // Under the guard a delete compares all columns but the key, where an update compares just
    // those it writes.
    QList<int> every;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (c != m_keyColumn)
            every.append(c);
    }
    Statement st(*m_cn, QStringLiteral("DELETE FROM %1 WHERE %2 = ?1").arg(ident(m_table), keyName())
                            + (guarded ? unchangedSince(every, 2, {}) : QString()));
    st.bindInt64(1, m_rows.key(idx));
    if (guarded)
        bindAsRead(st, every, 2, cellsOf(idx, -1));
    st.run();
    if (st.changes() == 0) {
        if (!guarded)
            throw goneError(QStringLiteral("删除"));
        // If this returns instead of throwing, the row is taken out below as after a delete.
        deleteConflict(idx);
    }
    eraseRow(idx, presented);
    const int n = presentedCount();
    // The next row moves into the deleted one's place and becomes current. Deleting the last of
    // five (index 4) leaves four, so index 3 is current.
    m_cur = n == 0 ? -1 : std::min(presented, n - 1);
    m_bof = m_eof = (n == 0);
    if (m_disableCount == 0)
        emit rowsRemoved(presented, presented);
    notifyState();
    notifyScroll();
}

void Dataset::UpdateBatch()
{
    requireActive("保存更改");
    // Only one row can be pending, so the batch is that row; an untouched new one is dropped, not
    // inserted as Post() would.
    settle();
}

void Dataset::CancelBatch()
{
    requireActive("取消更改");
    Cancel();
}
