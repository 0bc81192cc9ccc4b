#include "platform/db/Dataset.h"

#include "platform/db/BlockReadAhead.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/DataSource.h"
#include "platform/db/EngineError.h"
#include "platform/db/Statement.h"
#include "platform/db/StoredText.h"

#include <algorithm>

namespace {

QString quoteName(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

// ---- Field ---------------------------------------------------------------

QString Field::AsString() const { return m_ds->valueAt(m_index); }
void Field::SetAsString(const QString &text) const { m_ds->setValueAt(m_index, text); }
QByteArray Field::AsStored() const
{
    if (!m_ds->Active())
        throw DataError(QStringLiteral("数据集“%1”未打开，无法读取字段。").arg(m_ds->TableName()));
    return m_ds->StoredValue(m_ds->RecNo(), m_index);
}
void Field::SetAsStored(const QByteArray &bytes) const { m_ds->setStoredAt(m_index, bytes); }
bool Field::IsNull() const { return m_ds->isNullAt(m_index); }
QString Field::FieldName() const { return m_ds->FieldNames().value(m_index); }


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
    // The master read anew, or a new row of it written: what was read ahead may be stale.
    const auto resetMoved = [this]() {
        dropBatch();
        masterMoved();
    };
    connect(master, &DataSource::dataSetChanged, this, resetMoved);
    connect(master, &DataSource::keyChanged, this, resetMoved);
    connect(master, &DataSource::activeChanged, this, resetMoved);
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

// A name in the statement's text: a server folds the names it was given unquoted to lower
// case, so a quoted name must be folded the same way to reach them.
QString Dataset::ident(const QString &name) const
{
    return quoteName(m_cn && m_cn->OnServer() ? name.toLower() : name);
}

// ---- reading ---------------------------------------------------------------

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
    Statement pk(*m_cn, m_cn->OnServer()
                            ? QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
                                             "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = to_regclass(quote_ident(?1)) "
                                             "AND i.indisprimary AND a.atttypid IN (20, 23)")
                            : QStringLiteral("SELECT name FROM pragma_table_info(?1) WHERE pk = 1 AND upper(type) = 'INTEGER'"));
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
        m_rows = *it;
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
        const Row &r = md->m_rows[size_t(md->rowIndex(i))];
        if (!r.isNew) {
            hi = r.key;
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
    std::swap(read, m_rows);
    try {
        readRows(st, 1, true);
    } catch (...) {
        std::swap(read, m_rows);
        throw;
    }
    std::swap(read, m_rows);
    for (Row &r : read) {
        const QByteArray link = packedCell(r.cells, m_indexColumn, nullptr);
        m_batch[link.toLongLong()].push_back(std::move(r));
    }
    m_batchLo = masterKey;
    m_batchHi = hi;
    return true;
}

void Dataset::rebuildView()
{
    m_view.clear();
    if (!m_filtered || !m_filter)
        return;
    m_view.reserve(m_rows.size() / 4 + 16);
    if (const std::vector<qint64> *keys = m_filter->keys()) {
        for (int i = 0; i < int(m_rows.size()); ++i) {
            const Row &r = m_rows[size_t(i)];
            if (!r.isNew && std::binary_search(keys->begin(), keys->end(), r.key))
                m_view.push_back(i);
        }
        return;
    }
    if (onDemand()) {
        // The engine reads the table once with the filter's own matcher; its keys, in key
        // order, are matched to the rows here.
        QStringList terms;
        for (const ::Filter::Term &t : m_filter->terms())
            terms.append(QStringLiteral("%1(%2, ?%3)")
                             .arg(t.like ? QStringLiteral("filter_like") : QStringLiteral("filter_equal"),
                                  ident(m_columns.at(t.column)))
                             .arg(terms.size() + 1));
        Statement st(*m_cn, QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %1")
                             .arg(keyName(), ident(m_table), terms.join(QStringLiteral(" OR "))));
        for (size_t i = 0; i < m_filter->terms().size(); ++i) {
            const QByteArray &lit = m_filter->terms()[i].literal;
            st.bindText(int(i) + 1, QString::fromUtf8(lit.constData(), lit.size()));
        }
        int i = 0;
        const int n = int(m_rows.size());
        while (st.step()) {
            const qint64 key = st.columnInt64(0);
            while (i < n && (m_rows[size_t(i)].isNew || m_rows[size_t(i)].key < key))
                ++i;
            if (i < n && m_rows[size_t(i)].key == key)
                m_view.push_back(i++);
        }
        return;
    }
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const QByteArray &cells = cellsOf(i, -1);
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
    m_modified = false;
    emit activeChanged(true);
    notifyReset();
}

void Dataset::Close()
{
    if (!Active())
        return;
    dropBatch();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_view.clear();
    m_view.shrink_to_fit();
    m_buf.clear();
    m_stored.clear();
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

// Rows are kept in key order: read in key order, and a new row's key is larger than any
// key handed out before it.
int Dataset::presentedIndexOfKey(qint64 key) const
{
    int lo = 0;
    int hi = presentedCount();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const Row &r = m_rows[size_t(rowIndex(mid))];
        if (!r.isNew && r.key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < presentedCount()) {
        const Row &r = m_rows[size_t(rowIndex(lo))];
        if (!r.isNew && r.key == key)
            return lo;
    }
    return -1;
}

bool Dataset::MoveToKey(qint64 key)
{
    requireActive("移动记录");
    ensureLoaded();
    if (m_isQuery)
        return false;
    settle();
    const int idx = presentedIndexOfKey(key);
    if (idx < 0)
        return false;
    MoveTo(idx);
    return true;
}

// The first row of the table, in key order, with that value; the index on the column makes
// this one short look-up.
std::optional<qint64> Dataset::firstKeyInTable(int column, const QString &value) const
{
    const QString col = ident(m_columns.at(column));
    const QString table = ident(m_table);
    // An empty text also finds a NULL, as comparing the texts of the rows would.
    const QString sql = value.isEmpty()
        ? QStringLiteral("SELECT min(%3) FROM %1 WHERE %2 = '' OR %2 IS NULL").arg(table, col, keyName())
        : QStringLiteral("SELECT %3 FROM %1 WHERE %2 = ?1 ORDER BY %3 LIMIT 1").arg(table, col, keyName());
    Statement st(*m_cn, sql);
    if (!value.isEmpty())
        st.bindText(1, value);
    if (!st.step() || st.columnIsNull(0))
        return std::nullopt;
    return st.columnInt64(0);
}

void Dataset::MoveToFirstMatch(const QString &column, const QString &value)
{
    requireActive("移动记录");
    ensureLoaded();
    const int col = FieldIndex(column);
    if (col < 0)
        throw DataError(QStringLiteral("找不到字段“%1”。").arg(column));
    First();
    // A whole table, as it stands in the database: the engine finds the row. Anything else
    // (a filter, a query, rows not yet written) is walked.
    const bool wholeTable = !m_isQuery && !m_master && !m_filtered && m_state == DataSetState::Browse;
    if (wholeTable) {
        const std::optional<qint64> key = firstKeyInTable(col, value);
        const int idx = key ? presentedIndexOfKey(*key) : -1;
        if (!key || (idx >= 0 && DisplayValue(idx, col) == value)) {
            if (!key)
                Last();
            else if (idx > 0)
                MoveTo(idx);
            return;
        }
    }
    while (valueAt(col) != value && !Eof())
        Next();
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
    const QByteArray cell = packedCell(cellsOf(rowIndex(row), column), column, nullptr);
    return storedText(cell);
}

QByteArray Dataset::StoredValue(int row, int column) const
{
    if (!Active() || column < 0 || column >= m_columns.size())
        return QByteArray();
    ensureLoaded();
    if (row < 0 || row >= presentedCount())
        return QByteArray();
    if (row == m_cur && (m_state == DataSetState::Edit || m_state == DataSetState::Insert))
        return m_stored.contains(column) ? m_stored.value(column) : m_buf.value(column).toUtf8();
    // A row of a whole table may not be here yet: fetched like any other read.
    const QByteArray cell = packedCell(cellsOf(rowIndex(row), column), column, nullptr);
    return QByteArray(cell.constData(), cell.size());
}

bool Dataset::CurrentStoredBytes(int column, QByteArrayView *bytes) const
{
    if (!Active())
        throw DataError(QStringLiteral("数据集“%1”未打开，无法读取字段。").arg(m_table));
    ensureLoaded();
    *bytes = QByteArrayView();
    if (m_cur < 0 || column < 0 || column >= m_columns.size() || m_cur >= presentedCount())
        return true;
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return false;
    const QByteArray cell = packedCell(cellsOf(rowIndex(m_cur), column), column, nullptr);
    *bytes = QByteArrayView(cell.constData(), cell.size()); // inside the row's cells
    return true;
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
    packedCell(cellsOf(rowIndex(m_cur), column), column, &isNull);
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
    m_stored.remove(column);
    m_changed.setBit(column);
    m_modified = true;
    notifyRecord();
}

void Dataset::setStoredAt(int column, const QByteArray &bytes)
{
    requireWritable("修改字段");
    ensureLoaded();
    if (m_state == DataSetState::Browse)
        BeginUserEdit();
    m_buf[column] = storedText(bytes);
    m_stored.insert(column, bytes);
    m_changed.setBit(column);
    m_modified = true;
    notifyRecord();
}

// ---- editing ------------------------------------------------------------------

void Dataset::startEditBuffer()
{
    const int n = m_columns.size();
    m_buf = QVector<QString>(n);
    m_stored.clear();
    m_changed = QBitArray(n);
    m_modified = false;
    m_asRead.clear();
    if (m_cur >= 0) {
        const QByteArray &cells = cellsOf(rowIndex(m_cur), -1);
        m_asRead = cells;
        for (int c = 0; c < n; ++c) {
            const QByteArray cell = packedCell(cells, c, nullptr);
            m_buf[c] = storedText(cell);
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
    m_stored.clear();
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
    Statement st(*m_cn, QStringLiteral("SELECT %2, * FROM %1 WHERE %2 = ?1").arg(ident(m_table), keyName()));
    st.bindInt64(1, m_rows[size_t(idx)].key);
    const size_t before = m_rows.size();
    readRows(st, 1, true);
    if (m_rows.size() == before + 1) {
        m_rows[size_t(idx)].cells = std::move(m_rows.back().cells);
        m_rows[size_t(idx)].loaded = true;
        m_rows[size_t(idx)].partial = false;
        m_rows.pop_back();
    }
}

DataError Dataset::goneError(const QString &what) const
{
    // On a shared server the row went because a colleague deleted it.
    if (m_cn->OnServer())
        return DataError(QStringLiteral("要%1的记录已被其他用户删除（表“%2”），本次操作未能完成。").arg(what, m_table));
    return DataError(QStringLiteral("要%1的记录已不在表“%2”中。").arg(what, m_table));
}

void Dataset::bindPending(Statement &st, int index, int column) const
{
    const auto stored = m_stored.constFind(column);
    if (stored != m_stored.constEnd())
        st.bindText(index, stored.value());
    else
        st.bindText(index, m_buf.at(column));
}

void Dataset::writeRow()
{
    dropBatch();
    const int idx = rowIndex(m_cur);
    Row &row = m_rows[size_t(idx)];
    QStringList cols;
    QList<int> which;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_changed.testBit(c) && c != m_keyColumn) {
            cols.append(ident(m_columns.at(c)));
            which.append(c);
        }
    }
    const bool inserting = m_state == DataSetState::Insert;
    if (inserting) {
        QString sql;
        if (cols.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(ident(m_table));
        } else {
            QStringList marks;
            for (int i = 0; i < cols.size(); ++i)
                marks.append(QStringLiteral("?%1").arg(i + 1));
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(ident(m_table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        }
        // A server hands the new key back with the row; SQLite keeps it on the connection.
        const bool returning = m_cn->OnServer();
        if (returning)
            sql += QStringLiteral(" RETURNING ") + keyName();
        Statement st(*m_cn, sql);
        for (int i = 0; i < which.size(); ++i)
            bindPending(st, i + 1, which.at(i));
        try {
            if (returning) {
                if (!st.step())
                    throw DataError(QStringLiteral("添加到表“%1”的记录没有得到编号。").arg(m_table));
                row.key = st.columnInt64(0);
            }
            st.run();
        } catch (const DataError &e) {
            if (e.kind() == DataError::Kind::Constraint && guardsWrites()) {
                if (std::optional<DataError> gone = masterGone())
                    throw *gone;
            }
            throw;
        }
        if (!returning)
            row.key = m_cn->lastInsertKey();
        row.isNew = false;
    } else if (!cols.isEmpty()) {
        QStringList sets;
        QList<int> newParams;
        for (int i = 0; i < cols.size(); ++i) {
            sets.append(QStringLiteral("%1 = ?%2").arg(cols.at(i)).arg(i + 1));
            newParams.append(i + 1);
        }
        const bool guarded = guardsWrites();
        const int asReadParam = which.size() + 2;
        Statement st(*m_cn, QStringLiteral("UPDATE %1 SET %2 WHERE %4 = ?%3")
                                .arg(ident(m_table), sets.join(QLatin1Char(',')))
                                .arg(which.size() + 1)
                                .arg(keyName())
                            + (guarded ? unchangedSince(which, asReadParam, newParams) : QString()));
        for (int i = 0; i < which.size(); ++i)
            bindPending(st, i + 1, which.at(i));
        st.bindInt64(which.size() + 1, row.key);
        if (guarded)
            bindAsRead(st, which, asReadParam, m_asRead);
        st.run();
        if (st.changes() == 0)
            throw guarded ? writeConflict(idx, which) : goneError(QStringLiteral("保存"));
    }
    reloadRow(idx);
    m_state = DataSetState::Browse;
    m_modified = false;
    m_buf.clear();
    m_stored.clear();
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
    m_stored.clear();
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
        m_stored.clear();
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
        m_stored.clear();
    }
    m_cn->requireConnected(QStringLiteral("删除记录"));
    dropBatch();
    const int idx = rowIndex(m_cur);
    const int presented = m_cur;
    const bool guarded = guardsWrites();
    QList<int> every;
    for (int c = 0; c < m_columns.size(); ++c) {
        if (c != m_keyColumn)
            every.append(c);
    }
    Statement st(*m_cn, QStringLiteral("DELETE FROM %1 WHERE %2 = ?1").arg(ident(m_table), keyName())
                            + (guarded ? unchangedSince(every, 2, {}) : QString()));
    st.bindInt64(1, m_rows[size_t(idx)].key);
    if (guarded)
        bindAsRead(st, every, 2, cellsOf(idx, -1));
    st.run();
    if (st.changes() == 0) {
        if (!guarded)
            throw goneError(QStringLiteral("删除"));
        deleteConflict(idx);
    }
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
    if (m_filtered && Active())
        present(text, true, false, false);
    else
        m_filterText = text;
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
    if (on && m_filterText.trimmed().isEmpty())
        return; // an empty filter lets every row through
    present(m_filterText, on, false, false);
}

void Dataset::Refresh()
{
    requireActive("刷新");
    present(m_filterText, m_filtered, true, true);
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
