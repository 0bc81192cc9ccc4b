#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

class KeyListRead;

// The rows a dataset holds, by position.
//
// Keys: an unbroken run of keys (a table that never lost a row) is kept as its first key and
// its length, whatever follows it (rows added since, or every key of a table with gaps) as a
// list. Keys once read can be shared unchanged by several datasets of the same rows; a
// dataset that changes its keys (adds, removes, or gives a new row its key) gets a copy of its
// own first, so the others keep what they read.
//
// A table's keys may also come in two steps (KeyListRead): the first and the last ones at once,
// those between them when they are read; a row between them waits for them, and so does any
// change of the keys.
//
// Values: only rows that have them take room (the rows of a block cache, or every row of a
// query or a detail), in blocks of neighbouring positions, made when a row of the block gets
// values and freed when none of its rows has any.
class RowStore
{
    struct Keys;

public:
    // One row's state and values; a row without values and not new takes no room here.
    struct Slot
    {
        bool isNew = false;
        bool loaded = false;  // false: the values are in the file, not (or no longer) here
        bool partial = false; // only some columns are here, the others NULL
        QByteArray cells;
    };

    RowStore();

    int size() const { return m_keys->size(); }
    bool empty() const { return size() == 0; }

    qint64 key(int i) const { return m_keys->middle ? pendingKey(i) : m_keys->at(i); }
    // The positions [first, end) where `key` stands if it is here at all, as far as the keys
    // known so far tell without waiting for the others.
    std::pair<int, int> placesOf(qint64 key) const;
    bool isNew(int i) const;
    bool loaded(int i) const;
    bool partial(int i) const;
    // The row's values (empty when it has none here).
    const QByteArray &cells(int i) const;
    // The row's state to change; made when the row has none yet.
    Slot &slot(int i);
    // The row's state, null when it has none here (no values, not new).
    const Slot *find(int i) const;

    // A row at the end, with its values (loaded) or without (its values still in the file).
    void append(qint64 key, QByteArray cells);
    void appendNew(QByteArray cells);
    void appendKey(qint64 key);
    void setKey(int i, qint64 key);
    void erase(int i);
    // The rows of [first, end) that are not new lose their values; their bytes go to `freed`
    // when given (to be freed elsewhere).
    void unload(int first, int end, std::vector<QByteArray> *freed = nullptr);

    // Every row gone; the keys from now on are the dataset's own.
    void clear();
    // Keys without values: the run first .. first + count - 1, or a list read in order.
    void setKeyRun(qint64 first, int count);
    void setKeys(std::vector<qint64> keys);
    // The first and the last keys, with `read` reading the `missing` ones between them.
    void setKeys(std::vector<qint64> first, int missing, std::vector<qint64> last, std::shared_ptr<KeyListRead> read);
    // Names the keys as set, without holding them: while some store still has them unchanged,
    // another can share them.
    class KeysRef
    {
        friend class RowStore;
        std::weak_ptr<Keys> m_keys;
    };
    KeysRef keysRef() const;
    // The keys `ref` names, shared, without values; false (and nothing changed) when no store
    // has them any more, or the one that had them changed them.
    bool shareKeys(const KeysRef &ref);
    // True while the keys are as set or shared: nothing added, removed or given a new key.
    bool keysAsRead() const { return m_keys->asRead; }
    // Whether two stores use the same keys (shared, not a copy).
    bool sharesKeysWith(const RowStore &other) const { return m_keys == other.m_keys; }
    void swap(RowStore &other) noexcept;

private:
    struct Keys
    {
        qint64 runFirst = 0;
        int runCount = 0;
        std::vector<qint64> tail;
        bool asRead = false;
        // While `middle` reads them, `missing` keys stand between the first ones (`tail`, no
        // run) and the last ones.
        std::shared_ptr<KeyListRead> middle;
        int missing = 0;
        std::vector<qint64> last;
        int size() const { return runCount + int(tail.size()) + missing + int(last.size()); }
        qint64 at(int i) const { return i < runCount ? runFirst + i : tail[size_t(i - runCount)]; }
        // Waits for the keys between: from then on a plain list. Throws when they cannot come.
        void complete();
    };
    static constexpr int kBlockBits = 8;
    static constexpr int kBlock = 1 << kBlockBits;
    struct Block
    {
        Slot held[kBlock];
    };

    qint64 pendingKey(int i) const;
    // The keys to change: copied first when another store shares them.
    Keys &ownKeys();
    // The keys as one list (the run spelled out), owned.
    Keys &listedKeys();
    void place(int i, Slot &&s);
    // Frees block `b` when none of its rows holds anything.
    void freeIfEmpty(size_t b);
    static bool holds(const Slot &s) { return s.isNew || s.loaded; }

    std::shared_ptr<Keys> m_keys;
    std::vector<std::unique_ptr<Block>> m_blocks;
};
