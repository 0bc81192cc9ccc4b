/*
 * Answers and changes rows by position through two structures: a key set that several stores may
 * hold by shared pointer, and this store's own blocks of 256 slots. Key edits go through
 * ownKeys(), which waits for keys still being read, copies a shared set and marks the result
 * changed, after which shareKeys() refuses it. Erasing has to move both structures together, since
 * a slot belongs to a position and not to a key. Replacing the whole key set drops the slots.
 */
#include "platform/db/RowStore.h"

#include "platform/db/KeyListRead.h"

#include <algorithm>

namespace {
const QByteArray kNoCells;
} // namespace

RowStore::RowStore() : m_keys(std::make_shared<Keys>()) {}

const RowStore::Slot *RowStore::find(int i) const
{
    // Position 300 is block 1 (300 >> 8), slot 44 (300 & 255); a block that is absent means the
    // row has no state.
    const size_t b = size_t(i) >> kBlockBits;
    if (b >= m_blocks.size() || !m_blocks[b])
        return nullptr;
    return &m_blocks[b]->held[i & (kBlock - 1)];
}

bool RowStore::isNew(int i) const
{
    const Slot *s = find(i);
    return s && s->isNew;
}

bool RowStore::loaded(int i) const
{
    const Slot *s = find(i);
    return s && s->loaded;
}

bool RowStore::partial(int i) const
{
    const Slot *s = find(i);
    return s && s->partial;
}

const QByteArray &RowStore::cells(int i) const
{
    const Slot *s = find(i);
    return s ? s->cells : kNoCells;
}

RowStore::Slot &RowStore::slot(int i)
{
    const size_t b = size_t(i) >> kBlockBits;
    if (b >= m_blocks.size())
        m_blocks.resize(b + 1);
    if (!m_blocks[b])
        m_blocks[b] = std::make_unique<Block>();
    return m_blocks[b]->held[i & (kBlock - 1)];
}

void RowStore::Keys::complete()
{
    std::vector<qint64> all;
    try {
        // The list taken here replaces `tail` too, so it has to start with the first keys and stop
        // before `last`. On a throw, tail, missing and last are untouched, so size() stays the
        // same.
        all = middle->takeAllButLast();
    } catch (...) {
        asRead = false; // never shared in this state
        throw;
    }
    all.insert(all.end(), last.begin(), last.end());
    tail.swap(all);
    missing = 0;
    last = {};
    middle.reset();
}

qint64 RowStore::pendingKey(int i) const
{
    Keys &k = *m_keys;
    const int first = int(k.tail.size());
    if (i < first)
        return k.tail[size_t(i)];
    // With 100 first keys, 800 missing and 100 last, position 950 is last[50] at once, while
    // position 500 has to wait.
    if (i >= first + k.missing)
        return k.last[size_t(i - first - k.missing)];
    k.complete();
    return k.at(i);
}

std::pair<int, int> RowStore::placesOf(qint64 key) const
{
    const Keys &k = *m_keys;
    const int n = size();
    if (!k.middle)
        return {0, n};
    const int first = int(k.tail.size());
    // Relies on ascending keys: one no greater than the end of the first part cannot stand further
    // on. A key in the gap gets the full range.
    if (first > 0 && key <= k.tail.back())
        return {0, first};
    if (!k.last.empty() && key >= k.last.front())
        return {first + k.missing, n};
    return {0, n};
}

RowStore::Keys &RowStore::ownKeys()
{
    // Completed before the copy, so the stores sharing these keys get the finished list too; an
    // earlier copy would hold the same reader.
    if (m_keys->middle)
        m_keys->complete();
    // Others sharing them keep what they read; changed in place, they are no longer as read.
    if (m_keys.use_count() > 1)
        m_keys = std::make_shared<Keys>(*m_keys);
    m_keys->asRead = false;
    return *m_keys;
}

RowStore::Keys &RowStore::listedKeys()
{
    Keys &k = ownKeys();
    if (k.runCount > 0) {
        std::vector<qint64> all;
        all.reserve(size_t(k.size()));
        for (int i = 0; i < k.runCount; ++i)
            all.push_back(k.runFirst + i);
        all.insert(all.end(), k.tail.begin(), k.tail.end());
        k.tail.swap(all);
        k.runCount = 0;
    }
    return k;
}

void RowStore::appendKey(qint64 key)
{
    Keys &k = ownKeys();
    // The run grows while nothing follows it: 5, 6, 7 make a run of 3, then 9 starts the tail, and
    // a later 10 joins the tail.
    if (k.tail.empty() && (k.runCount == 0 || key == k.runFirst + k.runCount)) {
        if (k.runCount == 0)
            k.runFirst = key;
        ++k.runCount;
    } else {
        k.tail.push_back(key);
    }
}

void RowStore::append(qint64 key, QByteArray cells)
{
    appendKey(key);
    Slot &s = slot(size() - 1);
    s.loaded = true;
    s.cells = std::move(cells);
}

void RowStore::appendNew(QByteArray cells)
{
    // A new row's key is given when it is written; until then it stands after the run.
    Keys &k = ownKeys();
    // Bypasses appendKey(), which in an empty store would start a run at 0 and count a following
    // key 1 into it.
    k.tail.push_back(0);
    Slot &s = slot(size() - 1);
    s.isNew = true;
    s.loaded = true;
    s.cells = std::move(cells);
}

