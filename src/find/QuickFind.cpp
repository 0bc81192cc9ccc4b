#include "find/QuickFind.h"

#include "platform/db/Connection.h"
#include "platform/db/RowReader.h"

#include <QDateTime>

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

void QuickFindRows::ensureCurrent(Connection &cn)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bool stale = !m_loaded || m_cn != &cn || m_writeCount != cn.writeCount();
    // A colleague may have written meanwhile; while keys follow each other the rows stand.
    if (cn.OnServer() && now - m_lastUse > serverPauseMs)
        stale = true;
    if (stale)
        read(cn);
    m_lastUse = QDateTime::currentMSecsSinceEpoch();
}

void QuickFindRows::read(Connection &cn)
{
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
        rows.push_back(std::move(row));
    }
    m_rows = std::move(rows);
    m_cn = &cn;
    m_writeCount = cn.writeCount();
    m_loaded = true;
    ++m_reads;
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

std::vector<QuickFindRows::Hit> QuickFindRows::search(const QStringList &words)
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
            const Hit best = matchRow(rowAt(i), words, &total);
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
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Hit &x = hits[size_t(a)];
        const Hit &y = hits[size_t(b)];
        if (x.rank != y.rank)
            return x.rank < y.rank;
        return totals[size_t(a)] < totals[size_t(b)];
    });
    std::vector<Hit> sorted;
    sorted.reserve(hits.size());
    for (int i : order)
        sorted.push_back(hits[size_t(i)]);
    return sorted;
}

QuickFindRows::Hit QuickFindRows::matchRow(int index, const QStringList &words, int *total) const
{
    const Row &row = m_rows[size_t(index)];
    Hit best;
    *total = 0;
    for (const QString &word : words) {
        int wordRank = -1;
        for (int c = 0; c < searchedColumns; ++c) {
            const QString &value = row.values[c];
            if (value.isEmpty())
                continue;
            const QuickMatch::Span s = QuickMatch::find(value, word, matchKind(c));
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
