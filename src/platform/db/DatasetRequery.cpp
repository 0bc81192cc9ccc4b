// Filtering a dataset and reading its rows anew, whole or not at all: a list that fails to
// read (a colleague's lock, a locked file) goes on showing what it showed. The presented rows
// are the view, the filter's row indexes; without a filter every row is presented.
#include "platform/db/Dataset.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Filter.h"
#include "platform/db/Statement.h"

#include <algorithm>

// Holds what present() replaces until the new presentation succeeds. Without withRows the members
// from rows to stale stay unused, and putBack leaves the dataset's own rows alone.
struct Dataset::Presented
{
    bool withRows = false;
    RowStore rows;
    std::vector<int> blocks;
    KeyStamp keyStamp;
    RowStore::KeysRef keysRef;
    QStringList columns;
    QString masterKey;
    bool stale = false;
    std::vector<int> view;
    std::unique_ptr<::Filter> filter;
    QString filterText;
    bool filtered = false;
    int cur = -1;
    bool bof = true;
    bool eof = true;
};

// Swaps the view out, and the rows too for a reread, so that the dataset holds neither afterwards
// and nothing is copied.
Dataset::Presented Dataset::setAside(bool withRows)
{
    Presented p;
    p.view.swap(m_view);
    p.filter = std::move(m_filter);
    p.filterText = m_filterText;
    p.filtered = m_filtered;
    p.cur = m_cur;
    p.bof = m_bof;
    p.eof = m_eof;
    p.withRows = withRows;
    if (withRows) {
        p.rows.swap(m_rows);
        p.blocks.swap(m_cachedBlocks);
        // Copied, not cleared: readKeys takes this stamp and reference up again if nothing has
        // changed, and keyName needs the columns during the read.
        p.keyStamp = m_keyStamp;
        p.keysRef = m_keysRef;
        p.columns = m_columns;
        p.masterKey = m_loadedMasterKey;
        p.stale = m_stale;
    }
    return p;
}

// load() restores only the emptied rows it started from when it fails; the rows shown before come
// back here.
void Dataset::putBack(Presented &&p)
{
    m_view.swap(p.view);
    m_filter = std::move(p.filter);
    m_filterText = p.filterText;
    m_filtered = p.filtered;
    m_cur = p.cur;
    m_bof = p.bof;
    m_eof = p.eof;
    if (p.withRows) {
        dropReadAhead(); // it read ahead for the rows that failed
        m_rows.swap(p.rows);
        m_cachedBlocks.swap(p.blocks);
        m_keyStamp = p.keyStamp;
        m_keysRef = p.keysRef;
        m_columns = p.columns;
        m_loadedMasterKey = p.masterKey;
        m_stale = p.stale;
    }
}

// keepRow: stay on the current row when it is still presented (a refresh), else near where it
// was; otherwise the first row (a new presentation).
void Dataset::present(const QString &text, bool filtered, bool reread, bool keepRow)
{
    ensureLoaded();
    settle();
    filtered = filtered && !text.trimmed().isEmpty(); // an empty filter lets every row through
    // A filter that cannot be read changes nothing.
    std::unique_ptr<::Filter> filter;
    if (filtered)
        filter = filterFor(text);
    // Taken before setAside empties the rows that CurrentKey looks at. A query or a row not yet
    // written gives no key, so its place has to serve.
    const std::optional<qint64> key = CurrentKey();
    const int oldCur = m_cur;
    if (reread)
        dropBatch();
    Presented before = setAside(reread);
    m_filter = std::move(filter);
    m_filterText = text;
    m_filtered = filtered;
    try {
        if (reread)
            load();
        // Inside the try as well: on a whole table this runs a statement, which can fail after the
        // load succeeded.
        rebuildView();
    } catch (...) {
        putBack(std::move(before));
        throw;
    }
    const int n = presentedCount();
    m_cur = n > 0 ? 0 : -1;
    if (keepRow) {
        m_cur = -1;
        if (key) {
            for (int i = 0; i < n; ++i) {
                if (m_rows.key(rowIndex(i)) == *key) {
                    m_cur = i;
                    break;
                }
            }
        }
        // The row is gone or had no key: its old place is kept within the rows left. Place 7 among
        // five rows becomes 4, and -1 becomes 0.
        if (m_cur < 0 && n > 0)
            m_cur = std::clamp(oldCur, 0, n - 1);
        m_bof = m_eof = (n == 0);
    } else {
        m_bof = true;
        m_eof = m_cur < 0;
    }
    notifyReset();
}

void Dataset::Requery(const QString &text, bool filtered, bool reread)
{
    requireActive("刷新");
    present(text, filtered, reread, false);
}

