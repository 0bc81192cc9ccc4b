/*
 * Searches the shard files of the side index on several threads and gathers the matches for one
 * caller. A thread takes the next part through an atomic counter, reads it in short slices and
 * compares each row, first by its raw bytes and then as a rebuilt unit. Matches go into the part's
 * own result under one mutex, and a condition variable wakes the caller waiting in collect. The
 * first DataError stops the threads and is thrown again from collect. The keys are to be taken
 * once collect has returned true.
 */
#include "find/QuickSideScan.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

using namespace QuickText;

namespace {

// Where side column `c` is in a slice's row (after the key; the odd phones are not read).
int at(int c)
{
    // With the key at 0, side columns 0 to 11 are at 1 to 12. Column 12, the odd phones, is left
    // out of the row, so 13 and 14 are at their own numbers.
    return c < SideOddPhones ? 1 + c : c;
}

bool holds(const char *hay, int length, const QByteArray &needle)
{
    // The lengths are compared as signed numbers before the casts to size_t. An empty needle is in
    // every text.
    return length >= needle.size() && memmem(hay, size_t(length), needle.constData(), size_t(needle.size())) != nullptr;
}

// A slice is this many rows, each its own short read: the index's upkeep never waits long.
constexpr int partSlice = 2000;

} // namespace

QuickSideWords::QuickSideWords(const std::vector<Word> &words) : m_words(words)
{
    for (const Word &w : words) {
        Bytes b;
        b.text = w.text.toUtf8();
        b.digits = w.digits.toUtf8();
        // A lone surrogate does not survive the way to UTF-8 and back, so the texts then differ
        // and mayMatch leaves the word to the whole comparison.
        b.exact = QString::fromUtf8(b.text) == w.text && QString::fromUtf8(b.digits) == w.digits;
        m_bytes.push_back(b);
    }
}

// Whether each word may match somewhere: in the texts as it is, in a phone's digits by its
// digits, or in a name by its readings' letters. Texts hold valid UTF-8, so a word's bytes are
// in a text exactly when the word is.
bool QuickSideWords::mayMatch(const Statement &row) const
{
    int length = 0;
    const char *masks = row.columnText(at(SideMasks), &length);
    if (length != int(sizeof(quint32)) * 2 * nameColumns)
        return true; // not of the index's form: told by the whole comparison
    quint32 initials[nameColumns], letters[nameColumns];
    // Copied out rather than read in place, since the row's bytes need not be aligned for quint32.
    // The initials come first, as QuickText::masks writes them.
    memcpy(initials, masks, sizeof initials);
    memcpy(letters, masks + sizeof initials, sizeof letters);
    for (size_t w = 0; w < m_words.size(); ++w) {
        const Word &word = m_words[w];
        const Bytes &b = m_bytes[w];
        if (!b.exact)
            continue;
        bool may = false;
        for (int c = SideName; c <= SideTaxNumber && !may; ++c) {
            const char *text = row.columnText(at(c), &length);
            may = text && holds(text, length, b.text);
        }
        if (!may) {
            const char *text = row.columnText(at(SidePhones), &length);
            may = text && holds(text, length, b.text);
        }
        for (int c = SideDigits; c < SideOddPhones && !may && !b.digits.isEmpty(); ++c) {
            const char *text = row.columnText(at(c), &length);
            may = text && holds(text, length, b.digits);
        }
        // The masks mix the letters of all characters and readings of a name, so passing here does
        // not yet mean that they follow each other as typed.
        for (int n = 0; n < nameColumns && !may && word.latin; ++n)
            may = (initials[n] & word.first) && (letters[n] & word.letters) == word.letters;
        if (!may)
            return false;
    }
    return true;
}

Match QuickSideWords::match(const Statement &row, Unit &u) const
{
    if (!mayMatch(row))
        return Match{};
    // Indexed by side column. The slots of the digits stay empty, as fromSide does not read them.
    QString texts[SidePhones + 1];
    for (int c = SideName; c < SideDigits; ++c)
        texts[c] = row.columnString(at(c));
    texts[SidePhones] = row.columnString(at(SidePhones));
    int length = 0;
    const char *masks = row.columnText(at(SideMasks), &length);
    if (!fromSide(texts, QByteArrayView(masks, std::max(length, 0)), u))
        throw DataError(QStringLiteral("快速查找索引已损坏。"));
    return QuickText::match(u, m_words);
}

