// The read-ahead's worker and its own read-only connection to the file (see BlockReadAhead.h).
#include "platform/db/BlockReadAhead.h"

#include "platform/db/Connection.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QThreadPool>

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace {

// The worker's read: the statement each block would be read with, on its own connection,
// once for each block.
std::vector<std::vector<PackedRow>> readApart(sqlite3 *db, const QByteArray &sql,
                                              const std::vector<BlockReadAhead::KeyRange> &ranges,
                                              const std::vector<int> &from, int blockRows)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        throw std::runtime_error("read-ahead: prepare");
    const auto finalize = qScopeGuard([st] { sqlite3_finalize(st); });
    std::vector<std::vector<PackedRow>> blocks(ranges.size());
    std::vector<std::pair<const char *, int>> values(from.size());
    for (size_t b = 0; b < ranges.size(); ++b) {
        const auto [lo, hi] = ranges[b];
        if (hi < lo)
            continue;
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, lo);
        sqlite3_bind_int64(st, 2, hi);
        std::vector<PackedRow> &out = blocks[b];
        out.reserve(size_t(blockRows));
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (size_t c = 0; c < from.size(); ++c) {
                const int source = from[c];
                const auto *text = source >= 0 ? reinterpret_cast<const char *>(sqlite3_column_text(st, source)) : nullptr;
                values[c] = {text, text ? sqlite3_column_bytes(st, source) : -1};
            }
            PackedRow r;
            r.key = sqlite3_column_int64(st, 0);
            r.cells = packCells(values);
            out.push_back(std::move(r));
        }
        if (rc != SQLITE_DONE)
            throw std::runtime_error("read-ahead: step");
    }
    return blocks;
}

} // namespace

BlockReadAhead::~BlockReadAhead()
{
    if (m_pendingRows.valid())
        m_pendingRows.wait();
    if (m_db)
        sqlite3_close_v2(m_db);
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
    if (!m_db) {
        const QByteArray path = QFileInfo(cn.DataSourcePath()).absoluteFilePath().toUtf8();
        // Used by one thread at a time (the worker's read, or this thread while none runs).
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            return;
        }
    }
    Batch batch;
    batch.first = first;
    batch.ranges = std::move(ranges);
    batch.sql = sql;
    batch.writes = cn.writeCount();
    auto promise = std::make_shared<std::promise<std::vector<std::vector<PackedRow>>>>();
    m_pendingRows = promise->get_future();
    auto evicted = std::exchange(m_evicted, std::make_shared<std::vector<QByteArray>>());
    QThreadPool::globalInstance()->start([promise, db = m_db, sqlText = batch.sql.toUtf8(), ranges = batch.ranges, from,
                                          evicted, blockRows = m_blockRows] {
        evicted->clear();
        try {
            promise->set_value(readApart(db, sqlText, ranges, from, blockRows));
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
