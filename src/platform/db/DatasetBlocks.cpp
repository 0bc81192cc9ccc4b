// The block cache of a whole table: a row's values are fetched when first needed, a block of
// neighbouring rows by their key range in one statement, and a bounded number of blocks is
// kept (the oldest go). A report's walk asks for its columns alone and has its next blocks
// read ahead on a worker (BlockReadAhead) while it lays out the current ones.
#include "platform/db/Dataset.h"

#include "platform/db/BlockReadAhead.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

#include <algorithm>

bool Dataset::unread(int rowIdx, bool whole) const
{
    const RowStore::Slot *r = m_rows.find(rowIdx);
    return !r || (!r->isNew && (!r->loaded || (whole && r->partial)));
}

const QByteArray &Dataset::cellsOf(int rowIdx, int column) const
{
    auto *self = const_cast<Dataset *>(this);
    const RowStore::Slot *r = m_rows.find(rowIdx);
    if (!r || !r->loaded) {
        self->fetchBlock(rowIdx / kBlockRows, false);
        r = m_rows.find(rowIdx);
    }
    if (r && r->partial && (column < 0 || column >= m_readColumns.size() || !m_readColumns.testBit(column))) {
        self->fetchBlock(rowIdx / kBlockRows, true);
        r = m_rows.find(rowIdx);
    }
    return r ? r->cells : m_rows.cells(rowIdx);
}

void Dataset::SetReadColumns(const QList<int> &columns)
{
    dropReadAhead(); // a walk's end: its connection to the file goes too
    m_readColumns = QBitArray();
    if (columns.isEmpty())
        return;
    m_readColumns = QBitArray(m_columns.size());
    for (int c : columns) {
        if (c >= 0 && c < m_columns.size())
            m_readColumns.setBit(c);
    }
}

// Reads the values of one block of rows by their keys, in one statement; rows the file no
// longer has are presented empty. The oldest block fetched goes when too many are here.
void Dataset::fetchBlock(int block, bool whole)
{
    const int first = block * kBlockRows;
    const int end = std::min(int(m_rows.size()), first + kBlockRows);
    const bool partial = !whole && !m_readColumns.isEmpty();
    const auto [lo, hi] = unreadKeys(block, whole);
    if (hi >= lo) {
        std::vector<int> from;
        const QString sql = blockSql(partial, &from);
        std::vector<Row> found;
        if (!(partial && takeReadAhead(block, lo, hi, sql, &found))) {
            Statement st(*m_cn, sql);
            st.bindInt64(1, lo);
            st.bindInt64(2, hi);
            found.reserve(size_t(end - first));
            readRows(st, 1, true, partial ? &from : nullptr, found);
        }
        size_t f = 0;
        for (int i = first; i < end; ++i) {
            if (!unread(i, whole))
                continue;
            const qint64 key = m_rows.key(i);
            RowStore::Slot &r = m_rows.slot(i);
            r.partial = partial;
            while (f < found.size() && found[f].key < key)
                ++f;
            if (f < found.size() && found[f].key == key) {
                r.cells = std::move(found[f].cells);
            } else {
                r.cells.clear();
                for (int c = 0; c < m_columns.size(); ++c)
                    appendCell(r.cells, nullptr, 0, true);
            }
            r.loaded = true;
        }
    }
    m_cachedBlocks.push_back(block);
    while (int(m_cachedBlocks.size()) > kCachedBlocks) {
        const int old = m_cachedBlocks.front();
        m_cachedBlocks.erase(m_cachedBlocks.begin());
        if (old == block)
            continue; // not what was just read
        const int oldEnd = std::min(int(m_rows.size()), (old + 1) * kBlockRows);
        std::vector<QByteArray> freed;
        m_rows.unload(old * kBlockRows, oldEnd, m_readAhead ? &freed : nullptr);
        for (QByteArray &cells : freed)
            m_readAhead->evict(std::move(cells));
    }
    if (partial)
        startReadAhead(block + 1);
}

// The statement that reads a block's rows by key. A report's walk asks for its printed columns
// alone (`from` then says where each column is in the result); the others stay NULL here.
QString Dataset::blockSql(bool partial, std::vector<int> *from) const
{
    QString columns = QStringLiteral("*");
    if (partial) {
        QStringList list;
        for (int c = 0; c < m_columns.size(); ++c) {
            from->push_back(m_readColumns.testBit(c) ? 1 + int(list.size()) : -1);
            if (m_readColumns.testBit(c))
                list.append(ident(m_columns.at(c)));
        }
        columns = list.isEmpty() ? QStringLiteral("NULL") : list.join(QLatin1Char(','));
    }
    return QStringLiteral("SELECT %1, %3 FROM %2 WHERE %1 BETWEEN ?1 AND ?2 ORDER BY %1").arg(keyName(), ident(m_table), columns);
}

void Dataset::forgetBlocks()
{
    m_cachedBlocks.clear();
    dropReadAhead();
}

// The key range of the rows of `block` still to be read (`whole`: those read in part too);
// empty (lo > hi) when none are.
std::pair<qint64, qint64> Dataset::unreadKeys(int block, bool whole) const
{
    const int first = block * kBlockRows;
    const int end = std::min(int(m_rows.size()), first + kBlockRows);
    qint64 lo = 0;
    qint64 hi = -1;
    for (int i = first; i < end; ++i) {
        if (!unread(i, whole))
            continue;
        if (hi < lo)
            lo = m_rows.key(i);
        hi = m_rows.key(i);
    }
    return {lo, hi};
}

void Dataset::startReadAhead(int block)
{
    if (!m_cn || !m_cn->readsApart() || m_cn->ReadOnly() || m_cn->InTransaction())
        return;
    if (m_readAhead && m_readAhead->covers(block))
        return;
    if (block * kBlockRows >= int(m_rows.size()))
        return;
    if (!m_readAhead)
        m_readAhead = std::make_unique<BlockReadAhead>(kBlockRows);
    std::vector<BlockReadAhead::KeyRange> ranges;
    for (int b = block; b < block + BlockReadAhead::kBlocks && b * kBlockRows < int(m_rows.size()); ++b)
        ranges.push_back(unreadKeys(b, false));
    std::vector<int> from;
    const QString sql = blockSql(true, &from);
    m_readAhead->start(*m_cn, block, std::move(ranges), sql, from);
}

bool Dataset::takeReadAhead(int block, qint64 lo, qint64 hi, const QString &sql, std::vector<Row> *rows)
{
    if (!m_readAhead)
        return false;
    const int next = m_readAhead->collect(block);
    if (next >= 0)
        startReadAhead(next);
    return m_readAhead->take(block, {lo, hi}, sql, *m_cn, rows);
}

void Dataset::dropReadAhead()
{
    m_readAhead.reset();
}
