#include "find/QuickFind.h"

#include "find/QuickServerSlices.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

#include <QElapsedTimer>

#include <algorithm>

QuickFindSearch::QuickFindSearch() = default;
QuickFindSearch::~QuickFindSearch() = default;

void QuickFindSearch::stop()
{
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
    m_after = m_first - 1;
    if (m_serverIndex) {
        m_server = std::make_unique<QuickServerSlices>(data, m_typed, m_first, m_last);
        return;
    }
    QString sql;
    if (!index)
        sql = QStringLiteral("select ID, ")
            + QuickText::columnNames().mid(0, QuickText::searchedColumns).join(QStringLiteral(", "))
            + QStringLiteral(" from 单位信息 where ID > ?1 order by ID limit ?2");
    else if (m_query.isEmpty())
        // The index's own table of the texts, walked in key order (faster than through the
        // full-text table, which looks each row up on its own).
        sql = QStringLiteral("select id, %1 from quickfind_text_content where id > ?1 order by id limit ?2");
    else
        sql = QStringLiteral("select id, %1 from quickfind_text_content where id in (select rowid from quickfind_text "
                             "where quickfind_text match ?3 and rowid > ?1 order by rowid limit ?2) order by id");
    if (index) {
        QStringList read;
        for (int c = 0; c <= QuickText::SideMasks; ++c)
            if (c < QuickText::SideDigits || c >= QuickText::SidePhones)
                read << QStringLiteral("c%1").arg(c);
        sql = sql.arg(read.join(QStringLiteral(", ")));
    }
    m_slice = std::make_unique<Statement>(index ? *index : data, sql);
}

int QuickFindSearch::percentDone() const
{
    if (m_done || m_last <= m_first)
        return 100;
    return int(std::clamp<qint64>((m_after - m_first) * 100 / (m_last - m_first), 0, 99));
}

bool QuickFindSearch::step()
{
    if (m_done)
        return false;
    if (m_server)
        return serverStep();
    Statement &st = *m_slice;
    st.bindInt64(1, m_after);
    st.bindInt64(2, sliceRows);
    if (!m_query.isEmpty())
        st.bindText(3, m_query);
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
                m_after = st.columnInt64(0) - 1;
                break;
            }
            const qint64 key = st.columnInt64(0);
            m_after = key;
            if (m_index) {
                // The texts of c0…c5, then the phones and the masks.
                QString texts[QuickText::SidePhones + 1];
                for (int c = 0; c < QuickText::SideDigits; ++c)
                    texts[c] = st.columnString(1 + c);
                texts[QuickText::SidePhones] = st.columnString(1 + QuickText::SideDigits);
                int length = 0;
                const char *masks = st.columnText(2 + QuickText::SideDigits, &length);
                if (!QuickText::fromSide(texts, QByteArrayView(masks, std::max(length, 0)), u))
                    throw DataError(QStringLiteral("快速查找索引已损坏。"));
            } else {
                for (int c = 0; c < QuickText::searchedColumns; ++c)
                    values[c] = st.columnString(c + 1);
                u = QuickText::Unit{};
                QuickText::prepare(values, u, m_needMasks);
            }
            consider(key, u, found);
        }
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    if (ranOut && seen < sliceRows)
        m_done = true;
    keepBest(found);
    if (m_done)
        m_slice.reset();
    return !m_done;
}

void QuickFindSearch::consider(qint64 key, const QuickText::Unit &u, std::vector<Hit> &found)
{
    const QuickText::Match m = QuickText::match(u, m_typed);
    if (m.column >= 0) {
        found.push_back(Hit{key, m.column, m.word, m.rank, m.total});
        m_keys.push_back(key);
    }
}

bool QuickFindSearch::serverStep()
{
    std::vector<Hit> found;
    const bool more = m_server->next([&](qint64 key, const QuickText::Match &m) {
        found.push_back(Hit{key, m.column, m.word, m.rank, m.total});
        m_keys.push_back(key);
    });
    m_after = m_server->after();
    m_done = !more;
    keepBest(found);
    if (m_done)
        m_server.reset();
    return more;
}

void QuickFindSearch::keepBest(const std::vector<Hit> &found)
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

void QuickFindSearch::finish()
{
    while (step()) {
    }
}
