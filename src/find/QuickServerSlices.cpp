#include "find/QuickServerSlices.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Statement.h"

#include <QtEndian>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Whether the server's trigram index can narrow a search for `text`: it takes its trigrams
// from runs of at least three letters or digits; without one it would read the whole index.
bool hasTrigram(const QString &text)
{
    int run = 0;
    for (const char32_t c : text.toUcs4()) {
        run = QChar::isLetterOrNumber(c) ? run + 1 : 0;
        if (run >= 3)
            return true;
    }
    return false;
}

bool narrows(const QuickText::Word &w)
{
    if (w.latin)
        return false;
    const bool digitsToo = !w.digits.isEmpty() && w.digits != w.text;
    return hasTrigram(w.text) && (!digitsToo || hasTrigram(w.digits));
}

QString likePattern(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// A mask as the server reads it back from the hex of QuickText::masks: its four bytes as
// stored, taken as a big-endian number.
qint32 storedMask(quint32 mask)
{
    uchar bytes[sizeof mask];
    std::memcpy(bytes, &mask, sizeof mask);
    return qint32(qFromBigEndian<quint32>(bytes));
}

} // namespace

QuickServerSlices::QuickServerSlices(Connection &cn, const std::vector<QuickText::Word> &words, qint64 first, qint64 last)
    : m_cn(cn), m_words(words), m_first(first), m_last(last), m_after(first - 1)
{
    for (const QuickText::Word &w : m_words) {
        m_masks = m_masks || w.latin;
        m_narrows = m_narrows || narrows(w);
    }
    m_walkShape = shape(false);
    m_walk = statement(false);
    if (m_narrows) {
        m_indexShape = shape(true);
        m_index = statement(true);
    }
}

QuickServerSlices::~QuickServerSlices() = default;

QuickServerSlices::Shape QuickServerSlices::shape(bool trigrams) const
{
    Shape s;
    // After the range's two (and the index's last key).
    s.firstParam = trigrams ? 4 : 3;
    const auto param = [&s](Param p) {
        s.params.push_back(std::move(p));
        return QStringLiteral("?%1").arg(s.firstParam - 1 + int(s.params.size()));
    };
    // strpos where the trigram index must not be used (it reads the whole index for a word it
    // cannot narrow), like where it may.
    const auto contains = [&](const QString &text, bool indexed) {
        if (indexed)
            return QStringLiteral("q.文本 like ") + param(Param{likePattern(text)}) + QStringLiteral("::text");
        return QStringLiteral("strpos(q.文本, ") + param(Param{text}) + QStringLiteral("::text) > 0");
    };
    QStringList parts;
    for (const QuickText::Word &w : m_words) {
        const bool indexed = trigrams && narrows(w);
        if (w.latin) {
            // As text anywhere, or by its pinyin in a name: the letters it begins with and all its
            // letters among those of the readings of one of the four names.
            QStringList alternatives{contains(w.text, false)};
            const QString first = param(Param{QString(), storedMask(w.first), false});
            const QString letters = param(Param{QString(), storedMask(w.letters), false});
            for (int n = 0; n < QuickText::nameColumns; ++n) {
                const QString initials = QStringLiteral("('x' || substr(q.拼音, %1, 8))::bit(32)::int4").arg(8 * n + 1);
                const QString all = QStringLiteral("('x' || substr(q.拼音, %1, 8))::bit(32)::int4").arg(8 * (n + QuickText::nameColumns) + 1);
                alternatives << QStringLiteral("((%1 & %2::int4) <> 0 and (%3 & %4::int4) = %4::int4)").arg(initials, first, all, letters);
            }
            parts << QLatin1Char('(') + alternatives.join(QStringLiteral(" or ")) + QLatin1Char(')');
        } else if (w.digits.isEmpty() || w.digits == w.text) {
            parts << contains(w.text, indexed);
        } else {
            // A number with separators matches as text or by its digits alone.
            parts << QLatin1Char('(') + contains(w.text, indexed) + QStringLiteral(" or ") + contains(w.digits, indexed)
                         + QLatin1Char(')');
        }
    }
    s.conditions = parts.join(QStringLiteral(" and "));
    return s;
}

