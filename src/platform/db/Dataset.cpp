// A dataset's frame: setting it up, opening and closing it, and telling bound controls what
// changed. Its parts live beside it: the row store (DatasetRows), the block cache and its
// read-ahead (DatasetBlocks, BlockReadAhead), moving and finding rows (DatasetPosition), the
// current row's fields (DatasetFields), editing (DatasetEditing), the master-detail link
// (DatasetDetail), filtering and reading anew (DatasetRequery), and a shared server's write
// checks (DatasetWriteCheck).
#include "platform/db/Dataset.h"

#include "platform/db/BlockReadAhead.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Engine.h"
#include "platform/db/Statement.h"

Dataset::Dataset(QObject *parent) : QObject(parent)
{
    listDataset(true);
}

Dataset::~Dataset()
{
    listDataset(false);
}

void Dataset::SetConnection(Connection *cn)
{
    // Cut off first, so that closing a connection no longer used does not close this dataset.
    if (m_cn)
        disconnect(m_cn, nullptr, this, nullptr);
    m_cn = cn;
    // The dataset closes before its connection does, while its handle can still be used.
    if (cn)
        connect(cn, &Connection::aboutToClose, this, &Dataset::Close);
}

void Dataset::SQLClear()
{
    m_isQuery = true;
    m_sql.clear();
}

void Dataset::SQLAdd(const QString &line)
{
    m_isQuery = true;
    m_sql.append(line);
}

void Dataset::requireActive(const char *what) const
{
    if (m_state == DataSetState::Inactive)
        throw DataError(QStringLiteral("数据集“%1”未打开，无法%2。")
                            .arg(m_isQuery ? QStringLiteral("查询") : m_table, QString::fromUtf8(what)));
}

void Dataset::requireWritable(const char *what) const
{
    requireActive(what);
    // Query rows carry their place in the result instead of a database key, so no UPDATE or DELETE
    // could find them again.
    if (m_isQuery)
        throw DataError(QStringLiteral("查询结果是只读的，无法%1。").arg(QString::fromUtf8(what)));
    if (m_cn && m_cn->ReadOnly())
        throw DataError(QStringLiteral("数据集“%1”是只读的，无法%2。").arg(m_table, QString::fromUtf8(what)));
}

// A name in the statement's text, as the connection's engine must have it written.
QString Dataset::ident(const QString &name) const
{
    return m_cn ? m_cn->quotedName(name) : Engine::quoted(name);
}

// ---- opening and closing ---------------------------------------------------

void Dataset::loadColumns()
{
    m_cn->requireConnected(QStringLiteral("打开数据集"));
    m_columns.clear();
    m_keyColumn = -1;
    m_indexColumn = -1;
    if (m_isQuery)
        return; // a query learns its columns from its statement
    Statement st(*m_cn, QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(ident(m_table)));
    const int n = st.columnCount();
    for (int i = 0; i < n; ++i)
        m_columns.append(st.columnName(i));
    // The integer key: SQLite's rowid under its own name; on a server, the primary key.
    Statement pk(*m_cn, m_cn->integerKeySql());
    pk.bindText(1, m_table);
    if (pk.step()) {
        const QString name = pk.columnString(0);
        if (!pk.step())
            m_keyColumn = FieldIndex(name);
    }
    if (m_master) {
        m_indexColumn = FieldIndex(m_indexField);
        if (m_indexColumn < 0)
            throw DataError(QStringLiteral("表“%1”没有字段“%2”。").arg(m_table, m_indexField));
    }
}

void Dataset::Open()
{
    if (Active())
        return;
    if (!m_cn)
        throw DataError(QStringLiteral("数据集没有连接。"));
    loadColumns();
    load();
    if (m_filtered) {
        try {
            m_filter = filterFor(m_filterText);
        } catch (...) {
            m_rows.clear();
            throw;
        }
    }
    rebuildView();
    m_cur = presentedCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_cur < 0;
    m_state = DataSetState::Browse;
    m_pending.end();
    emit activeChanged(true);
    notifyReset();
}

void Dataset::Close()
{
    if (!Active())
        return;
    dropBatch();
    m_rows.clear();
    m_keysRef = {};
    m_keyStamp = {};
    m_view.clear();
    m_view.shrink_to_fit();
    m_pending.end();
    m_cur = -1;
    m_bof = m_eof = true;
    m_stale = false;
    m_loadedMasterKey.clear();
    m_state = DataSetState::Inactive;
    emit activeChanged(false);
    notifyReset();
}

void Dataset::SetActive(bool on)
{
    if (on)
        Open();
    else
        Close();
}

// ---- notifications ------------------------------------------------------------

void Dataset::DisableControls()
{
    // Calls can be nested: signals stay off until each call has had its EnableControls().
    ++m_disableCount;
}

void Dataset::EnableControls()
{
    // A call without a matching DisableControls() is ignored, so the count never goes below zero.
    if (m_disableCount == 0)
        return;
    // One full reset stands in for the signals held back meanwhile, since listeners cannot know
    // what changed.
    if (--m_disableCount == 0)
        emit dataSetChanged();
}

void Dataset::notifyReset()
{
    if (m_disableCount == 0)
        emit dataSetChanged();
}

void Dataset::notifyScroll()
{
    if (m_disableCount == 0)
        emit scrolled();
}

void Dataset::notifyRecord()
{
    if (m_disableCount == 0)
        emit recordChanged();
}

void Dataset::notifyState()
{
    if (m_disableCount == 0)
        emit stateChanged();
}
