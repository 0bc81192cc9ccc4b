#pragma once

// A report's walk over a whole table reads its next blocks on a worker while it lays out the
// current ones: through a second, read-only connection its engine opens (a file's has one,
// a server's none), only outside transactions, and a block read ahead is used only when nothing was written meanwhile and it
// was read with the very statement and key range the dataset would read it with. Any doubt:
// the dataset reads the block as usual, which also tells what is wrong.

#include "platform/db/PackedRow.h"

#include <QString>

#include <future>
#include <memory>
#include <utility>
#include <vector>

class Connection;
class EngineReader;

class BlockReadAhead
{
public:
    // Blocks one task of the worker reads: one wake of the worker for several blocks.
    static constexpr int kBlocks = 8;
    using KeyRange = std::pair<qint64, qint64>; // empty while first > second

    explicit BlockReadAhead(int blockRows);
    ~BlockReadAhead();
    BlockReadAhead(const BlockReadAhead &) = delete;
    BlockReadAhead &operator=(const BlockReadAhead &) = delete;

    // Whether the blocks read, or being read, include `block`.
    bool covers(int block) const { return m_held.covers(block) || m_pending.covers(block); }
    // Has the worker read the blocks from `first` on, one key range each (an empty one: nothing
    // of that block to read) with `sql`; `from` says where each column is in its result. A read
    // left behind is waited for first. Nothing happens when no range holds a key or the file
    // does not open.
    void start(const Connection &cn, int first, std::vector<KeyRange> ranges, const QString &sql,
               const std::vector<int> &from);
    // When the blocks being read include `block` and those read do not, waits for them: they
    // become the blocks read. Returns the first block after them (the next read to start), or
    // -1 when nothing came.
    int collect(int block);
    // Hands over the rows read of `block` when they were read with `sql` for exactly the keys
    // lo..hi and nothing was written since; a block is handed over once.
    bool take(int block, KeyRange keys, const QString &sql, const Connection &cn, std::vector<PackedRow> *rows);
    // A row's values the cache let go of: made by the worker, freed there too on its next read
    // (not against its allocations), as long as it goes on reading; else here.
    void evict(QByteArray &&cells);

private:
    // Blocks from `first` on, by their key ranges (empty once taken, or when nothing of the
    // block was to be read), read with `sql` while the connection had made `writes` writes.
    struct Batch
    {
        int first = -1;
        std::vector<KeyRange> ranges;
        QString sql;
        quint64 writes = 0;
        bool covers(int block) const { return first >= 0 && block >= first && block < first + int(ranges.size()); }
    };

    int m_blockRows;
    std::unique_ptr<EngineReader> m_reader; // the database, read-only; used by one read at a time
    Batch m_held;            // read, its blocks taken one by one
    std::vector<std::vector<PackedRow>> m_heldRows;
    Batch m_pending;         // being read on the worker
    std::future<std::vector<std::vector<PackedRow>>> m_pendingRows;
    std::shared_ptr<std::vector<QByteArray>> m_evicted = std::make_shared<std::vector<QByteArray>>();
};
