#pragma once

#include "find/QuickText.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <limits>
#include <vector>

class Connection;
class Statement;

// The files of quick find's side index. Units are split by key into shards, each a file with
// its own full-text table, so that shards are built and searched on threads of their own. The
// first file holds the first shard and the state: the version, the stamp of the data file,
// where each further shard begins and a token of the build, which every shard file carries too
// (a shard from another build is found, and the whole index made anew). Further shards are
// the files "<first>.1", "<first>.2", …, attached to the first one's connection as s1, s2, ….
struct QuickShards
{
    static constexpr int maxShards = 8; // SQLite attaches at most ten files to a connection
    static const char *const version;

    QString side;              // the first file
    std::vector<qint64> starts; // the first key of shards 1, 2, …
    QString token;

    int count() const { return int(starts.size()) + 1; }
    int shardOf(qint64 key) const;
    QString path(int shard) const;
    static QString schema(int shard);
    // The keys a shard holds, both ends included.
    qint64 low(int shard) const { return shard == 0 ? std::numeric_limits<qint64>::min() : starts[size_t(shard - 1)]; }
    qint64 high(int shard) const
    {
        return shard + 1 < count() ? starts[size_t(shard)] - 1 : std::numeric_limits<qint64>::max();
    }

    // The layout an index connection (the first file, the others attached) was opened with.
    static QuickShards of(Connection &index);
    // Opens the first file and attaches the others: throws DataError when a file is missing,
    // of another version or of another build.
    static QuickShards attach(Connection &index, const QString &side);
    // The files of the index of `side` (those in place, those a build writes or both), and
    // what the engine left beside them.
    static void removeFiles(const QString &side, bool inPlace = true, bool built = true);

    // Units per shard that a build aims at (at most maxShards of them): tests make it small.
    static constexpr int defaultShardUnits = 125000;
    static void setShardUnits(int units);
    static int shardUnits();
};

// What goes into a shard file, as the build and the index's upkeep write it.
namespace QuickSide {

using Row = std::array<QByteArray, QuickText::SideColumnCount>;

// The searched columns of the unit table, in QuickText::Column order.
QString unitColumns();
// A shard file's tables.
QString schemaSql();
QString insertSql(const QString &schema);
QString deleteSql(const QString &schema);
Row row(const QString *values);
void insert(Statement &insert, qint64 id, const Row &row);
// A slice of a shard in key order, keys from ?1 to ?2, at most ?3 rows; with `narrowed`, only
// those the full-text query ?4 lets through. The columns: id, then every side column but the
// odd phones' (QuickSideScan reads them).
QString sliceSql(const QString &schema, bool narrowed);

} // namespace QuickSide
