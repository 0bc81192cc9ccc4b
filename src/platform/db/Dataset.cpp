#include "platform/db/Dataset.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/DataSource.h"
#include "platform/db/EngineError.h"
#include "platform/db/Statement.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

QString quoteIdent(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

inline void putVarint(QByteArray &out, quint32 v)
{
    while (v >= 0x80) {
        out.append(char((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

inline quint32 getVarint(const char *&p)
{
    quint32 v = 0;
    int shift = 0;
    while (true) {
        const auto b = quint8(*p++);
        v |= quint32(b & 0x7f) << shift;
        if (!(b & 0x80))
            return v;
        shift += 7;
    }
}

} // namespace

// ---- Field ---------------------------------------------------------------

QString Field::AsString() const { return m_ds->valueAt(m_index); }
void Field::SetAsString(const QString &text) const { m_ds->setValueAt(m_index, text); }
bool Field::IsNull() const { return m_ds->isNullAt(m_index); }
QString Field::FieldName() const { return m_ds->FieldNames().value(m_index); }

// ---- packing -------------------------------------------------------------

void Dataset::appendCell(QByteArray &cells, const char *data, int len, bool isNull)
{
    if (isNull) {
        putVarint(cells, 0);
        return;
    }
    putVarint(cells, quint32(len) + 1);
    cells.append(data, len);
}

QByteArray Dataset::packedCell(const QByteArray &cells, int column, bool *isNull)
{
    const char *p = cells.constData();
    for (int i = 0;; ++i) {
        const quint32 n = getVarint(p);
        if (i == column) {
            if (isNull)
                *isNull = (n == 0);
            if (n == 0)
                return QByteArray();
            return QByteArray::fromRawData(p, int(n - 1));
        }
        if (n > 0)
            p += n - 1;
    }
}

// ---- set-up ----------------------------------------------------------------

Dataset::Dataset(QObject *parent) : QObject(parent) {}

Dataset::~Dataset() = default;

void Dataset::SetConnection(Connection *cn)
{
    if (m_cn)
        disconnect(m_cn, nullptr, this, nullptr);
    m_cn = cn;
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

void Dataset::SetMasterSource(DataSource *master)
{
    if (m_master)
        disconnect(m_master, nullptr, this, nullptr);
    m_master = master;
    if (!master)
        return;
    connect(master, &DataSource::scrolled, this, &Dataset::masterMoved);
    connect(master, &DataSource::dataSetChanged, this, &Dataset::masterMoved);
    connect(master, &DataSource::keyChanged, this, &Dataset::masterMoved);
    connect(master, &DataSource::activeChanged, this, &Dataset::masterMoved);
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
    if (m_isQuery)
        throw DataError(QStringLiteral("查询结果是只读的，无法%1。").arg(QString::fromUtf8(what)));
    if (m_cn && m_cn->ReadOnly())
        throw DataError(QStringLiteral("数据集“%1”是只读的，无法%2。").arg(m_table, QString::fromUtf8(what)));
}

// ---- reading ---------------------------------------------------------------

void Dataset::loadColumns()
{
    sqlite3 *db = m_cn->requireHandle(QStringLiteral("打开数据集"));
    m_columns.clear();
    m_keyColumn = -1;
    m_indexColumn = -1;
    if (m_isQuery)
        return; // a query learns its columns from its statement
    Statement st(db, QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quoteIdent(m_table)));
    const int n = sqlite3_column_count(st.get());
    for (int i = 0; i < n; ++i)
        m_columns.append(QString::fromUtf8(sqlite3_column_name(st.get(), i)));
    Statement pk(db, QByteArray("SELECT name FROM pragma_table_info(?1) WHERE pk = 1 AND upper(type) = 'INTEGER'"));
    pk.bindText(1, m_table);
    if (pk.step()) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(pk.get(), 0)));
        if (!pk.step())
            m_keyColumn = FieldIndex(name);
    }
    if (m_master) {
        m_indexColumn = FieldIndex(m_indexField);
        if (m_indexColumn < 0)
            throw DataError(QStringLiteral("表“%1”没有字段“%2”。").arg(m_table, m_indexField));
    }
}

void Dataset::readRows(sqlite3_stmt *st, int firstValueColumn, bool withKey)
{
    const int n = sqlite3_column_count(st) - firstValueColumn;
    QByteArray cells;
    while (true) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw EngineError::last(sqlite3_db_handle(st), QStringLiteral("读取数据"));
        cells.clear();
        for (int c = 0; c < n; ++c) {
            const int col = c + firstValueColumn;
            const bool isNull = sqlite3_column_type(st, col) == SQLITE_NULL;
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
            appendCell(cells, text, isNull ? 0 : sqlite3_column_bytes(st, col), isNull || !text);
        }
        Row r;
        r.key = withKey ? sqlite3_column_int64(st, 0) : qint64(m_rows.size());
        r.cells = QByteArray(cells.constData(), cells.size()); // exact size, no spare capacity
        m_rows.push_back(std::move(r));
    }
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

void Dataset::load()
{
    // A read that fails leaves the dataset presenting what it did before.
    std::vector<Row> rows;
    std::vector<int> view;
    rows.swap(m_rows);
    view.swap(m_view);
    const QStringList columns = m_columns;
    const QString masterKey = m_loadedMasterKey;
    const bool stale = m_stale;
    try {
        readAll();
    } catch (...) {
        m_rows.swap(rows);
        m_view.swap(view);
        m_columns = columns;
        m_loadedMasterKey = masterKey;
        m_stale = stale;
        throw;
    }
}

void Dataset::readAll()
{
    sqlite3 *db = m_cn->requireHandle(QStringLiteral("读取数据"));
    m_rows.clear();
    m_view.clear();
    m_stale = false;
    if (m_isQuery) {
        Statement st(db, SQLText());
        for (int i = 0; i < m_params.size(); ++i)
            st.bindText(i + 1, m_params.at(i));
        m_columns.clear();
        const int n = sqlite3_column_count(st.get());
        for (int i = 0; i < n; ++i)
            m_columns.append(QString::fromUtf8(sqlite3_column_name(st.get(), i)));
        readRows(st.get(), 0, false);
        return;
    }
    if (m_master) {
        m_loadedMasterKey = masterKeyText();
        if (m_loadedMasterKey.isEmpty())
            return;
        Statement st(db, QStringLiteral("SELECT rowid, * FROM %1 WHERE %2 = ?1 ORDER BY %2, rowid")
                             .arg(quoteIdent(m_table), quoteIdent(m_indexField)));
        bool isInt = false;
        const qint64 k = m_loadedMasterKey.toLongLong(&isInt);
        if (isInt)
            st.bindInt64(1, k);
        else
            st.bindText(1, m_loadedMasterKey);
        readRows(st.get(), 1, true);
        return;
    }
    Statement st(db, QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(quoteIdent(m_table)));
    readRows(st.get(), 1, true);
}

void Dataset::ensureLoaded() const
{
    if (m_stale && m_state != DataSetState::Inactive) {
        auto *self = const_cast<Dataset *>(this);
        self->load();
        self->rebuildView();
        self->m_cur = self->presentedCount() > 0 ? 0 : -1;
        self->m_bof = true;
        self->m_eof = self->m_cur < 0;
    }
}

void Dataset::rebuildView()
{
    m_view.clear();
    if (!m_filtered || !m_filter)
        return;
    m_view.reserve(m_rows.size() / 4 + 16);
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const QByteArray &cells = m_rows[size_t(i)].cells;
        if (m_filter->accepts([&](int col) { return packedCell(cells, col, nullptr); }))
            m_view.push_back(i);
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
            m_filter = std::make_unique<::Filter>(::Filter::parse(m_filterText, m_columns));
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
    m_modified = false;
    emit activeChanged(true);
    notifyReset();
}

void Dataset::Close()
{
    if (!Active())
        return;
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_view.clear();
    m_view.shrink_to_fit();
    m_buf.clear();
    m_modified = false;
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

// ---- position ----------------------------------------------------------------

bool Dataset::Bof() const
{
    ensureLoaded();
    return m_bof;
}

bool Dataset::Eof() const
{
    ensureLoaded();
    return m_eof;
}

int Dataset::RecordCount() const
{
    if (!Active())
        return 0;
    ensureLoaded();
    return presentedCount();
}

int Dataset::RecNo() const
{
    if (!Active())
        return -1;
    ensureLoaded();
    return m_cur;
}

void Dataset::First()
{
    requireActive("移动记录");
    ensureLoaded();
    settle();
    m_cur = presentedCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_cur < 0;
    notifyScroll();
}

void Dataset::Last()
{
    requireActive("移动记录");
    ensureLoaded();
    settle();
    m_cur = presentedCount() - 1;
    m_eof = true;
    m_bof = m_cur < 0;
    notifyScroll();
}

void Dataset::Next()
{
    requireActive("移动记录");
    ensureLoaded();
    settle();
    m_bof = m_eof = false;
    const int n = presentedCount();
    if (n == 0) {
        m_bof = m_eof = true;
        m_cur = -1;
    } else if (m_cur + 1 < n) {
        ++m_cur;
    } else {
        m_eof = true;
    }
    notifyScroll();
}

void Dataset::Prior()
{
    requireActive("移动记录");
    ensureLoaded();
    settle();
    m_bof = m_eof = false;
    const int n = presentedCount();
    if (n == 0) {
        m_bof = m_eof = true;
        m_cur = -1;
    } else if (m_cur > 0) {
        --m_cur;
    } else {
        m_bof = true;
    }
    notifyScroll();
}

void Dataset::MoveTo(int index)
{
    requireActive("移动记录");
    ensureLoaded();
    if (index == m_cur)
        return;
    settle();
    const int n = presentedCount();
    if (n == 0) {
        m_cur = -1;
        m_bof = m_eof = true;
    } else {
        m_cur = std::clamp(index, 0, n - 1);
        m_bof = m_eof = false;
    }
    notifyScroll();
}

std::optional<qint64> Dataset::CurrentKey() const
{
    if (!Active() || m_isQuery)
        return std::nullopt;
    ensureLoaded();
    if (m_cur < 0)
        return std::nullopt;
    const Row &r = m_rows[size_t(rowIndex(m_cur))];
    if (r.isNew)
        return std::nullopt;
    return r.key;
}

// ---- fields ------------------------------------------------------------------

int Dataset::FieldIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

Field Dataset::FieldByName(const QString &name)
{
    const int i = FieldIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("找不到字段“%1”。").arg(name));
    return Field(this, i);
}

Field Dataset::FieldByNumber(int column)
{
    if (column < 1 || column > m_columns.size())
        throw DataError(QStringLiteral("没有第 %1 列（共 %2 列）。").arg(column).arg(m_columns.size()));
    return Field(this, column - 1);
}

QString Dataset::DisplayValue(int row, int column) const
{
    if (!Active() || column < 0 || column >= m_columns.size())
        return QString();
    ensureLoaded();
    if (row < 0 || row >= presentedCount())
        return QString();
    if (row == m_cur && (m_state == DataSetState::Edit || m_state == DataSetState::Insert))
        return m_buf.value(column);
    const QByteArray cell = packedCell(m_rows[size_t(rowIndex(row))].cells, column, nullptr);
    return QString::fromUtf8(cell.constData(), cell.size());
}

QString Dataset::valueAt(int column) const
{
    if (!Active())
        throw DataError(QStringLiteral("数据集“%1”未打开，无法读取字段。").arg(m_table));
    ensureLoaded();
    if (m_cur < 0)
        return QString();
    return DisplayValue(m_cur, column);
}

bool Dataset::isNullAt(int column) const
{
    if (!Active())
        return true;
    ensureLoaded();
    if (m_cur < 0)
        return true;
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        if (m_changed.testBit(column))
            return false;
    }
    bool isNull = true;
    packedCell(m_rows[size_t(rowIndex(m_cur))].cells, column, &isNull);
    return isNull;
}

void Dataset::setValueAt(int column, const QString &text)
{
    requireWritable("修改字段");
    ensureLoaded();
    if (m_state == DataSetState::Browse)
        BeginUserEdit();
    if (m_buf.value(column) == text && m_changed.testBit(column))
        return;
    m_buf[column] = text;
    m_changed.setBit(column);
    m_modified = true;
    notifyRecord();
}

// ---- editing ------------------------------------------------------------------

void Dataset::startEditBuffer()
{
    const int n = m_columns.size();
    m_buf = QVector<QString>(n);
    m_changed = QBitArray(n);
    m_modified = false;
    if (m_cur >= 0) {
        const QByteArray &cells = m_rows[size_t(rowIndex(m_cur))].cells;
        for (int c = 0; c < n; ++c) {
            const QByteArray cell = packedCell(cells, c, nullptr);
            m_buf[c] = QString::fromUtf8(cell.constData(), cell.size());
        }
    }
}

void Dataset::BeginUserEdit()
{
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (RecordCount() == 0)
        Append();
    else
        Edit();
}

void Dataset::Edit()
{
    requireWritable("编辑");
    ensureLoaded();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (m_cur < 0)
        throw DataError(QStringLiteral("数据集“%1”没有当前记录，无法编辑。").arg(m_table));
    startEditBuffer();
    m_state = DataSetState::Edit;
    notifyState();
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
    return md->m_state != DataSetState::Insert || md->m_modified || md->presentedCount() > 1;
}

void Dataset::Append()
{
    requireWritable("添加记录");
    ensureLoaded();
    settle();
    if (m_master && m_master->DataSet() && m_master->DataSet()->m_state == DataSetState::Insert)
        m_master->DataSet()->settle(); // the new master row gets the key that links this one
    if (m_master && masterKeyText().isEmpty())
        throw DataError(QStringLiteral("主表没有当前记录，不能在“%1”中添加明细记录。").arg(m_table));
    const int n = m_columns.size();
    Row r;
    r.isNew = true;
    for (int c = 0; c < n; ++c)
        appendCell(r.cells, nullptr, 0, true);
    m_rows.push_back(std::move(r));
    if (m_filtered)
        m_view.push_back(int(m_rows.size()) - 1);
    m_curBeforeAppend = m_cur;
    m_cur = presentedCount() - 1;
    m_bof = m_eof = false;
    m_buf = QVector<QString>(n);
    m_changed = QBitArray(n);
    m_modified = false;
    if (m_master && m_indexColumn >= 0) {
        // The link to the master is filled in here; it alone does not make the row "changed".
        m_buf[m_indexColumn] = masterKeyText();
        if (!m_buf[m_indexColumn].isEmpty())
            m_changed.setBit(m_indexColumn);
    }
    m_state = DataSetState::Insert;
    if (m_disableCount == 0)
        emit rowsInserted(m_cur, m_cur);
    notifyState();
    notifyScroll();
}

void Dataset::reloadRow(int idx)
{
    sqlite3 *db = m_cn->requireHandle(QStringLiteral("读取数据"));
    Statement st(db, QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid = ?1").arg(quoteIdent(m_table)));
    st.bindInt64(1, m_rows[size_t(idx)].key);
    const size_t before = m_rows.size();
    readRows(st.get(), 1, true);
    if (m_rows.size() == before + 1) {
        m_rows[size_t(idx)].cells = std::move(m_rows.back().cells);
        m_rows.pop_back();
    }
}

void Dataset::writeRow()
{
    sqlite3 *db = m_cn->requireHandle(QStringLiteral("保存记录"));
    const int idx = rowIndex(m_cur);
    Row &row = m_rows[size_t(idx)];
    QStringList cols;
    QList<int> which;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_changed.testBit(c) && c != m_keyColumn) {
            cols.append(quoteIdent(m_columns.at(c)));
            which.append(c);
        }
    }
    const bool inserting = m_state == DataSetState::Insert;
    if (inserting) {
        QString sql;
        if (cols.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdent(m_table));
        } else {
            QStringList marks;
            for (int i = 0; i < cols.size(); ++i)
                marks.append(QStringLiteral("?%1").arg(i + 1));
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoteIdent(m_table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        }
        Statement st(db, sql);
        for (int i = 0; i < which.size(); ++i)
            st.bindText(i + 1, m_buf.at(which.at(i)));
        st.run();
        row.key = sqlite3_last_insert_rowid(db);
        row.isNew = false;
    } else if (!cols.isEmpty()) {
        QStringList sets;
        for (int i = 0; i < cols.size(); ++i)
            sets.append(QStringLiteral("%1 = ?%2").arg(cols.at(i)).arg(i + 1));
        Statement st(db, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                             .arg(quoteIdent(m_table), sets.join(QLatin1Char(',')))
                             .arg(which.size() + 1));
        for (int i = 0; i < which.size(); ++i)
            st.bindText(i + 1, m_buf.at(which.at(i)));
        st.bindInt64(which.size() + 1, row.key);
        st.run();
        if (st.changes() == 0)
            throw DataError(QStringLiteral("要保存的记录已不在表“%1”中。").arg(m_table));
    }
    reloadRow(idx);
    m_state = DataSetState::Browse;
    m_modified = false;
    m_buf.clear();
    notifyState();
    notifyRecord();
    if (inserting && m_disableCount == 0)
        emit keyChanged();
}

