/*
 * Runs a search in short slices, so that a caller can show results between calls to step().
 * start() chooses the source: the side index if a connection is given, else the server's slices,
 * else the unit table. Matches found in a slice are gathered in a local list, which keep() merges
 * into the ranked best. On the side index only the first slice runs on the caller's statement;
 * later calls collect from threads. Before start(), and after stop(), step() does nothing and
 * returns false.
 */
#include "find/QuickFind.h"

#include "find/QuickServerSlices.h"
#include "find/QuickSideScan.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

#include <QElapsedTimer>

#include <algorithm>

// Defined here, where the types behind the unique_ptr members are complete; the header only
// declares them.
QuickFindSearch::QuickFindSearch() = default;
QuickFindSearch::~QuickFindSearch() = default;

void QuickFindSearch::stop()
{
    // The best hits, keys and count are left alone, so they can still be read after a stop;
    // stepSide() relies on this when its last part is in.
    m_scan.reset();
    m_slice.reset();
    m_server.reset();
    m_done = true;
}

void QuickFindSearch::start(Connection &data, Connection *index, const QStringList &words, bool serverIndex)
{
    stop();
    m_data = &data;
    m_index = index;
    m_serverIndex = serverIndex && !index;
    m_words = words;
    m_typed = QuickText::prepareWords(words);
    m_needMasks = std::any_of(m_typed.begin(), m_typed.end(), [](const QuickText::Word &w) { return w.latin; });
    m_best.clear();
    m_keys.clear();
    m_count = 0;
    m_done = words.isEmpty();
    if (m_done)
        return;
    m_query = index ? QuickText::indexQuery(m_typed) : QString();
    {
        Statement range(data, QStringLiteral("select (select min(ID) from 单位信息), (select max(ID) from 单位信息)"));
        m_first = m_last = 0;
        if (range.step() && !range.columnIsNull(0)) {
            m_first = range.columnInt64(0);
            m_last = range.columnInt64(1);
        }
    }
    // The unit table is read with ID > ?1, so starting one below the smallest key lets that unit
    // in.
    m_after = m_first - 1;
    if (m_serverIndex) {
        m_server = std::make_unique<QuickServerSlices>(data, m_typed, m_first, m_last);
        return;
    }
    QString sql;
    if (!index) {
        sql = QStringLiteral("select ID, ")
            + QuickText::columnNames().mid(0, QuickText::searchedColumns).join(QStringLiteral(", "))
            + QStringLiteral(" from 单位信息 where ID > ?1 order by ID limit ?2");
    } else {
        m_shards = QuickShards::of(*index);
        m_shard = 0;
        m_after = m_shards.low(0); // here: the first key still to see
        sql = QuickSide::sliceSql(QuickShards::schema(0), !m_query.isEmpty());
    }
    m_slice = std::make_unique<Statement>(index ? *index : data, sql);
}

int QuickFindSearch::percentDone() const
{
    if (m_scan && !m_done)
        return m_scan->percentDone();
    if (m_done || m_last <= m_first)
        return 100;
    // Progress goes by key, not by rows: with keys 1 to 1001 and m_after at 501 it is 500 * 100 /
    // 1000 = 50. The cap of 99 keeps the last key from reading as finished before m_done is set.
    const qint64 at = std::clamp(m_after, m_first, m_last);
    return int(std::clamp<qint64>((at - m_first) * 100 / (m_last - m_first), 0, 99));
}

