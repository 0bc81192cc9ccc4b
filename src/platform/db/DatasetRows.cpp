// Reading a dataset's rows into its store (RowStore): each row's values packed as PackedRow
// keeps them. A whole table reads its keys alone (DatasetKeys; the values come block by block,
// DatasetBlocks); a query and a detail read their rows whole. A read that fails leaves the
// rows as they were.
#include "platform/db/Dataset.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

void Dataset::readRows(Statement &st, int firstValueColumn, bool withKey)
{
    std::vector<Row> rows;
    readRows(st, firstValueColumn, withKey, nullptr, rows);
    storeRows(std::move(rows));
}

void Dataset::storeRows(std::vector<Row> &&rows)
{
    for (Row &r : rows)
        m_rows.append(r.key, std::move(r.cells));
}

void Dataset::readRows(Statement &st, int firstValueColumn, bool withKey, const std::vector<int> *from, std::vector<Row> &out)
{
    const int n = from ? int(from->size()) : st.columnCount() - firstValueColumn;
    std::vector<std::pair<const char *, int>> values(size_t(qMax(n, 0))); // text, bytes (-1: NULL)
    while (st.step()) {
        for (int c = 0; c < n; ++c) {
            int len = -1;
            const int source = from ? (*from)[size_t(c)] : c + firstValueColumn;
            const char *text = source >= 0 ? st.columnText(source, &len) : nullptr;
            values[size_t(c)] = {text, len};
        }
        Row r;
        r.key = withKey ? st.columnInt64(0) : qint64(m_rows.size() + int(out.size()));
        r.cells = packCells(values);
        out.push_back(std::move(r));
    }
}

void Dataset::load()
{
    // A read that fails leaves the dataset presenting what it did before.
    RowStore rows;
    std::vector<int> view;
    rows.swap(m_rows);
    view.swap(m_view);
    const QStringList columns = m_columns;
    const QString masterKey = m_loadedMasterKey;
    const bool stale = m_stale;
    const std::vector<int> blocks = m_cachedBlocks;
    try {
        readAll();
        if (onDemand()) {
            // The blocks fetched were of the rows read before. The first block is read with
            // the keys: it is what a list shows first, and a read that fails fails here.
            forgetBlocks();
            if (!m_rows.empty())
                fetchBlock(0, false);
        }
    } catch (...) {
        m_rows.swap(rows);
        m_view.swap(view);
        m_columns = columns;
        m_loadedMasterKey = masterKey;
        m_stale = stale;
        m_cachedBlocks = blocks;
        throw;
    }
}

void Dataset::readAll()
{
    m_cn->requireConnected(QStringLiteral("读取数据"));
    m_rows.clear();
    m_view.clear();
    m_stale = false;
    if (m_isQuery) {
        Statement st(*m_cn, SQLText());
        for (int i = 0; i < m_params.size(); ++i)
            st.bindText(i + 1, m_params.at(i));
        m_columns.clear();
        const int n = st.columnCount();
        for (int i = 0; i < n; ++i)
            m_columns.append(st.columnName(i));
        readRows(st, 0, false);
        return;
    }
    if (m_master) {
        bool wasInt = false;
        const qint64 before = m_loadedMasterKey.toLongLong(&wasInt);
        m_loadedMasterKey = masterKeyText();
        if (m_loadedMasterKey.isEmpty())
            return;
        bool isInt = false;
        const qint64 k = m_loadedMasterKey.toLongLong(&isInt);
        // Read ahead only while the master walks forward, as a report walks it.
        if (isInt && loadFromBatch(k, wasInt && k > before))
            return;
        Statement st(*m_cn, QStringLiteral("SELECT %3, * FROM %1 WHERE %2 = ?1 ORDER BY %2, %3")
                                .arg(ident(m_table), ident(m_columns.at(m_indexColumn)), keyName()));
        if (isInt)
            st.bindInt64(1, k);
        else
            st.bindText(1, m_loadedMasterKey);
        readRows(st, 1, true);
        return;
    }
    readKeys();
}

// The table's integer key column where it has one (the same as SQLite's rowid), so that
// another engine finds its rows by the same key.
QString Dataset::keyName() const
{
    return m_keyColumn >= 0 ? ident(m_columns.at(m_keyColumn)) : QStringLiteral("rowid");
}

void Dataset::ensureLoaded() const
{
    if (m_stale && m_state != DataSetState::Inactive) {
        auto *self = const_cast<Dataset *>(this);
        self->load();
        self->rebuildView();
        self->m_cur = self->presentedCount() > 0 ? 0 : -1;
        self->m_bof = true;
        self->m_eof = self->m_cur < 0;
    }
}