void Dataset::Post()
{
    requireActive("保存记录");
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    emit updateDataRequested();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    writeRow();
}

void Dataset::dropNewRow()
{
    const int idx = rowIndex(m_cur);
    const int presented = m_cur;
    m_rows.erase(m_rows.begin() + idx);
    if (m_filtered) {
        m_view.erase(m_view.begin() + presented);
        for (int &v : m_view) {
            if (v > idx)
                --v;
        }
    }
    m_state = DataSetState::Browse;
    m_modified = false;
    m_buf.clear();
    const int n = presentedCount();
    // Back to the row that was current before the append, as if it had never happened.
    const int back = m_curBeforeAppend >= 0 ? m_curBeforeAppend : presented;
    m_cur = n == 0 ? -1 : std::min(back, n - 1);
    if (n == 0)
        m_bof = m_eof = true;
    if (m_disableCount == 0)
        emit rowsRemoved(presented, presented);
    notifyState();
    notifyScroll();
}

void Dataset::Cancel()
{
    if (m_state == DataSetState::Insert) {
        dropNewRow();
    } else if (m_state == DataSetState::Edit) {
        m_state = DataSetState::Browse;
        m_modified = false;
        m_buf.clear();
        notifyState();
        notifyRecord();
    }
}

void Dataset::settle()
{
    if (m_settling || (m_state != DataSetState::Edit && m_state != DataSetState::Insert))
        return;
    m_settling = true;
    try {
        emit updateDataRequested();
        m_settling = false;
    } catch (...) {
        m_settling = false;
        throw;
    }
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    if (m_modified)
        writeRow();
    else if (m_state == DataSetState::Insert)
        dropNewRow();
    else
        Cancel();
}