// A text stored by RequeryKeys stands for its key set and is not parsed, so a later Refresh with
// that text filters by the same keys.
std::unique_ptr<::Filter> Dataset::filterFor(const QString &text) const
{
    if (m_keySet && text == m_keySetText)
        return std::make_unique<::Filter>(::Filter::ofKeys(m_keySet));
    return std::make_unique<::Filter>(::Filter::parse(text, m_columns));
}

void Dataset::RequeryKeys(const QString &text, std::vector<qint64> keys, bool reread)
{
    requireActive("刷新");
    // present() takes a blank text as no filter and would show every row; a query's rows have only
    // running numbers for keys.
    if (m_isQuery || text.trimmed().isEmpty())
        throw DataError(QStringLiteral("只有表的记录才能按键筛选，且筛选条件不能为空。"));
    // rebuildView finds keys by binary search, which needs them sorted: 9, 3, 9 becomes 3, 9.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const QString oldText = m_keySetText;
    std::shared_ptr<const std::vector<qint64>> oldSet = m_keySet;
    // Set before present(), because filterFor reads both; the old pair returns if that fails.
    m_keySetText = text;
    m_keySet = std::make_shared<const std::vector<qint64>>(std::move(keys));
    try {
        present(text, true, reread, false);
    } catch (...) {
        m_keySetText = oldText;
        m_keySet = std::move(oldSet);
        throw;
    }
}

void Dataset::rebuildView()
{
    m_view.clear();
    if (!m_filtered || !m_filter)
        return;
    m_view.reserve(m_rows.size() / 4 + 16);
    if (const std::vector<qint64> *keys = m_filter->keys()) {
        for (int i = 0; i < int(m_rows.size()); ++i) {
            if (!m_rows.isNew(i) && std::binary_search(keys->begin(), keys->end(), m_rows.key(i)))
                m_view.push_back(i);
        }
        return;
    }
    if (onDemand()) {
        // The engine reads the table once with the filter's own matcher; its keys, in key
        // order, are matched to the rows here.
        QStringList terms;
        // The size is taken before the append, so the first term gets ?1, matching the order in
        // which the literals are bound below.
        for (const ::Filter::Term &t : m_filter->terms())
            terms.append(QStringLiteral("%1(%2, ?%3)")
                             .arg(t.like ? QStringLiteral("filter_like") : QStringLiteral("filter_equal"),
                                  ident(m_columns.at(t.column)))
                             .arg(terms.size() + 1));
        Statement st(*m_cn, QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %1")
                             .arg(keyName(), ident(m_table), terms.join(QStringLiteral(" OR "))));
        for (size_t i = 0; i < m_filter->terms().size(); ++i) {
            const QByteArray &lit = m_filter->terms()[i].literal;
            st.bindText(int(i) + 1, QString::fromUtf8(lit.constData(), lit.size()));
        }
        int i = 0;
        const int n = int(m_rows.size());
        while (st.step()) {
            const qint64 key = st.columnInt64(0);
            // Both sides are in key order, so one pass is enough. With rows 3, 5, 9 and engine
            // keys 5, 7, 9 the view becomes 1, 2: key 7, which no row here has, stops at row 9
            // without using it up, and 9 then matches.
            while (i < n && (m_rows.isNew(i) || m_rows.key(i) < key))
                ++i;
            if (i < n && m_rows.key(i) == key)
                m_view.push_back(i++);
        }
        return;
    }
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const QByteArray &cells = cellsOf(i, -1);
        if (m_filter->accepts([&](int col) { return packedCell(cells, col, nullptr); }))
            m_view.push_back(i);
    }
}

// Unless a filter is in force on an open dataset, the text is only kept for SetFiltered. A blank
// text given while filtered switches the filter off, so the next text is only kept too.
void Dataset::SetFilter(const QString &text)
{
    if (text == m_filterText)
        return;
    if (m_filtered && Active())
        present(text, true, false, false);
    else
        m_filterText = text;
}

// While closed, only the flag is kept. Switching off keeps the text, so that switching on again
// applies the same filter.
void Dataset::SetFiltered(bool on)
{
    if (!Active()) {
        if (on && m_filterText.trimmed().isEmpty())
            on = false;
        m_filtered = on;
        return;
    }
    if (on == m_filtered)
        return;
    ensureLoaded();
    settle();
    if (on && m_filterText.trimmed().isEmpty())
        return; // an empty filter lets every row through
    present(m_filterText, on, false, false);
}

void Dataset::Refresh()
{
    requireActive("刷新");
    present(m_filterText, m_filtered, true, true);
}
