#pragma once

#include "find/QuickShards.h"
#include "find/QuickText.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class Statement;

// The words of a search as a row of the side index is compared with them: first on the row's
// bytes, which tells most units that cannot match without making their texts, then as
// QuickText::match does.
class QuickSideWords
{
public:
    explicit QuickSideWords(const std::vector<QuickText::Word> &words);
    const std::vector<QuickText::Word> &words() const { return m_words; }
    // A row of QuickSide::sliceSql: how the unit matched (column -1: not). Throws DataError
    // for a row not of the index's form.
    QuickText::Match match(const Statement &row, QuickText::Unit &scratch) const;

private:
    bool mayMatch(const Statement &row) const;

    struct Bytes
    {
        QByteArray text, digits;
        bool exact = false; // the bytes stand for the text (no lone surrogate)
    };
    std::vector<QuickText::Word> m_words;
    std::vector<Bytes> m_bytes;
};

// The rest of a search on the side index after its first slice, on several threads: the key
// ranges left are cut into parts, which the threads take in turn, each on connections of its
// own to the shard files. What comes back: how many matched, the best of each part, and at
// the end the keys of all that matched, in key order.
class QuickSideScan
{
public:
    struct Part
    {
        int shard = 0;
        qint64 low = 0, high = 0; // keys, both ends included
    };
    struct Found
    {
        qint64 key = 0;
        QuickText::Match match;
    };

    // Starts at once. `query`: the full-text query, empty when the words do not narrow; each
    // part keeps its best `kept`.
    QuickSideScan(const QuickShards &shards, std::vector<Part> parts, const std::vector<QuickText::Word> &words,
                  const QString &query, int kept);
    ~QuickSideScan(); // stops the threads

    // Waits at most `ms` for more, then adds how many more matched since the last call to
    // `count` and gives the best of every part so far. True once every part is done. Throws
    // the DataError a thread met.
    bool collect(int ms, int &count, std::vector<Found> &best);
    // The keys of all that matched, in key order (once collect said done); once.
    std::vector<qint64> takeKeys();
    // The order of the results: rank, then the sum of the words' ranks, then key.
    static bool better(const Found &x, const Found &y);
    int percentDone() const;

    // The parts for the keys from `from` on, given the unit table's key span: each shard's
    // range cut so that the threads share the work.
    static std::vector<Part> parts(const QuickShards &shards, qint64 from, qint64 first, qint64 last);
    static int threads();

private:
    struct Result
    {
        std::vector<qint64> keys;
        std::vector<Found> best;
        size_t counted = 0;
    };
    void run();
    void scan(size_t part, Connection &cn);

    QuickShards m_shards;
    std::vector<Part> m_parts;
    QuickSideWords m_words;
    QString m_query;
    int m_kept = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Result> m_results;
    size_t m_partsDone = 0;
    QString m_error;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_cancel{false};
    std::vector<std::thread> m_threads;
};