void Dataset::Delete()
{
    requireWritable("删除记录");
    ensureLoaded();
    if (m_state == DataSetState::Insert) {
        dropNewRow();
        return;
    }
    if (presentedCount() == 0 || m_cur < 0)
        throw DataError(QStringLiteral("数据集“%1”中没有记录，无法删除。").arg(m_table));
    if (m_state == DataSetState::Edit) {
        m_state = DataSetState::Browse;
        m_modified = false;
        m_buf.clear();
    }
    sqlite3 *db = m_cn->requireHandle(QStringLiteral("删除记录"));
    const int idx = rowIndex(m_cur);
    const int presented = m_cur;
    Statement st(db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(quoteIdent(m_table)));
    st.bindInt64(1, m_rows[size_t(idx)].key);
    st.run();
    if (st.changes() == 0)
        throw DataError(QStringLiteral("要删除的记录已不在表“%1”中。").arg(m_table));
    m_rows.erase(m_rows.begin() + idx);
    if (m_filtered) {
        m_view.erase(m_view.begin() + presented);
        for (int &v : m_view) {
            if (v > idx)
                --v;
        }
    }
    const int n = presentedCount();
    m_cur = n == 0 ? -1 : std::min(presented, n - 1);
    m_bof = m_eof = (n == 0);
    if (m_disableCount == 0)
        emit rowsRemoved(presented, presented);
    notifyState();
    notifyScroll();
}

