#include "find/QuickFind.h"

#include "platform/db/Connection.h"
#include "platform/db/RowReader.h"
#include "platform/shell/LongWork.h"
#include "find/Pinyin.h"

#include <QDateTime>
#include <QVarLengthArray>

#include <algorithm>
#include <thread>

using QuickMatch::Field;

const QStringList &QuickFindRows::columnNames()
{
    static const QStringList names = {
        QStringLiteral("单位名称"), QStringLiteral("联系人"), QStringLiteral("联系人1"), QStringLiteral("联系人2"),
        QStringLiteral("地址"),     QStringLiteral("手机"),   QStringLiteral("手机1"),   QStringLiteral("手机2"),
        QStringLiteral("电话"),     QStringLiteral("传真"),   QStringLiteral("账号"),    QStringLiteral("税务登记号"),
        QStringLiteral("省市"),
    };
    return names;
}

QuickMatch::Field QuickFindRows::matchKind(int column)
{
    switch (column) {
    case Name:
    case Contact:
    case Contact1:
    case Contact2:
        return Field::Name;
    case Mobile:
    case Mobile1:
    case Mobile2:
    case Phone:
    case Fax:
    case Account:
        return Field::Phone;
    default:
        return Field::Text;
    }
}

void QuickFindRows::clear()
{
    m_rows.clear();
    m_loaded = false;
    m_lastWords.clear();
    m_lastRows.clear();
}

bool QuickFindRows::ensureCurrent(Connection &cn)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bool stale = !m_loaded || m_cn != &cn || m_writeCount != cn.writeCount();
    // A colleague may have written meanwhile; while keys follow each other the rows stand.
    if (cn.OnServer() && now - m_lastUse > serverPauseMs)
        stale = true;
    if (stale && !read(cn)) {
        clear();
        return false;
    }
    m_lastUse = QDateTime::currentMSecsSinceEpoch();
    return true;
}

namespace {

quint32 bit(char32_t letter)
{
    return letter >= 'a' && letter <= 'z' ? 1u << (letter - 'a') : 0;
}

// The masks of one name: see Row.
void nameMasks(const QString &folded, quint32 *initials, quint32 *letters)
{
    const PinyinTable &table = PinyinTable::instance();
    for (int i = 0; i < folded.size(); ++i) {
        char32_t c = folded.at(i).unicode();
        if (folded.at(i).isHighSurrogate() && i + 1 < folded.size() && folded.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(folded.at(i), folded.at(i + 1));
            ++i;
        }
        if (c >= 'a' && c <= 'z') {
            *initials |= bit(c);
            *letters |= bit(c);
            continue;
        }
        const PinyinTable::Readings r = table.readings(c);
        for (int k = 0; k < r.count; ++k) {
            const QByteArrayView syllable = table.syllable(r.first[k]);
            if (syllable.isEmpty())
                continue;
            // ü is written v and may be typed u.
            *initials |= bit(uchar(syllable[0])) | (syllable[0] == 'v' ? bit('u') : 0);
            for (char l : syllable)
                *letters |= bit(uchar(l)) | (l == 'v' ? bit('u') : 0);
        }
    }
}

void prepare(QuickFindRows::Row &row)
{
    for (int c = 0; c < QuickFindRows::searchedColumns; ++c) {
        const QString &value = row.values[c];
        QString folded = QuickMatch::fold(value).text;
        row.folded[c] = folded == value ? value : folded;
    }
    for (int n = 0; n < 4; ++n)
        nameMasks(row.folded[n], &row.initials[n], &row.letters[n]);
}

// Where the digits of `digits` follow each other in `folded` with anything but digits between
// them skipped, as the digits of a phone number are found: the span in `folded`.
QuickMatch::Span digitsIn(const QString &folded, const QString &digits)
{
    QVarLengthArray<int, 64> at;
    QVarLengthArray<QChar, 64> only;
    for (int i = 0; i < folded.size(); ++i) {
        const QChar c = folded.at(i);
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            at.append(i);
            only.append(c);
        }
    }
    const qsizetype found = QStringView(only.constData(), only.size()).indexOf(digits);
    if (found < 0)
        return {};
    const int start = at[found];
    return {start, at[found + digits.size() - 1] + 1 - start};
}

