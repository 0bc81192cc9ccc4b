// The master-detail link: a detail presents the rows whose link column holds its master's
// current key, read anew when the master moves. A report walking the master has the details
// of the next master rows read in one statement (the batch).
#include "platform/db/Dataset.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/DataSource.h"
#include "platform/db/Statement.h"

#include <algorithm>

void Dataset::SetMasterSource(DataSource *master)
{
    if (m_master)
        disconnect(m_master, nullptr, this, nullptr);
    m_master = master;
    if (!master)
        return;
    connect(master, &DataSource::scrolled, this, &Dataset::masterMoved);
    // The master read anew, or a new row of it written: what was read ahead may be stale.
    const auto resetMoved = [this]() {
        dropBatch();
        masterMoved();
    };
    connect(master, &DataSource::dataSetChanged, this, resetMoved);
    connect(master, &DataSource::keyChanged, this, resetMoved);
    connect(master, &DataSource::activeChanged, this, resetMoved);
}

QString Dataset::masterKeyText() const
{
    if (!m_master || !m_master->DataSet())
        return QString();
    Dataset *md = m_master->DataSet();
    if (!md->Active() || md->RecNo() < 0)
        return QString();
    if (md->m_state == DataSetState::Insert)
        return QString(); // a new master row has no key until it is written
    const int col = md->FieldIndex(m_masterField);
    return col < 0 ? QString() : md->valueAt(col);
}

bool Dataset::CanAppend() const
{
    if (!m_master)
        return true;
    const Dataset *md = m_master->DataSet();
    if (!md || !md->Active() || md->RecNo() < 0)
        return false;
    // An untouched new master row is dropped when it settles: the row before it, if any, is
    // the one that links.
    return md->m_state != DataSetState::Insert || md->m_pending.modified() || md->presentedCount() > 1;
}

void Dataset::dropBatch()
{
    dropReadAhead();
    m_batchLo = 1;
    m_batchHi = 0;
    m_batch.clear();
}

bool Dataset::loadFromBatch(qint64 masterKey, bool forward)
{
    if (m_cn->InTransaction()) {
        dropBatch();
        return false;
    }
    if (masterKey < m_batchLo || masterKey > m_batchHi) {
        if (!forward || !buildBatch(masterKey))
            return false;
    }
    const auto it = m_batch.constFind(masterKey);
    if (it != m_batch.constEnd())
        storeRows(std::vector<Row>(*it));
    return true;
}

// The master's rows from its current one to the end of a block, by their keys: one
// statement reads all their detail rows, in the order the one-by-one read gives them.
bool Dataset::buildBatch(qint64 masterKey)
{
    dropBatch();
    Dataset *md = m_master && m_master->DataSet() ? m_master->DataSet() : nullptr;
    if (!md || !md->onDemand() || md->m_keyColumn < 0 || md->FieldIndex(m_masterField) != md->m_keyColumn)
        return false;
    const int cur = md->RecNo();
    const int n = md->presentedCount();
    if (cur < 0)
        return false;
    qint64 hi = masterKey;
    for (int i = std::min(n - 1, cur + kBlockRows - 1); i > cur; --i) {
        const int idx = md->rowIndex(i);
        if (!md->m_rows.isNew(idx)) {
            hi = md->m_rows.key(idx);
            break;
        }
    }
    if (hi <= masterKey)
        return false; // one master row: read as usual
    Statement st(*m_cn, QStringLiteral("SELECT %3, * FROM %1 WHERE %2 BETWEEN ?1 AND ?2 ORDER BY %2, %3")
                            .arg(ident(m_table), ident(m_columns.at(m_indexColumn)), keyName()));
    st.bindInt64(1, masterKey);
    st.bindInt64(2, hi);
    std::vector<Row> read;
    readRows(st, 1, true, nullptr, read);
    for (Row &r : read) {
        const QByteArray link = packedCell(r.cells, m_indexColumn, nullptr);
        m_batch[link.toLongLong()].push_back(std::move(r));
    }
    m_batchLo = masterKey;
    m_batchHi = hi;
    return true;
}

void Dataset::masterMoved()
{
    if (!Active())
        return;
    if (!m_stale && masterKeyText() == m_loadedMasterKey)
        return;
    Dataset *md = m_master && m_master->DataSet() ? m_master->DataSet() : nullptr;
    if (md && !md->Active())
        Cancel(); // the master was closed: its session is over, so a pending row goes with it
    else
        settle();
    m_stale = true;
    m_rows.clear();
    m_view.clear();
    m_cur = -1;
    notifyReset();
}
