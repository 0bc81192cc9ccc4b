// A dataset's writes on a shared server: a row read earlier is replaced or deleted only while
// what the write replaces is still what was read, so that a colleague's saved change is never
// lost without a word. The check is the write's own WHERE clause: the server evaluates it on
// the row's newest version once any lock on the row is free, so nothing can slip in between.
#include "platform/db/Dataset.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Statement.h"

namespace {

// A value as a message quotes it: short, on one line.
QString shownValue(const QByteArray &bytes, bool isNull)
{
    QString text = QString::fromUtf8(bytes).simplified();
    // NULL, empty text and text of spaces alone all read the same in a message. Longer text keeps
    // its first 40 characters and gets an ellipsis.
    if (isNull || text.isEmpty())
        return QStringLiteral("（空）");
    constexpr int kLongest = 40;
    if (text.size() > kLongest)
        text = text.left(kLongest) + QStringLiteral("…");
    return QStringLiteral("“%1”").arg(text);
}

DataError conflict(const QString &text)
{
    return DataError::told(DataError::Kind::Conflict, text, QString(), 0);
}

// Ends the messages about a row that is gone, where making the same write again cannot succeed.
const QString kCancelAdvice = QStringLiteral("请按“取消”放弃本窗口中的修改。");

} // namespace

bool Dataset::guardsWrites() const
{
    return m_cn && m_cn->sharedWithOthers();
}

// Gives text to append to a WHERE that already has a condition. For columns a and b with
// firstParam 5 and newParams 1, 2, a must match ?5 or ?1, and b must match ?6 or ?2. With no
// newParams only the values read count.
QString Dataset::unchangedSince(const QList<int> &columns, int firstParam, const QList<int> &newParams) const
{
    QString sql;
    for (int i = 0; i < columns.size(); ++i) {
        const QString name = ident(m_columns.at(columns.at(i)));
        // IS NOT DISTINCT FROM lets NULL match NULL, where = would match no row. The brackets keep
        // the OR below within its own column.
        sql += QStringLiteral(" AND (%1 IS NOT DISTINCT FROM ?%2").arg(name).arg(firstParam + i);
        // A colleague who saved the very value written loses nothing.
        if (i < newParams.size())
            sql += QStringLiteral(" OR %1 IS NOT DISTINCT FROM ?%2").arg(name).arg(newParams.at(i));
        sql += QLatin1Char(')');
    }
    return sql;
}

// Fills the parameters unchangedSince numbered, so both need the same columns in the same order
// and the same firstParam.
void Dataset::bindAsRead(Statement &st, const QList<int> &columns, int firstParam, const QByteArray &cells) const
{
    for (int i = 0; i < columns.size(); ++i) {
        bool isNull = true;
        const QByteArray cell = packedCell(cells, columns.at(i), &isNull);
        if (isNull)
            st.bindNull(firstParam + i);
        else
            st.bindText(firstParam + i, QByteArray(cell.constData(), cell.size()));
    }
}

// The row as the database has it now, or nothing if it is gone. Values are taken by position, so
// m_columns must be in the table's own column order.
std::optional<QByteArray> Dataset::serverRow(qint64 key) const
{
    Statement st(*m_cn, QStringLiteral("SELECT * FROM %1 WHERE %2 = ?1").arg(ident(m_table), keyName()));
    st.bindInt64(1, key);
    if (!st.step())
        return std::nullopt;
    std::vector<std::pair<const char *, int>> values(size_t(m_columns.size()));
    for (int c = 0; c < m_columns.size(); ++c) {
        int len = -1;
        const char *text = st.columnText(c, &len);
        values[size_t(c)] = {text, len};
    }
    return packCells(values);
}

QString Dataset::rowName(const QByteArray &cells, qint64 key) const
{
    const QString noun = m_rowNoun.isEmpty() ? m_table : m_rowNoun;
    const int column = m_captionField.isEmpty() ? -1 : FieldIndex(m_captionField);
    QString caption;
    if (column >= 0 && !cells.isEmpty())
        caption = QString::fromUtf8(packedCell(cells, column, nullptr)).simplified();
    QString name = caption.isEmpty() ? QStringLiteral("%1（编号 %2）").arg(noun).arg(key)
                                     : noun + shownValue(caption.toUtf8(), false);
    // Climbs from detail to master through currentRowName, so a row is named within its master's
    // row. RecNo is checked first because currentRowName needs a current row.
    const Dataset *md = m_master ? m_master->DataSet() : nullptr;
    if (md && md->Active() && md->RecNo() >= 0)
        name = md->currentRowName() + QStringLiteral("的") + name;
    return name;
}

QString Dataset::currentRowName() const
{
    const int idx = rowIndex(m_cur);
    return rowName(cellsOf(idx, -1), m_rows.key(idx));
}

