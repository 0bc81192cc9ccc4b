#pragma once

#include "find/QuickShards.h"
#include "find/QuickText.h"

#include <QStringList>

#include <memory>
#include <vector>

class Connection;
class QuickServerSlices;
class QuickSideScan;
class Statement;

// One quick find search, done a slice of units at a time so that the window shows the first
// results at once and stays free between slices. Units are seen in key order: on the side
// index where there is one (only those its trigrams let through), else on the unit table
// itself. The result at the end does not depend on the slices.
class QuickFindSearch
{
public:
    struct Hit
    {
        qint64 key = 0;
        int column = -1; // of the best match
        int word = -1;   // which word made it
        int rank = 0;
        int total = 0;
    };

    QuickFindSearch();
    ~QuickFindSearch();

    // Begins a search for `words` (QuickMatch::words) in the units of `data`: on `index` (the
    // side index's connection) when given, on the server's index table with `serverIndex`,
    // else on the unit table. Nothing matches an empty list of words.
    void start(Connection &data, Connection *index, const QStringList &words, bool serverIndex = false);
    // The next slice; false once every unit was seen. Throws DataError.
    bool step();
    // The rest at once.
    void finish();
    void stop();

    bool done() const { return m_done; }
    bool onIndex() const { return m_index != nullptr || m_serverIndex; }
    int percentDone() const;
    // How many matched so far, and the best `kept` of them, best first (ties in key order);
    // the keys of all that matched, in key order, once done.
    int count() const { return m_count; }
    const std::vector<Hit> &best() const { return m_best; }
    const std::vector<qint64> &keys() const { return m_keys; }
    const QStringList &words() const { return m_words; }

    static constexpr int kept = 200;
    static constexpr int sliceRows = 2000;
    static constexpr int sliceMs = 25;

private:
    bool stepSide(std::vector<Hit> &found);
    bool serverStep();
    // A unit that matched, in key order: counted, its key kept, a hit for the best.
    void matched(qint64 key, const QuickText::Match &m, std::vector<Hit> &found);
    void keep(const std::vector<Hit> &found);

    Connection *m_data = nullptr;
    Connection *m_index = nullptr;
    QStringList m_words;
    std::vector<QuickText::Word> m_typed;
    bool m_needMasks = false;
    QString m_query;
    bool m_serverIndex = false;
    std::unique_ptr<QuickServerSlices> m_server;
    std::unique_ptr<Statement> m_slice;
    qint64 m_after = 0;
    qint64 m_first = 0;
    qint64 m_last = 0;
    bool m_done = true;
    std::vector<Hit> m_best;
    std::vector<qint64> m_keys;
    int m_count = 0;
    // On the side index: the shards, the one the first slices walk and where they are; then
    // the rest on threads.
    QuickShards m_shards;
    int m_shard = 0;
    std::unique_ptr<QuickSideScan> m_scan;
    std::vector<Hit> m_firstBest;
};
