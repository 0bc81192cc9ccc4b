/*
 * Finds, checks and attaches the files of the local quick find index, which is split by unit key,
 * and builds the SQL that fills and reads them. The first file is the connection's main database,
 * and its quickfind_state table holds the version, the token, the number of shards and the key at
 * which each later shard starts. attach() checks these while attaching the other files; of() reads
 * them again from a connection where that is done. The QuickSide functions share one column order:
 * row() makes the values, insertSql() numbers their parameters and insert() binds them.
 */
#include "find/QuickShards.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// One setting for the whole process, not for one index.
int g_shardUnits = QuickShards::defaultShardUnits;

// A missing key and an empty value both give an empty string, which the callers' number and token
// checks refuse. The schema is put into the text because a schema name cannot be a bound
// parameter.
QString stateValue(Connection &cn, const QString &schema, const char *key)
{
    Statement st(cn, QStringLiteral("select v from %1.quickfind_state where k = ?1").arg(schema));
    st.bindText(1, QString::fromLatin1(key));
    return st.step() ? st.columnString(0) : QString();
}

} // namespace

// Compared as text with the stored value; attach() refuses an index that has another one.
const char *const QuickShards::version = "3";

// Counts the starts not above the key. With starts 100 and 200, key 99 is in shard 0, 100 in shard
// 1 and 250 in shard 2. The starts must ascend for the binary search.
int QuickShards::shardOf(qint64 key) const
{
    return int(std::upper_bound(starts.begin(), starts.end(), key) - starts.begin());
}

// Shard 2 is the first file's path with .2 added; the pattern in removeFiles() relies on this
// form.
QString QuickShards::path(int shard) const
{
    return shard == 0 ? side : side + QLatin1Char('.') + QString::number(shard);
}

QString QuickShards::schema(int shard)
{
    return shard == 0 ? QStringLiteral("main") : QStringLiteral("s%1").arg(shard);
}

QuickShards QuickShards::attach(Connection &index, const QString &sidePath)
{
    QuickShards s;
    s.side = sidePath;
    // Checked first, before the other state values are relied on.
    if (stateValue(index, schema(0), "version") != QLatin1String(version))
        throw DataError(QStringLiteral("快速查找索引的版本不对。"));
    s.token = stateValue(index, schema(0), "token");
    bool ok = true;
    // A missing count is empty text, which toInt reports through ok.
    const int n = stateValue(index, schema(0), "shards").toInt(&ok);
    if (!ok || n < 1 || n > maxShards || s.token.isEmpty())
        throw DataError(QStringLiteral("快速查找索引已损坏。"));
    for (int k = 1; k < n; ++k) {
        // Shard 0 has no stored start, so three shards have start1 and start2. An equal or lower
        // start is refused because shardOf() needs them strictly ascending.
        const qint64 start = stateValue(index, schema(0), QStringLiteral("start%1").arg(k).toLatin1().constData()).toLongLong(&ok);
        if (!ok || (!s.starts.empty() && start <= s.starts.back()))
            throw DataError(QStringLiteral("快速查找索引已损坏。"));
        s.starts.push_back(start);
        // Attaching a missing file would make an empty one.
        if (!QFileInfo::exists(s.path(k)))
            throw DataError(QStringLiteral("快速查找索引缺少文件。"));
        Statement at(index, QStringLiteral("ATTACH DATABASE ?1 AS ") + schema(k));
        at.bindText(1, s.path(k));
        at.run();
        if (stateValue(index, schema(k), "token") != s.token)
            throw DataError(QStringLiteral("快速查找索引的文件不属于同一次准备。"));
    }
    // Searches read a shard once in key order, and each file has a cache of its own.
    for (int k = 0; k < n; ++k)
        Statement(index, QStringLiteral("PRAGMA %1.cache_size = -512").arg(schema(k))).run();
    return s;
}

// For a connection that attach() has already set up: the starts are read without its checks, and
// the path comes from the engine's own list of open databases.
QuickShards QuickShards::of(Connection &index)
{
    QuickShards s;
    {
        Statement list(index, QStringLiteral("PRAGMA database_list"));
        while (list.step())
            if (list.columnString(1) == QLatin1String("main"))
                s.side = list.columnString(2);
    }
    // If the count cannot be read, no starts are added and the result describes one shard.
    bool ok = true;
    const int n = stateValue(index, schema(0), "shards").toInt(&ok);
    for (int k = 1; ok && k < n; ++k)
        s.starts.push_back(stateValue(index, schema(0), QStringLiteral("start%1").arg(k).toLatin1().constData()).toLongLong());
    s.token = stateValue(index, schema(0), "token");
    return s;
}