std::optional<DataError> Dataset::masterGone() const
{
    const Dataset *md = m_master ? m_master->DataSet() : nullptr;
    if (!md || !md->Active())
        return std::nullopt;
    // A master without a current row, or whose row is not yet written, has no key to look up, so
    // nothing is said about it.
    const std::optional<qint64> key = md->CurrentKey();
    if (!key || md->serverRow(*key))
        return std::nullopt;
    return conflict(QStringLiteral("%1已被其他用户删除，您对它的修改无法保存。\n").arg(md->currentRowName()) + kCancelAdvice);
}

DataError Dataset::writeConflict(int rowIdx, const QList<int> &columns)
{
    const qint64 key = m_rows.key(rowIdx);
    const std::optional<QByteArray> theirs = serverRow(key);
    if (!theirs) {
        // A missing master is reported first: removing the detail row and confirming again, as
        // advised below, would not help then.
        if (std::optional<DataError> gone = masterGone())
            return *gone;
        return conflict(QStringLiteral("%1已被其他用户删除，您对它的修改无法保存。\n").arg(rowName(m_pending.asRead(), key))
                        + (m_master ? QStringLiteral("可删除这一行后再按“确认”，或按“取消”放弃本窗口中的修改。")
                                    : kCancelAdvice));
    }
    QStringList lines;
    for (const int c : columns) {
        bool readNull = true;
        bool theirNull = true;
        const QByteArray read = packedCell(m_pending.asRead(), c, &readNull);
        const QByteArray their = packedCell(*theirs, c, &theirNull);
        const QByteArray ours = m_pending.stored(c);
        // Listed only if the other user's value differs both from the one read and from the one
        // entered. Read 5, theirs 6, ours 7 is listed; theirs 7 is not. The NULL flags are
        // compared too, to tell NULL from empty text.
        if ((readNull == theirNull && read == their) || (!theirNull && their == ours))
            continue;
        lines << QStringLiteral("%1：其他用户改为%2，您输入的是%3")
                     .arg(m_columns.at(c), shownValue(their, theirNull), shownValue(ours, false));
    }
    DataError e = conflict(QStringLiteral("%1在您读取之后已由其他用户修改并保存，您的修改没有保存：\n%2\n"
                                          "要以您的输入替换其他用户的修改，请再按一次“确认”；按“取消”则放弃本窗口中的修改，"
                                          "再次打开时可看到其他用户保存的内容。")
                               .arg(rowName(m_pending.asRead(), key), lines.join(QLatin1Char('\n'))));
    // Once the user knows the colleague's values, the same write, made again, replaces them.
    e.setWhenTold([self = QPointer<Dataset>(this), key, row = *theirs] {
        if (self)
            self->conflictKnown(key, row, false);
    });
    return e;
}

// Returns normally only if the row is already gone, which the caller can take as deleted;
// otherwise it throws. Every column but the key is compared, since a delete loses the whole row.
void Dataset::deleteConflict(int rowIdx)
{
    const qint64 rowKey = m_rows.key(rowIdx);
    const std::optional<QByteArray> theirs = serverRow(rowKey);
    if (!theirs)
        return; // a colleague deleted it first: it is gone, as the user wants
    const QByteArray read = cellsOf(rowIdx, -1);
    QStringList lines;
    for (int c = 0; c < m_columns.size(); ++c) {
        bool readNull = true;
        bool theirNull = true;
        const QByteArray was = packedCell(read, c, &readNull);
        const QByteArray their = packedCell(*theirs, c, &theirNull);
        if (c != m_keyColumn && (readNull != theirNull || was != their))
            lines << QStringLiteral("%1：%2").arg(m_columns.at(c), shownValue(their, theirNull));
    }
    DataError e = conflict(QStringLiteral("%1在您读取之后已由其他用户修改并保存，没有删除：\n%2\n"
                                          "窗口中现在是其他用户保存的内容；仍要删除它，请再删除一次。")
                               .arg(rowName(read, rowKey), lines.join(QLatin1Char('\n'))));
    // Shown as the colleague saved it once told; deleting it again then deletes that.
    e.setWhenTold([self = QPointer<Dataset>(this), key = rowKey, row = *theirs] {
        if (self)
            self->conflictKnown(key, row, true);
    });
    throw e;
}

void Dataset::conflictKnown(qint64 key, const QByteArray &theirs, bool shown)
{
    if (!shown) {
        // Only the values counted as read change, not the user's input, and only while that same
        // row is still being edited. Without a current key the comparison below fails.
        const std::optional<qint64> current = m_state == DataSetState::Edit ? CurrentKey() : std::nullopt;
        if (current == key)
            m_pending.setAsRead(theirs);
        return;
    }
    // Searches all the rows held, so a row the filter hides is found too. The view is not rebuilt:
    // the row stays presented even if its new values no longer pass the filter.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.key(i) == key && !m_rows.isNew(i)) {
            RowStore::Slot &r = m_rows.slot(i);
            r.cells = theirs;
            r.loaded = true;
            // serverRow read every column, so nothing of this row is left to fetch.
            r.partial = false;
            notifyRecord();
            return;
        }
    }
}