// One letter typed as pinyin, in a value that folding leaves as it is and that holds no such
// Latin letter: the first character with a reading that begins with it, as the pinyin walk
// finds it.
QuickMatch::Span initialIn(const QString &value, QChar typed)
{
    const PinyinTable &table = PinyinTable::instance();
    for (int i = 0; i < value.size(); ++i) {
        char32_t c = value.at(i).unicode();
        int units = 1;
        if (value.at(i).isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(value.at(i), value.at(i + 1));
            units = 2;
        }
        const PinyinTable::Readings r = table.readings(c);
        for (int k = 0; k < r.count; ++k) {
            const QByteArrayView syllable = table.syllable(r.first[k]);
            if (!syllable.isEmpty()
                && (typed.unicode() == uchar(syllable[0]) || (syllable[0] == 'v' && typed.unicode() == 'u')))
                return {i, units};
        }
        i += units - 1;
    }
    return {};
}

} // namespace

// One typed word with what matching it needs.
struct QuickFindRows::Word
{
    QString text;
    QString digits; // as a phone number, if it is one
    bool latin = false;
    quint32 first = 0;
    quint32 letters = 0;
};

bool QuickFindRows::read(Connection &cn)
{
    int total = 0;
    {
        RowReader count(cn, QStringLiteral("select count(*) from 单位信息"));
        if (count.next())
            total = count.text(0).toInt();
    }
    LongWork work(QStringLiteral("正在读取单位以供快速查找……"), total, LongWork::Cancel::Allowed);
    QString sql = QStringLiteral("select ID");
    for (const QString &c : columnNames())
        sql += QStringLiteral(", ") + c;
    sql += QStringLiteral(" from 单位信息 order by ID");
    std::vector<Row> rows;
    RowReader r(cn, sql);
    while (r.next()) {
        Row row;
        row.key = r.text(0).toLongLong();
        for (int c = 0; c < ColumnCount; ++c)
            row.values[c] = r.text(c + 1);
        prepare(row);
        rows.push_back(std::move(row));
        if (rows.size() % 1024 == 0 && !work.step(int(rows.size())))
            return false;
    }
    m_rows = std::move(rows);
    m_cn = &cn;
    m_writeCount = cn.writeCount();
    m_loaded = true;
    ++m_reads;
    return true;
}

bool QuickFindRows::narrows(const QStringList &before, const QStringList &words)
{
    if (before.isEmpty() || words.size() < before.size())
        return false;
    for (int i = 0; i < before.size(); ++i) {
        if (!words.at(i).startsWith(before.at(i)))
            return false;
        // Separators alone match as text; with digits after them the word becomes a phone
        // number, which also matches where the separators are not.
        bool separatorsOnly = true;
        for (QChar c : before.at(i))
            separatorsOnly = separatorsOnly && QStringLiteral("-()+./").contains(c);
        if (separatorsOnly)
            return false;
    }
    return true;
}