// ---- filter, refresh, batch ---------------------------------------------------

void Dataset::SetFilter(const QString &text)
{
    if (text == m_filterText)
        return;
    m_filterText = text;
    if (m_filtered && Active()) {
        m_filtered = false;
        SetFiltered(true);
    }
}

void Dataset::SetFiltered(bool on)
{
    if (!Active()) {
        if (on && m_filterText.trimmed().isEmpty())
            on = false;
        m_filtered = on;
        return;
    }
    if (on == m_filtered)
        return;
    ensureLoaded();
    settle();
    if (on) {
        if (m_filterText.trimmed().isEmpty())
            return; // an empty filter lets every row through
        m_filter = std::make_unique<::Filter>(::Filter::parse(m_filterText, m_columns));
    } else {
        m_filter.reset();
    }
    m_filtered = on;
    rebuildView();
    m_cur = presentedCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_cur < 0;
    notifyReset();
}

void Dataset::Refresh()
{
    requireActive("刷新");
    ensureLoaded();
    settle();
    const std::optional<qint64> key = CurrentKey();
    const int oldCur = m_cur;
    load();
    rebuildView();
    const int n = presentedCount();
    m_cur = -1;
    if (key) {
        for (int i = 0; i < n; ++i) {
            if (m_rows[size_t(rowIndex(i))].key == *key) {
                m_cur = i;
                break;
            }
        }
    }
    if (m_cur < 0 && n > 0)
        m_cur = std::clamp(oldCur, 0, n - 1);
    m_bof = m_eof = (n == 0);
    notifyReset();
}

void Dataset::UpdateBatch()
{
    requireActive("保存更改");
    settle();
}

void Dataset::CancelBatch()
{
    requireActive("取消更改");
    Cancel();
}

// ---- notifications ------------------------------------------------------------

void Dataset::DisableControls()
{
    ++m_disableCount;
}

void Dataset::EnableControls()
{
    if (m_disableCount == 0)
        return;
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