bool QuickFindSearch::step()
{
    if (m_done)
        return false;
    if (m_server)
        return serverStep();
    if (m_index) {
        std::vector<Hit> found;
        stepSide(found);
        keep(found);
        return !m_done;
    }
    Statement &st = *m_slice;
    st.bindInt64(1, m_after);
    st.bindInt64(2, sliceRows);
    int seen = 0;
    bool ranOut = true;
    std::vector<Hit> found;
    QuickText::Unit u;
    QString values[QuickText::searchedColumns];
    QElapsedTimer clock;
    clock.start();
    try {
        while (st.step()) {
            // A slice that reads slowly (a cold disk) gives the window back in time; the
            // next one goes on from here.
            if (++seen % 64 == 0 && clock.elapsed() > sliceMs) {
                ranOut = false;
                // This row was read but not matched. Stepping back one key makes the next slice
                // begin with it: stopped at key 130, it asks for ID > 129.
                m_after = st.columnInt64(0) - 1;
                break;
            }
            const qint64 key = st.columnInt64(0);
            m_after = key;
            for (int c = 0; c < QuickText::searchedColumns; ++c)
                values[c] = st.columnString(c + 1);
            u = QuickText::Unit{};
            QuickText::prepare(values, u, m_needMasks);
            const QuickText::Match m = QuickText::match(u, m_typed);
            if (m.column >= 0)
                matched(key, m, found);
        }
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    // Fewer rows than the limit mean the table has ended. A table of exactly 2000 units needs one
    // more, empty slice to find that out.
    if (ranOut && seen < sliceRows)
        m_done = true;
    keep(found);
    if (m_done)
        m_slice.reset();
    return !m_done;
}

void QuickFindSearch::matched(qint64 key, const QuickText::Match &m, std::vector<Hit> &found)
{
    found.push_back(Hit{key, m.column, m.word, m.rank, m.total});
    m_keys.push_back(key);
    ++m_count;
}

bool QuickFindSearch::serverStep()
{
    std::vector<Hit> found;
    const bool more = m_server->next([&](qint64 key, const QuickText::Match &m) { matched(key, m, found); });
    // Copied only for percentDone(); the server slices keep their own place.
    m_after = m_server->after();
    m_done = !more;
    keep(found);
    if (m_done)
        m_server.reset();
    return more;
}

// Lower rank wins, then lower total, then lower key, so rank 1 with total 9 comes before rank 2
// with total 0. The key settles every tie, which keeps the order independent of how the slices
// fell. Cutting to `kept` loses nothing, as a hit with 200 better ones ahead can never rise again.
void QuickFindSearch::keep(const std::vector<Hit> &found)
{
    if (!found.empty()) {
        m_best.insert(m_best.end(), found.begin(), found.end());
        const auto better = [](const Hit &x, const Hit &y) {
            if (x.rank != y.rank)
                return x.rank < y.rank;
            if (x.total != y.total)
                return x.total < y.total;
            return x.key < y.key;
        };
        const size_t keep = std::min(m_best.size(), size_t(kept));
        std::partial_sort(m_best.begin(), m_best.begin() + ptrdiff_t(keep), m_best.end(), better);
        m_best.resize(keep);
    }
}

// The first slice here, on the index's connection; once its results are shown, the rest on
// threads.
bool QuickFindSearch::stepSide(std::vector<Hit> &found)
{
    if (m_scan) {
        std::vector<QuickSideScan::Found> best;
        bool all = false;
        try {
            // matched() is not used on this path: the count is handed to collect(), and the keys
            // come from takeKeys() at the end.
            all = m_scan->collect(sliceMs, m_count, best);
        } catch (...) {
            stop();
            throw;
        }
        // The best of the first slices and of every part so far.
        m_best = m_firstBest;
        // Each collect() covers all parts so far, hence the return to m_firstBest: adding to the
        // former m_best would list units twice.
        for (const QuickSideScan::Found &f : best)
            found.push_back(Hit{f.key, f.match.column, f.match.word, f.match.rank, f.match.total});
        if (all) {
            // The threads began after the first slice, so appending keeps m_keys in key order. The
            // keys must be taken before stop() destroys the scan.
            const std::vector<qint64> rest = m_scan->takeKeys();
            m_keys.insert(m_keys.end(), rest.begin(), rest.end());
            stop();
        }
        return !m_done;
    }
    Statement &st = *m_slice;
    const qint64 high = m_shards.high(m_shard);
    st.bindInt64(1, m_after);
    st.bindInt64(2, high);
    st.bindInt64(3, sliceRows);
    if (!m_query.isEmpty())
        st.bindText(4, m_query);
    const QuickSideWords words(m_typed);
    QuickText::Unit u;
    int seen = 0;
    bool ranOut = true;
    qint64 key = m_after;
    QElapsedTimer clock;
    clock.start();
    try {
        while (st.step()) {
            // A slice that reads slowly (a cold disk) gives the window back in time; the
            // next one goes on from here.
            key = st.columnInt64(0);
            if (++seen % 64 == 0 && clock.elapsed() > sliceMs) {
                ranOut = false;
                break;
            }
            const QuickText::Match m = words.match(st, u);
            if (m.column >= 0)
                matched(key, m, found);
        }
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    // Here m_after is the first key still to see. Cut short at key 700, the search goes on at 700,
    // since that row was not matched; a full slice ending at 700 goes on at 701. A shard that ran
    // out passes on to the next one's lowest key.
    if (!ranOut)
        m_after = key;
    else if (seen == sliceRows && key < high)
        m_after = key + 1;
    else if (m_shard + 1 < m_shards.count())
        m_after = m_shards.low(++m_shard);
    else {
        m_done = true;
        m_slice.reset();
        return false;
    }
    // The rest at once on threads, the first results being shown.
    m_slice.reset();
    m_scan = std::make_unique<QuickSideScan>(m_shards, QuickSideScan::parts(m_shards, m_after, m_first, m_last), m_typed,
                                             m_query, kept);
    // Ranked now so that m_firstBest can be copied. Clearing `found` keeps step() from entering
    // the same hits again.
    keep(found);
    found.clear();
    m_firstBest = m_best;
    return true;
}

void QuickFindSearch::finish()
{
    while (step()) {
    }
}