std::vector<QuickFindRows::Hit> QuickFindRows::search(const QStringList &words, int ordered)
{
    std::vector<Hit> hits;
    const bool narrowing = m_lastRead == m_reads && narrows(m_lastWords, words);
    std::vector<int> candidates;
    if (narrowing)
        candidates = std::move(m_lastRows);
    m_lastWords = words;
    m_lastRows.clear();
    m_lastRead = m_reads;
    if (words.isEmpty())
        return hits;
    const auto rowAt = [&](int i) { return narrowing ? candidates[size_t(i)] : i; };
    std::vector<Word> typed;
    for (const QString &w : words) {
        Word t;
        t.text = w;
        t.digits = QuickMatch::phoneDigits(w);
        t.latin = QuickMatch::isLatinLetters(w);
        if (t.latin) {
            t.first = bit(w.at(0).unicode());
            for (QChar ch : w)
                t.letters |= bit(ch.unicode());
        }
        typed.push_back(t);
    }
    // Rows are matched in slices on several threads; each slice keeps table order, and the
    // slices are joined in order, so the result does not depend on the number of threads.
    const int n = narrowing ? int(candidates.size()) : int(m_rows.size());
    const int threads = n < 20000 ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::vector<Hit>> sliceHits{size_t(threads)};
    std::vector<std::vector<int>> sliceTotals{size_t(threads)};
    const auto match = [&](int slice) {
        const int from = int(qint64(n) * slice / threads);
        const int to = int(qint64(n) * (slice + 1) / threads);
        for (int i = from; i < to; ++i) {
            int total = 0;
            const Hit best = matchRow(rowAt(i), typed, &total);
            if (best.row >= 0) {
                sliceHits[size_t(slice)].push_back(best);
                sliceTotals[size_t(slice)].push_back(total);
            }
        }
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(match, t);
    match(0);
    for (std::thread &w : workers)
        w.join();
    std::vector<int> totals;
    for (int t = 0; t < threads; ++t) {
        hits.insert(hits.end(), sliceHits[size_t(t)].begin(), sliceHits[size_t(t)].end());
        totals.insert(totals.end(), sliceTotals[size_t(t)].begin(), sliceTotals[size_t(t)].end());
    }
    for (const Hit &h : hits)
        m_lastRows.push_back(h.row);
    std::vector<int> order(hits.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Ties keep the table's order, so the first ones come out the same however many are sorted.
    const auto better = [&](int a, int b) {
        const Hit &x = hits[size_t(a)];
        const Hit &y = hits[size_t(b)];
        if (x.rank != y.rank)
            return x.rank < y.rank;
        if (totals[size_t(a)] != totals[size_t(b)])
            return totals[size_t(a)] < totals[size_t(b)];
        return a < b;
    };
    if (ordered >= 0 && size_t(ordered) < order.size())
        std::partial_sort(order.begin(), order.begin() + ordered, order.end(), better);
    else
        std::sort(order.begin(), order.end(), better);
    std::vector<Hit> sorted;
    sorted.reserve(hits.size());
    for (int i : order)
        sorted.push_back(hits[size_t(i)]);
    return sorted;
}

QuickFindRows::Hit QuickFindRows::matchRow(int index, const std::vector<Word> &words, int *total) const
{
    const Row &row = m_rows[size_t(index)];
    Hit best;
    *total = 0;
    for (const Word &word : words) {
        int wordRank = -1;
        for (int c = 0; c < searchedColumns; ++c) {
            const QString &value = row.values[c];
            if (value.isEmpty())
                continue;
            // As QuickMatch::find decides, on the value folded once when it was read; where
            // folding changed the value, QuickMatch itself says where in it.
            const QString &folded = row.folded[c];
            const bool same = folded.constData() == value.constData();
            const Field kind = matchKind(c);
            QuickMatch::Span s;
            if (const qsizetype at = folded.indexOf(word.text); at >= 0)
                s = same ? QuickMatch::Span{int(at), int(word.text.size())} : QuickMatch::findText(value, word.text);
            else if (kind == Field::Phone && !word.digits.isEmpty()) {
                s = digitsIn(folded, word.digits);
                if (s.found() && !same)
                    s = QuickMatch::findDigits(value, word.text);
            } else if (kind == Field::Name && word.latin && (row.initials[c] & word.first)
                       && (row.letters[c] & word.letters) == word.letters) {
                // One letter: any character with a reading that begins with it, found without the walk.
                s = same && word.text.size() == 1 ? initialIn(value, word.text.at(0))
                                                  : QuickMatch::findPinyin(value, word.text);
            }
            if (!s.found())
                continue;
            const int rank = (c == Name ? 0 : 2) + (QuickMatch::startsWord(value, s) ? 0 : 1);
            if (wordRank < 0 || rank < wordRank)
                wordRank = rank;
            if (best.row < 0 || rank < best.rank)
                best = Hit{index, c, s, rank};
            if (rank == 0)
                break; // nothing ranks higher
        }
        if (wordRank < 0)
            return Hit{};
        *total += wordRank;
    }
    return best;
}