// inPlace removes the files in use and built those marked -new, with their journals in both cases.
// For a first file named a.db, a.db.2-wal belongs to the former and a.db.2-new-wal to the latter.
void QuickShards::removeFiles(const QString &sidePath, bool inPlace, bool built)
{
    const QFileInfo info(sidePath);
    // The first file, its shards, the build's files, and the engine's journals of them all.
    const QRegularExpression ours(QLatin1Char('^') + QRegularExpression::escape(info.fileName())
                                  + QStringLiteral("(\\.[0-9]+)?(-new)?(-journal|-wal|-shm|-mj[0-9A-Fa-f]+)?$"));
    const QDir dir = info.absoluteDir();
    // The wildcard also lists names such as a.db.bak, which the pattern then leaves alone.
    for (const QString &name : dir.entryList({info.fileName() + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = ours.match(name);
        if (m.hasMatch() && (m.captured(2).isEmpty() ? inPlace : built))
            QFile::remove(dir.filePath(name));
    }
}

void QuickShards::setShardUnits(int units)
{
    // At least one unit, so zero or a negative number cannot become the size.
    g_shardUnits = std::max(units, 1);
}

int QuickShards::shardUnits()
{
    return g_shardUnits;
}

namespace QuickSide {

QString unitColumns()
{
    return QuickText::columnNames().mid(0, QuickText::searchedColumns).join(QStringLiteral(", "));
}

// Columns from SidePhones on are stored but not searchable. With detail=none the index keeps which
// rows hold a trigram but not where, so its matches serve to narrow a search.
QString schemaSql()
{
    QString columns;
    for (int c = 0; c < QuickText::SideColumnCount; ++c)
        columns += QStringLiteral("c%1%2, ").arg(c).arg(c >= QuickText::SidePhones ? QStringLiteral(" UNINDEXED") : QString());
    // No column sizes: nothing ranks by them.
    return QStringLiteral("CREATE TABLE quickfind_state(k TEXT PRIMARY KEY, v TEXT);"
                          "CREATE VIRTUAL TABLE quickfind_text USING fts5(")
        + columns + QStringLiteral("tokenize='trigram', detail=none, columnsize=0);");
}

QString insertSql(const QString &schema)
{
    QString params;
    // ?1 is the rowid, so column 0 is ?2; insert() binds with the same shift.
    for (int c = 0; c < QuickText::SideColumnCount; ++c)
        params += QStringLiteral(", ?%1").arg(c + 2);
    return QStringLiteral("insert into %1.quickfind_text(rowid, ").arg(schema) + QuickText::sideColumnList()
        + QStringLiteral(") values (?1") + params + QLatin1Char(')');
}

QString deleteSql(const QString &schema)
{
    return QStringLiteral("delete from %1.quickfind_text where rowid = ?1").arg(schema);
}

// Takes the values in the order of unitColumns() and uses no connection.
Row row(const QString *values)
{
    QuickText::Unit u;
    QuickText::prepare(values, u);
    Row r;
    QuickText::sideValues(u, r.data());
    return r;
}

void insert(Statement &insert, qint64 id, const Row &row)
{
    insert.bindInt64(1, id);
    for (int c = 0; c < QuickText::SideColumnCount; ++c)
        insert.bindText(c + 2, row[size_t(c)]);
    insert.run();
    // Reset so that the same prepared statement can take the next row.
    insert.reset();
}

// ?1 and ?2 are the first and last key, both included, and ?3 the most rows; ?4, the full-text
// query, exists when narrowed. SideOddPhones is left out, so a column after it stands one place
// earlier in the result than its number suggests.
QString sliceSql(const QString &schema, bool narrowed)
{
    QStringList read;
    for (int c = 0; c <= QuickText::SideMasks; ++c)
        if (c != QuickText::SideOddPhones)
            read << QStringLiteral("c%1").arg(c);
    // The index's own table of the texts, walked in key order (faster than through the
    // full-text table, which looks each row up on its own).
    if (!narrowed)
        return QStringLiteral("select id, %1 from %2.quickfind_text_content where id >= ?1 and id <= ?2 "
                              "order by id limit ?3")
            .arg(read.join(QStringLiteral(", ")), schema);
    // The limit is inside the subquery, so it counts matching rows and keeps the lowest keys. The
    // outer order is still needed, since a list given to in sets none.
    return QStringLiteral("select id, %1 from %2.quickfind_text_content where id in (select rowid from "
                          "%2.quickfind_text where quickfind_text match ?4 and rowid >= ?1 and rowid <= ?2 "
                          "order by rowid limit ?3) order by id")
        .arg(read.join(QStringLiteral(", ")), schema);
}

} // namespace QuickSide