std::unique_ptr<Statement> QuickServerSlices::statement(bool trigrams) const
{
    const Shape &s = trigrams ? m_indexShape : m_walkShape;
    const QString columns = m_masks ? QStringLiteral("q.单位ID, q.文本, q.拼音") : QStringLiteral("q.单位ID, q.文本");
    const QString where = s.conditions.isEmpty() ? QString() : QStringLiteral(" and ") + s.conditions;
    QString sql;
    if (!trigrams)
        // A range of keys on both tables, merged in key order; a unit gone without its note (a
        // table emptied at once) is no result.
        sql = QStringLiteral("select %1 from 单位查找 q join 单位信息 u on u.ID = q.单位ID "
                             "where q.单位ID > ?1::int8 and q.单位ID <= ?2::int8 and u.ID > ?1::int8 and u.ID <= ?2::int8%2 "
                             "order by q.单位ID")
                  .arg(columns, where);
    else
        // The keys' order is not the way in (+ 0): the trigram index is.
        sql = QStringLiteral("select %1 from 单位查找 q where q.单位ID + 0 > ?1::int8 and q.单位ID + 0 <= ?3::int8%2 "
                             "and exists (select 1 from 单位信息 u where u.ID = q.单位ID) order by q.单位ID limit ?2::int8")
                  .arg(columns, where);
    return std::make_unique<Statement>(m_cn, sql);
}

bool QuickServerSlices::slice(Statement &st, qint64 lower, qint64 upperOrLimit, const Shape &s, const Found &found,
                              qint64 *rows)
{
    st.bindInt64(1, lower);
    st.bindInt64(2, upperOrLimit);
    if (s.firstParam > 3)
        st.bindInt64(3, m_last);
    for (size_t i = 0; i < s.params.size(); ++i) {
        const Param &p = s.params[i];
        if (p.isText)
            st.bindText(s.firstParam + int(i), p.text);
        else
            st.bindInt64(s.firstParam + int(i), p.number);
    }
    // The slice is read first, then compared on a few threads (most of a large slice's time).
    struct Row
    {
        qint64 key;
        QByteArray text;
        QByteArray masks;
    };
    std::vector<Row> read;
    try {
        while (st.step()) {
            int length = 0;
            const char *text = st.columnText(1, &length);
            Row r{st.columnInt64(0), QByteArray(text, std::max(length, 0)), QByteArray()};
            if (m_masks) {
                const char *hex = st.columnText(2, &length);
                r.masks = QByteArray(hex, std::max(length, 0));
            }
            read.push_back(std::move(r));
        }
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    if (read.empty())
        return true;
    *rows += qint64(read.size());
    m_after = read.back().key;

    static const QByteArray noMasks(int(sizeof(quint32)) * 2 * QuickText::nameColumns, '\0');
    using Hits = std::vector<std::pair<qint64, QuickText::Match>>;
    std::atomic<bool> damaged{false};
    const auto compare = [&](size_t from, size_t to, Hits *out) {
        QuickText::Unit u;
        for (size_t i = from; i < to; ++i) {
            const QByteArray masks = m_masks ? QByteArray::fromHex(read[i].masks) : noMasks;
            if (!QuickText::fromKey(QString::fromUtf8(read[i].text), masks, u)) {
                damaged = true;
                return;
            }
            const QuickText::Match m = QuickText::match(u, m_words);
            if (m.column >= 0)
                out->emplace_back(read[i].key, m);
        }
    };
    const size_t threads = read.size() < rowsPerThread ? 1 : std::min<size_t>(read.size() / rowsPerThread, maxThreads);
    std::vector<Hits> hits(threads);
    std::vector<std::thread> helpers;
    const size_t share = (read.size() + threads - 1) / threads;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(compare, t * share, std::min(read.size(), (t + 1) * share), &hits[t]);
    compare(0, std::min(read.size(), share), &hits[0]);
    for (std::thread &h : helpers)
        h.join();
    if (damaged)
        throw DataError(QStringLiteral("快速查找索引已损坏。"));
    for (const Hits &part : hits)
        for (const auto &[key, m] : part)
            found(key, m);
    return true;
}

bool QuickServerSlices::next(const Found &found)
{
    if (m_after >= m_last)
        return false;
    const qint64 from = m_after;
    // Where the first slices found the words rare, the trigram index reads the rest at once.
    if (m_narrows && !m_indexTried && from >= m_first) {
        const qint64 walked = from - m_first + 1;
        const qint64 expected = m_rows * (m_last - from) / std::max<qint64>(1, walked);
        if (expected <= indexedSliceUnits / 2) {
            m_indexTried = true;
            qint64 rows = 0;
            slice(*m_index, from, indexedSliceUnits, m_indexShape, found, &rows);
            m_rows += rows;
            if (rows < indexedSliceUnits) {
                m_after = m_last;
                return false;
            }
            // More than expected: the rest in ranges again.
            return m_after < m_last;
        }
    }
    const qint64 upper = std::min(m_last, from + (from < m_first ? firstSliceKeys : sliceKeys));
    slice(*m_walk, from, upper, m_walkShape, found, &m_rows);
    m_after = upper;
    return m_after < m_last;
}
