/*
 * Counts the units and picks the keys to cut at in one short read, then lets a thread per shard
 * copy its key range slice by slice: read, fold, insert, report progress. The threads share one
 * Build, whose layout and unit count are settled before the first of them starts; after that only
 * the atomics and, under the mutex, the error text change. The first failure raises a flag that
 * the other threads look at before each slice, and it is thrown again once all have been joined.
 */
#include "find/QuickIndexBuild.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/Statement.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr int chunkRows = 2000;
// About what a unit takes in the index.
constexpr qint64 bytesPerUnit = 400;

// Counts the blocks open to ordinary processes (f_bavail), so space the file system reserves for
// root is not taken as free. The product is made in 64 bits.
bool roomLeft(const QString &folder, qint64 needed, qint64 kept)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return true; // unknown: the writes themselves will say
    return qint64(fs.f_bavail) * qint64(fs.f_frsize) >= needed + kept;
}

QString noRoom()
{
    return QStringLiteral("磁盘空间不够快速查找索引用。");
}

QString connectionTo(const QString &path)
{
    return QStringLiteral("Data Source=") + path;
}

// Holds references to the caller's path, cancel flag and percentage, so those must outlive the
// threads.
struct Build
{
    Build(const QString &from, const std::atomic<bool> &stop, std::atomic<int> &share, qint64 keep)
        : source(from), cancel(stop), percent(share), roomKept(keep)
    {
    }

    const QString &source;
    QuickShards layout;
    const std::atomic<bool> &cancel;
    std::atomic<int> &percent;
    const qint64 roomKept;
    QString folder;
    qint64 units = 0;
    std::atomic<qint64> done{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    QString error;

    // The reset lets the same prepared statement take the next pair.
    void state(Statement &st, const QString &key, const QString &value)
    {
        st.bindText(1, key);
        st.bindText(2, value);
        st.run();
        st.reset();
    }

    void shard(int k)
    {
        // A leftover of an earlier build is removed first, so that the schema script does not meet
        // its tables.
        const QString target = layout.path(k) + QStringLiteral("-new");
        QFile::remove(target);
        DatabaseFile::createFromScript(target, QuickSide::schemaSql());
        Connection reader;
        reader.SetConnectionString(connectionTo(source));
        reader.SetReadOnly(true);
        reader.Open();
        // Read once in key order: a cache would only take memory, as many times as shards.
        reader.exec("PRAGMA cache_size = -256");
        Connection writer;
        writer.SetConnectionString(connectionTo(target));
        writer.Open();
        // Without a journal a half-written shard cannot be rolled back. That is acceptable only
        // because the file is not in use yet and a failed build is given up as a whole; the fsync
        // at the end makes up for the writes not being synchronous.
        writer.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -512");
        writer.BeginTrans();
        Statement insert(writer, QuickSide::insertSql(QStringLiteral("main")));
        const QString sql = QStringLiteral("select ID, ") + QuickSide::unitColumns()
            + QStringLiteral(" from 单位信息 where ID >= ?1 and ID <= ?2 order by ID limit ?3");
        // Few shards (a small file): the folding shares out on threads of its own.
        const int folders = std::clamp(4 / layout.count(), 1, 4);
        std::vector<std::pair<qint64, std::array<QString, QuickText::searchedColumns>>> rows;
        std::vector<QuickSide::Row> prepared;
        qint64 from = layout.low(k);
        const qint64 high = layout.high(k);
        for (;;) {
            // Thrown to leave the loop in both cases. After another shard's failure this text is
            // dropped, because the flag is already up and the first error is kept.
            if (cancel || failed)
                throw DataError(QStringLiteral("cancelled"));
            rows.clear();
            {
                // Each slice is its own short read: writers are never kept waiting long.
                Statement read(reader, sql);
                read.bindInt64(1, from);
                read.bindInt64(2, high);
                read.bindInt64(3, chunkRows);
                while (read.step()) {
                    rows.emplace_back();
                    rows.back().first = read.columnInt64(0);
                    for (int c = 0; c < QuickText::searchedColumns; ++c)
                        rows.back().second[size_t(c)] = read.columnString(c + 1);
                }
            }
            if (rows.empty())
                break;
            prepared.assign(rows.size(), QuickSide::Row());
            // Worker w takes rows w, w + folders, w + 2 * folders and so on. No two touch the same
            // element, so no lock is needed; the inserts wait for the joins and stay on this
            // thread, in key order.
            const auto fold = [&](size_t first) {
                for (size_t i = first; i < rows.size(); i += size_t(folders))
                    prepared[i] = QuickSide::row(rows[i].second.data());
            };
            std::vector<std::thread> pool;
            for (int w = 1; w < folders; ++w)
                pool.emplace_back(fold, size_t(w));
            fold(0);
            for (std::thread &t : pool)
                t.join();
            for (size_t i = 0; i < rows.size(); ++i)
                QuickSide::insert(insert, rows[i].first, prepared[i]);
            const qint64 last = rows.back().first;
            // Asked again after each slice, since the estimate made at the start may be too low
            // and other programs fill the disk too.
            if (!roomLeft(folder, 0, roomKept))
                throw DataError(noRoom());
            done += qint64(rows.size());
            // Held at 99, as units added since the count can push the sum past it and the flush is
            // still to come. An empty table skips the division.
            if (units > 0)
                percent = int(std::clamp<qint64>(done * 100 / units, 0, 99));
            // A short slice means the range is used up. Stopping at the upper key saves an empty
            // read and keeps last + 1 from overflowing should that key be the largest there is.
            if (int(rows.size()) < chunkRows || last == high)
                break;
            from = last + 1;
        }
        {
            // Version and token go into every shard, so files of one build can be told from those
            // of another. The cuts are kept in shard 0 alone: start1 is starts[0], the first key
            // of shard 1.
            Statement st(writer, QStringLiteral("insert into quickfind_state values (?1, ?2)"));
            state(st, QStringLiteral("version"), QString::fromLatin1(QuickShards::version));
            state(st, QStringLiteral("token"), layout.token);
            if (k == 0) {
                state(st, QStringLiteral("shards"), QString::number(layout.count()));
                for (int s = 1; s < layout.count(); ++s)
                    state(st, QStringLiteral("start%1").arg(s), QString::number(layout.starts[size_t(s - 1)]));
            }
        }
        writer.CommitTrans();
        writer.Close();
        reader.Close();
        // On the disk before it is put in place, by this thread: the window's first write
        // to it would wait for all of it otherwise.
        QFile written(target);
        if (!written.open(QIODevice::ReadWrite) || ::fsync(written.handle()) != 0)
            throw DataError(QStringLiteral("快速查找索引没能写到磁盘上。"));
    }
};

} // namespace

