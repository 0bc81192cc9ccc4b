/*
 * Keeps the server table 单位查找 in step with 单位信息 by working through the unit IDs noted in 单位查找待办.
 * prepare() answers, before a search, whether the index may be used: it takes in a short backlog
 * on the caller's connection and starts a thread with its own connection for a long one. The
 * thread reports through atomics, which a timer polls to send progress and, once the thread is
 * joined, ready. takeIn() is the step shared by prepare(), the thread and buildNow(); it touches
 * no member, so it can run on either connection.
 */
#include "find/QuickServerIndex.h"

#include "find/QuickIndex.h"
#include "find/QuickText.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

#include <QTimer>

#include <algorithm>

namespace {

// Taken in while the user waits at most this many; more go on the thread.
constexpr int atOnce = 200;
// Notes per transaction in a long run; the thread looks at m_cancel between two of them.
constexpr int chunk = 2000;
// A row takes three parameters, so a full insert binds 1500.
constexpr int rowsPerInsert = 500;

qint64 pending(Connection &cn)
{
    Statement st(cn, QStringLiteral("select count(*) from 单位查找待办"));
    return st.step() ? st.columnInt64(0) : 0;
}

} // namespace

QuickServerIndex *QuickServerIndex::of(Connection &cn)
{
    if (!cn.OnServer())
        return nullptr;
    // The constructor makes the connection the parent, so a second call finds the same object
    // here, and the connection owns it.
    if (auto *found = cn.findChild<QuickServerIndex *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    return new QuickServerIndex(cn);
}

QuickServerIndex::QuickServerIndex(Connection &cn) : QObject(&cn), m_cn(cn)
{
    connect(&cn, &Connection::opened, this, [this] { m_checked = false; });
}

QuickServerIndex::~QuickServerIndex()
{
    // The flag is read between chunks, so the join waits for the chunk in hand. The thread uses
    // members of this object and must have ended before they go.
    m_cancel = true;
    if (m_drainer.joinable())
        m_drainer.join();
}

// The result counts notes, not rows written: the note of a unit since deleted removes its old row
// and adds none, yet counts. 0 means no unlocked note was left, which ends the callers' loops.
int QuickServerIndex::takeIn(Connection &cn, int limit)
{
    TransactionGuard t(cn);
    // Several copies may take in at once: each takes notes the others have not locked.
    QStringList ids;
    {
        Statement take(cn, QStringLiteral("delete from 单位查找待办 where 单位ID in (select 单位ID from 单位查找待办 "
                                          "order by 单位ID limit ?1 for update skip locked) returning 单位ID"));
        take.bindInt64(1, limit);
        while (take.step())
            ids << QString::number(take.columnInt64(0));
    }
    if (ids.isEmpty()) {
        t.commit();
        return 0;
    }
    const QString list = ids.join(QLatin1Char(','));
    {
        // The IDs travel as one text such as 3,8,12, so one parameter serves a list of any length.
        // Old rows go before the insert below writes the new ones.
        Statement gone(cn, QStringLiteral("delete from 单位查找 where 单位ID = any(string_to_array(?1, ',')::bigint[])"));
        gone.bindText(1, list);
        gone.run();
    }
    std::vector<std::pair<qint64, QuickText::Unit>> units;
    {
        Statement read(cn, QStringLiteral("select ID, ")
                               + QuickText::columnNames().mid(0, QuickText::searchedColumns).join(QStringLiteral(", "))
                               + QStringLiteral(" from 单位信息 where ID = any(string_to_array(?1, ',')::bigint[])"));
        read.bindText(1, list);
        QString values[QuickText::searchedColumns];
        while (read.step()) {
            for (int c = 0; c < QuickText::searchedColumns; ++c)
                values[c] = read.columnString(c + 1);
            units.emplace_back(read.columnInt64(0), QuickText::Unit{});
            QuickText::prepare(values, units.back().second);
        }
    }
    for (size_t from = 0; from < units.size(); from += rowsPerInsert) {
        const size_t to = std::min(units.size(), from + rowsPerInsert);
        QString sql = QStringLiteral("insert into 单位查找 (单位ID, 文本, 拼音) values ");
        for (size_t i = from; i < to; ++i) {
            // The second row of an insert has p = 3 and so reads (?4, ?5, ?6). The binding loop
            // below must use the same formula.
            const int p = int(i - from) * 3;
            sql += QStringLiteral("%1(?%2, ?%3, ?%4)").arg(i > from ? QStringLiteral(", ") : QString()).arg(p + 1).arg(p + 2).arg(p + 3);
        }
        Statement insert(cn, sql);
        for (size_t i = from; i < to; ++i) {
            const int p = int(i - from) * 3;
            insert.bindInt64(p + 1, units[i].first);
            insert.bindText(p + 2, QuickText::key(units[i].second));
            insert.bindText(p + 3, QuickText::masks(units[i].second).toHex());
        }
        insert.run();
    }
    t.commit();
    return int(ids.size());
}

bool QuickServerIndex::present()
{
    if (!m_checked) {
        // to_regclass gives null for a missing table, where selecting from it would fail.
        Statement st(m_cn, QStringLiteral("select to_regclass('单位查找')::text"));
        m_present = st.step() && !st.columnString(0).isEmpty();
        // Set after the query, so an answer lost to a DataError is asked for again.
        m_checked = true;
    }
    return m_present;
}

bool QuickServerIndex::prepare()
{
    if (preparing() || !m_cn.Connected() || m_cn.InTransaction())
        return false;
    try {
        if (!present())
            return false; // a server not upgraded: the unit table is searched
        const qint64 notes = pending(m_cn);
        if (notes == 0 && !m_damaged)
            return true;
        if (notes == 0)
            return false; // damaged, and the units could not be noted again
        if (!QuickIndex::autoBuild())
            return false;
        // 200 notes are taken in here; 201 go to the thread.
        if (notes <= atOnce) {
            takeIn(m_cn, atOnce);
            // After a damaged row the search that found it goes on the unit table; the next
            // one is on the index made again.
            const bool repaired = m_damaged;
            m_damaged = false;
            return !repaired;
        }
    } catch (const DataError &) {
        return false;
    }
    // Many: on a thread with a connection of its own.
    m_done = false;
    m_percent = 0;
    // Copied here so that the thread does not touch m_cn.
    const QString server = m_cn.Server();
    m_drainer = std::thread([this, server] {
        try {
            Connection cn;
            cn.SetServer(server);
            cn.Open();
            const qint64 first = std::max<qint64>(1, pending(cn));
            qint64 taken = 0;
            while (!m_cancel) {
                const int n = takeIn(cn, chunk);
                if (n == 0)
                    break;
                taken += n;
                // With 8000 notes at the start, the first 2000 give 25. Notes written meanwhile
                // can lift taken above first, hence the cap at 99.
                m_percent = int(std::min<qint64>(99, taken * 100 / first));
            }
            cn.Close();
        } catch (const DataError &) {
        }
        // Set after a DataError too, so poll() stops waiting either way.
        m_done = true;
    });
    if (!m_poll) {
        m_poll = new QTimer(this);
        m_poll->setInterval(100);
        connect(m_poll, &QTimer::timeout, this, &QuickServerIndex::poll);
    }
    m_poll->start();
    return false;
}

void QuickServerIndex::poll()
{
    if (!m_done) {
        emit progress(m_percent);
        return;
    }
    // The join comes before the signal: preparing() is then false for a slot that calls prepare()
    // on ready.
    finishDrain();
    emit ready();
}

void QuickServerIndex::finishDrain()
{
    if (m_poll)
        m_poll->stop();
    if (m_drainer.joinable()) {
        m_drainer.join();
        m_damaged = false; // every unit noted then was taken in again
    }
}

void QuickServerIndex::reportDamaged()
{
    // Set before the early return, so prepare() refuses the index even when nothing could be
    // noted.
    m_damaged = true;
    if (!m_cn.Connected() || m_cn.InTransaction())
        return;
    try {
        Statement(m_cn, QStringLiteral("insert into 单位查找待办 select ID from 单位信息 on conflict do nothing")).run();
    } catch (const DataError &) {
        // Not noted: the unit table is searched for the rest of the session.
    }
}

bool QuickServerIndex::buildNow()
{
    // Waits for a running thread to end; the loop below then takes in what is left.
    finishDrain();
    try {
        if (!present())
            return false;
        while (takeIn(m_cn, chunk) > 0) {
        }
    } catch (const DataError &) {
        return false;
    }
    m_damaged = false;
    return true;
}