void RowStore::setKey(int i, qint64 key)
{
    if (this->key(i) == key)
        return;
    Keys &k = ownKeys();
    if (i >= k.runCount) {
        k.tail[size_t(i - k.runCount)] = key;
        return;
    }
    // A changed key breaks the run: in 1 to 5, giving position 2 the key 9 leaves the list 1, 2,
    // 9, 4, 5.
    listedKeys().tail[size_t(i)] = key;
}

void RowStore::place(int i, Slot &&s)
{
    if (holds(s))
        slot(i) = std::move(s);
}

void RowStore::erase(int i)
{
    const int n = size();
    Keys &k = ownKeys();
    if (i == n - 1 && !k.tail.empty())
        k.tail.pop_back();
    else if (i == n - 1)
        --k.runCount;
    else if (i >= k.runCount)
        k.tail.erase(k.tail.begin() + (i - k.runCount));
    else {
        Keys &l = listedKeys();
        l.tail.erase(l.tail.begin() + i);
    }
    // The rows after it move up one place, with their values.
    std::vector<std::pair<int, Slot>> moved;
    // Slots are taken out and cleared before any is put back, so no move overwrites one still to
    // be taken. Row 256 becomes 255, passing from block 1 to block 0; the erased row's slot is
    // dropped.
    for (size_t b = size_t(i) >> kBlockBits; b < m_blocks.size(); ++b) {
        if (!m_blocks[b])
            continue;
        for (int j = 0; j < kBlock; ++j) {
            const int at = int(b << kBlockBits) + j;
            Slot &s = m_blocks[b]->held[j];
            if (at >= i && holds(s))
                moved.emplace_back(at, std::move(s));
            if (at >= i)
                s = Slot();
        }
    }
    m_blocks.resize(std::min(m_blocks.size(), size_t(n) / kBlock + 1));
    for (auto &[at, s] : moved) {
        if (at > i)
            place(at - 1, std::move(s));
    }
    for (size_t b = size_t(i) >> kBlockBits; b < m_blocks.size(); ++b)
        freeIfEmpty(b);
}

void RowStore::freeIfEmpty(size_t b)
{
    if (b >= m_blocks.size() || !m_blocks[b])
        return;
    for (const Slot &s : m_blocks[b]->held) {
        if (holds(s))
            return;
    }
    m_blocks[b].reset();
}

void RowStore::unload(int first, int end, std::vector<QByteArray> *freed)
{
    for (int i = first; i < end; ++i) {
        const size_t b = size_t(i) >> kBlockBits;
        if (b >= m_blocks.size() || !m_blocks[b])
            continue;
        Slot &s = m_blocks[b]->held[i & (kBlock - 1)];
        // A new row's values are not in the file yet, so unloading would lose them.
        if (s.isNew)
            continue;
        if (freed && !s.cells.isEmpty())
            freed->push_back(std::move(s.cells));
        s = Slot();
    }
    for (size_t b = size_t(first) >> kBlockBits; b < m_blocks.size() && int(b << kBlockBits) < end; ++b)
        freeIfEmpty(b);
}

void RowStore::clear()
{
    m_keys = std::make_shared<Keys>();
    m_blocks.clear();
    m_blocks.shrink_to_fit();
}

void RowStore::setKeyRun(qint64 first, int count)
{
    clear();
    m_keys->runFirst = first;
    m_keys->runCount = count;
    m_keys->asRead = true;
}

void RowStore::setKeys(std::vector<qint64> keys)
{
    clear();
    // A list that is one run needs no room.
    const bool run = !keys.empty() && keys.back() - keys.front() == qint64(keys.size()) - 1;
    // Compares the ends with the length: 4, 5, 6 gives 6 - 4 = 3 - 1. The keys must be ascending
    // and distinct, as those between are not looked at.
    if (run) {
        setKeyRun(keys.front(), int(keys.size()));
        return;
    }
    m_keys->tail = std::move(keys);
    m_keys->asRead = true;
}

void RowStore::setKeys(std::vector<qint64> first, int missing, std::vector<qint64> last, std::shared_ptr<KeyListRead> read)
{
    clear();
    m_keys->tail = std::move(first);
    m_keys->missing = missing;
    m_keys->last = std::move(last);
    m_keys->middle = std::move(read);
    m_keys->asRead = true;
}

RowStore::KeysRef RowStore::keysRef() const
{
    KeysRef r;
    r.m_keys = m_keys;
    return r;
}

bool RowStore::shareKeys(const KeysRef &ref)
{
    std::shared_ptr<Keys> keys = ref.m_keys.lock();
    // lock() gives null once no store holds the keys; asRead is false when a sole holder changed
    // them in place or completing them failed.
    if (!keys || !keys->asRead)
        return false;
    m_blocks.clear();
    m_keys = std::move(keys);
    return true;
}

void RowStore::swap(RowStore &other) noexcept
{
    m_keys.swap(other.m_keys);
    m_blocks.swap(other.m_blocks);
}