QuickShards buildQuickIndex(const QString &source, const QString &side, const std::atomic<bool> &cancel,
                            std::atomic<int> &percent, qint64 roomKept)
{
    Build b(source, cancel, percent, roomKept);
    b.layout.side = side;
    b.folder = QFileInfo(side).absolutePath();
    b.layout.token = QString::number(QRandomGenerator::global()->generate64(), 16);
    {
        Connection reader;
        reader.SetConnectionString(connectionTo(source));
        reader.SetReadOnly(true);
        reader.Open();
        reader.BeginTrans(); // the count and the cuts from one state of the file
        {
            Statement count(reader, QStringLiteral("select count(*) from 单位信息"));
            if (count.step())
                b.units = count.columnInt64(0);
        }
        const qint64 per = QuickShards::shardUnits();
        // Rounded up: with 1000 units a shard, 2500 units give 3 shards, cut at offsets 833 and
        // 1666. No units still give one shard.
        const int shards = int(std::clamp<qint64>((b.units + per - 1) / per, 1, QuickShards::maxShards));
        Statement cut(reader, QStringLiteral("select ID from 单位信息 order by ID limit 1 offset ?1"));
        for (int k = 1; k < shards; ++k) {
            cut.bindInt64(1, b.units * k / shards);
            // Starts must rise strictly, or two shards would overlap. A cut that finds no row is
            // left out, which is why the threads are counted by the layout and not by this number.
            if (cut.step() && (b.layout.starts.empty() || cut.columnInt64(0) > b.layout.starts.back()))
                b.layout.starts.push_back(cut.columnInt64(0));
            cut.reset();
        }
        // Ends the snapshot before the long work. The slices read later states of the file, so a
        // write to a key already passed is not seen by this build.
        reader.RollbackTrans();
        reader.Close();
    }
    // 100,000 units, for example, ask for 40,000,000 bytes on top of the room kept.
    if (!roomLeft(b.folder, b.units * bytesPerUnit, roomKept))
        throw DataError(noRoom());
    std::vector<std::thread> threads;
    for (int k = 0; k < b.layout.count(); ++k)
        threads.emplace_back([&b, k] {
            // Caught inside the thread, because an exception that leaves a std::thread ends the
            // program.
            try {
                b.shard(k);
            } catch (const DataError &e) {
                std::lock_guard<std::mutex> lock(b.mutex);
                if (!b.failed.exchange(true))
                    b.error = e.text();
            }
        });
    // All threads use the local Build, so none may outlive this function; after the joins the
    // error can be read without the lock.
    for (std::thread &t : threads)
        t.join();
    if (b.failed) {
        QuickShards::removeFiles(side, false, true);
        throw DataError(b.error);
    }
    return b.layout;
}