int QuickSideScan::threads()
{
    // hardware_concurrency may return 0 when the number is not known; the clamp makes that 1.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// Parts come out in key order, without gaps or overlaps from `from` on, and none spans two shards.
// takeKeys relies on this order.
std::vector<QuickSideScan::Part> QuickSideScan::parts(const QuickShards &shards, qint64 from, qint64 first, qint64 last)
{
    std::vector<Part> out;
    const int n = shards.count();
    // About two parts a thread: one slow part does not hold the rest up.
    const int perShard = std::max(1, (2 * threads() + n - 1) / n);
    for (int k = shards.shardOf(from); k < n; ++k) {
        const qint64 low = std::max(shards.low(k), from);
        const qint64 high = shards.high(k);
        // Cut where the unit table's keys are; the ends stay open (units beyond them too).
        const qint64 a = std::max(low, first), b = std::min(high, last);
        // With keys 1 to 100 and four parts the step is 99 / 4 + 1 = 25, so the cuts are 26, 51
        // and 76. A span of one key or none gives step 0 and the shard stays one part.
        const qint64 step = b > a ? (b - a) / perShard + 1 : 0;
        qint64 begin = low;
        for (int p = 1; p < perShard && step > 0; ++p) {
            const qint64 cut = a + step * p;
            if (cut <= begin || cut > b)
                break;
            out.push_back(Part{k, begin, cut - 1});
            begin = cut;
        }
        out.push_back(Part{k, begin, high});
    }
    return out;
}

QuickSideScan::QuickSideScan(const QuickShards &shards, std::vector<Part> parts, const std::vector<Word> &words,
                             const QString &query, int kept)
    : m_shards(shards), m_parts(std::move(parts)), m_words(words), m_query(query), m_kept(kept),
      m_results(m_parts.size())
{
    // No more threads than parts. With no parts none starts, and collect returns true at once, as
    // 0 of 0 are done.
    const int n = std::min(threads(), int(m_parts.size()));
    for (int t = 0; t < n; ++t)
        m_threads.emplace_back([this] { run(); });
}

QuickSideScan::~QuickSideScan()
{
    // A scan under way looks at the flag every 64 rows and after each slice, so the joins do not
    // wait for whole parts.
    m_cancel = true;
    for (std::thread &t : m_threads)
        t.join();
}

void QuickSideScan::run()
{
    std::unique_ptr<Connection> cn;
    int cnShard = -1;
    for (;;) {
        const size_t part = m_next++;
        if (part >= m_parts.size() || m_cancel)
            break;
        try {
            if (cnShard != m_parts[part].shard) {
                // One connection at a time, a small cache: the threads' memory stays small.
                cn.reset();
                // Forgotten before the new connection is opened, so that a failed Open does not
                // leave the old shard's number standing.
                cnShard = -1;
                cn = std::make_unique<Connection>();
                cn->SetConnectionString(QStringLiteral("Data Source=") + m_shards.path(m_parts[part].shard));
                cn->SetReadOnly(true);
                cn->Open();
                cn->exec("PRAGMA cache_size = -1024");
                cnShard = m_parts[part].shard;
            }
            scan(part, *cn);
        } catch (const DataError &e) {
            // Only the first error is kept; the flag then ends the other threads' scans.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_error.isEmpty())
                m_error = e.text();
            m_cancel = true;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // A part that failed or was cancelled counts too, which is why collect looks at the error
        // before it trusts this number.
        ++m_partsDone;
        m_changed.notify_all();
    }
}

void QuickSideScan::scan(size_t part, Connection &cn)
{
    const Part &p = m_parts[part];
    Statement st(cn, QuickSide::sliceSql(QStringLiteral("main"), !m_query.isEmpty()));
    Unit u;
    qint64 from = p.low;
    for (;;) {
        st.bindInt64(1, from);
        st.bindInt64(2, p.high);
        st.bindInt64(3, partSlice);
        if (!m_query.isEmpty())
            st.bindText(4, m_query);
        // Gathered without the lock, so that the threads meet only once a slice.
        std::vector<Found> found;
        int seen = 0;
        qint64 key = from;
        try {
            while (st.step()) {
                if (++seen % 64 == 0 && m_cancel)
                    break;
                key = st.columnInt64(0);
                const Match m = m_words.match(st, u);
                if (m.column >= 0)
                    found.push_back(Found{key, m});
            }
        } catch (...) {
            st.reset();
            throw;
        }
        // Ends the slice's read before the results are merged and the next slice is bound.
        st.reset();
        if (!found.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            Result &r = m_results[part];
            for (const Found &f : found)
                r.keys.push_back(f.key);
            r.best.insert(r.best.end(), found.begin(), found.end());
            // The old best and the new matches are sorted together and cut again: with 100 kept,
            // 100 old and 30 new ones leave the first 100 of 130.
            const size_t keep = std::min(r.best.size(), size_t(m_kept));
            std::partial_sort(r.best.begin(), r.best.begin() + ptrdiff_t(keep), r.best.end(), better);
            r.best.resize(keep);
            m_changed.notify_all();
        }
        // A slice that is not full was the last one. Stopping at p.high also keeps key + 1 from
        // overflowing in the last shard, whose range ends at the largest qint64.
        if (m_cancel || seen < partSlice || key == p.high)
            return;
        from = key + 1;
    }
}

bool QuickSideScan::better(const Found &x, const Found &y)
{
    if (x.match.rank != y.match.rank)
        return x.match.rank < y.match.rank;
    if (x.match.total != y.match.total)
        return x.match.total < y.match.total;
    return x.key < y.key;
}

bool QuickSideScan::collect(int ms, int &count, std::vector<Found> &best)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto more = [this] {
        for (const Result &r : m_results)
            if (r.counted < r.keys.size())
                return true;
        return m_partsDone == m_parts.size() || !m_error.isEmpty();
    };
    m_changed.wait_for(lock, std::chrono::milliseconds(ms), more);
    if (!m_error.isEmpty())
        throw DataError(m_error);
    // The count grows by the difference alone, but each part's whole best list is appended on
    // every call, not sorted across parts.
    for (Result &r : m_results) {
        count += int(r.keys.size() - r.counted);
        r.counted = r.keys.size();
        best.insert(best.end(), r.best.begin(), r.best.end());
    }
    return m_partsDone == m_parts.size();
}

// Joining the parts in turn gives key order, since each part read its keys upwards. `counted`
// keeps its value while the keys go, so no collect may follow.
std::vector<qint64> QuickSideScan::takeKeys()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const Result &r : m_results)
        n += r.keys.size();
    std::vector<qint64> out;
    out.reserve(n);
    for (Result &r : m_results) {
        out.insert(out.end(), r.keys.begin(), r.keys.end());
        std::vector<qint64>().swap(r.keys);
    }
    return out;
}

int QuickSideScan::percentDone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts finished parts only: 3 of 16 gives 18.
    return m_parts.empty() ? 100 : int(m_partsDone * 100 / m_parts.size());
}
