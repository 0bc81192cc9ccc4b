// The read-ahead's worker and its own read-only connection to the file (see BlockReadAhead.h).
#include "platform/db/BlockReadAhead.h"

#include "platform/db/Connection.h"
#include "platform/db/Engine.h"

#include <QThreadPool>

#include <algorithm>

namespace {

// The worker's read: the statement each block would be read with, on its own connection,
// once for each block.
std::vector<std::vector<PackedRow>> readApart(EngineReader &reader, const QByteArray &sql,
                                              const std::vector<BlockReadAhead::KeyRange> &ranges,
                                              const std::vector<int> &from, int blockRows)
{
    const std::unique_ptr<EngineStatement> st = reader.prepare(sql);
    std::vector<std::vector<PackedRow>> blocks(ranges.size());
    std::vector<std::pair<const char *, int>> values(from.size());
    for (size_t b = 0; b < ranges.size(); ++b) {
        const auto [lo, hi] = ranges[b];
        if (hi < lo)
            continue;
        st->reset();
        st->bindInt64(1, lo);
        st->bindInt64(2, hi);
        std::vector<PackedRow> &out = blocks[b];
        out.reserve(size_t(blockRows));
        while (st->step()) {
            for (size_t c = 0; c < from.size(); ++c) {
                const int source = from[c];
                int len = -1;
                const char *text = source >= 0 ? st->columnText(source, &len) : nullptr;
                values[c] = {text, text ? len : -1};
            }
            PackedRow r;
            r.key = st->columnInt64(0);
            r.cells = packCells(values);
            out.push_back(std::move(r));
        }
    }
    return blocks;
}

} // namespace

BlockReadAhead::BlockReadAhead(int blockRows) : m_blockRows(blockRows) {}

BlockReadAhead::~BlockReadAhead()
{
    if (m_pendingRows.valid())
        m_pendingRows.wait();
}

void BlockReadAhead::start(const Connection &cn, int first, std::vector<KeyRange> ranges, const QString &sql,
                           const std::vector<int> &from)
{
    if (m_pendingRows.valid()) {
        m_pendingRows.wait(); // a read the walk has left behind
        m_pendingRows = {};
        m_pending = {};
    }
    const bool any = std::any_of(ranges.begin(), ranges.end(), [](const KeyRange &r) { return r.first <= r.second; });
    if (!any)
        return;
    if (!m_reader) {
        // Used by one thread at a time (the worker's read, or this thread while none runs).
        m_reader = cn.openReader();
        if (!m_reader)
            return;
    }
    Batch batch;
    batch.first = first;
    batch.ranges = std::move(ranges);
    batch.sql = sql;
    batch.writes = cn.writeCount();
    auto promise = std::make_shared<std::promise<std::vector<std::vector<PackedRow>>>>();
    m_pendingRows = promise->get_future();
    auto evicted = std::exchange(m_evicted, std::make_shared<std::vector<QByteArray>>());
    QThreadPool::globalInstance()->start([promise, reader = m_reader.get(), sqlText = batch.sql.toUtf8(), ranges = batch.ranges, from,
                                          evicted, blockRows = m_blockRows] {
        evicted->clear();
        try {
            promise->set_value(readApart(*reader, sqlText, ranges, from, blockRows));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    m_pending = std::move(batch);
}

int BlockReadAhead::collect(int block)
{
    if (m_held.covers(block) || !m_pending.covers(block) || !m_pendingRows.valid())
        return -1;
    // The batch read meanwhile comes to hand; the worker goes on with the one after it.
    m_held = {};
    m_heldRows.clear();
    try {
        m_heldRows = m_pendingRows.get();
        m_held = std::move(m_pending);
    } catch (...) {
        // read as usual, which tells what is wrong
    }
    m_pendingRows = {};
    m_pending = {};
    return m_held.first >= 0 ? m_held.first + int(m_held.ranges.size()) : -1;
}

bool BlockReadAhead::take(int block, KeyRange keys, const QString &sql, const Connection &cn, std::vector<PackedRow> *rows)
{
    if (!m_held.covers(block))
        return false;
    KeyRange &range = m_held.ranges[size_t(block - m_held.first)];
    const bool same = range == keys && keys.first <= keys.second && m_held.sql == sql
        && m_held.writes == cn.writeCount() && !cn.InTransaction();
    if (!same)
        return false;
    *rows = std::move(m_heldRows[size_t(block - m_held.first)]);
    range = {1, 0}; // taken: a block read again later is read afresh
    return true;
}

void BlockReadAhead::evict(QByteArray &&cells)
{
    if (m_evicted->size() < size_t(4 * kBlocks * m_blockRows))
        m_evicted->push_back(std::move(cells));
}
