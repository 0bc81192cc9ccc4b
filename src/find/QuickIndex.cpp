#include "find/QuickIndex.h"

#include "find/QuickIndexBuild.h"
#include "find/QuickText.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/SqliteEngine.h"
#include "platform/db/Statement.h"

#include <QFile>
#include <QLockFile>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <array>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// More units written at once than this (an import, a merge) are taken in by a rebuild on the
// builder's thread rather than one by one while the user waits.
constexpr int touchedAtOnce = 2000;
bool g_autoBuild = true;
// The index never takes the room a user's save (and the day's copy) needs: its build gives up
// while less than this would be left beside the file.
qint64 g_roomKept = qint64(64) << 20;
QString connectionTo(const QString &path)
{
    return QStringLiteral("Data Source=") + path;
}

// The file as it is now: which file (a restore puts another one in its place) and the
// engine's change counter, which every transaction that writes it moves.
QString fileStamp(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray header = f.read(100);
    if (header.size() < 100)
        return QString();
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const quint32 counter = quint32(h[24]) << 24 | quint32(h[25]) << 16 | quint32(h[26]) << 8 | h[27];
    return QStringLiteral("%1:%2:%3").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino)).arg(counter);
}

} // namespace

struct QuickIndex::Snapshot
{
    qint64 dataVersion = -1;
    QString stamp;
};

QString QuickIndex::sidePath(const QString &dataPath)
{
    return dataPath + QStringLiteral(".quickfind");
}

void QuickIndex::setRoomKeptForTesting(qint64 bytes)
{
    g_roomKept = bytes;
}

void QuickIndex::setAutoBuild(bool on)
{
    g_autoBuild = on;
}

bool QuickIndex::autoBuild()
{
    return g_autoBuild;
}

QuickIndex *QuickIndex::of(Connection &cn)
{
    if (cn.OnServer() || cn.ReadOnly())
        return nullptr;
    if (auto *found = cn.findChild<QuickIndex *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    return new QuickIndex(cn);
}

void QuickIndex::watch(Connection &cn)
{
    if (cn.OnServer() || cn.ReadOnly() || !QFile::exists(sidePath(cn.DataSourcePath())))
        return;
    if (QuickIndex *index = of(cn); index && index->m_state == State::None)
        index->establish();
}

QuickIndex::QuickIndex(Connection &cn) : QObject(&cn), m_cn(cn)
{
    connect(&cn, &Connection::opened, this, &QuickIndex::install);
    connect(&cn, &Connection::aboutToClose, this, &QuickIndex::connectionClosing);
    install();
}

QuickIndex::~QuickIndex()
{
    m_cancel = true;
    if (m_builder.joinable())
        m_builder.join();
}

// The triggers live as long as the connection: every open sets them up again.
void QuickIndex::install()
{
    if (!m_cn.Connected() || m_cn.OnServer())
        return;
    if (m_dataPath != m_cn.DataSourcePath()) {
        dropIndex(false);
        m_dataPath = m_cn.DataSourcePath();
    }
    // Another file may be in place now (a restore): the stamp decides again.
    if (m_state == State::Ready)
        dropIndex(false);
    m_checked = false;
    m_failed = false;
    QString sql = QStringLiteral(
        "CREATE TEMP TABLE IF NOT EXISTS quickfind_touched(ID INTEGER PRIMARY KEY);"
        "CREATE TEMP TRIGGER IF NOT EXISTS quickfind_added AFTER INSERT ON main.单位信息 "
        "BEGIN INSERT OR IGNORE INTO quickfind_touched VALUES (new.ID); END;"
        "CREATE TEMP TRIGGER IF NOT EXISTS quickfind_changed AFTER UPDATE OF ID, %1 ON main.单位信息 "
        "BEGIN INSERT OR IGNORE INTO quickfind_touched VALUES (old.ID); "
        "INSERT OR IGNORE INTO quickfind_touched VALUES (new.ID); END;"
        "CREATE TEMP TRIGGER IF NOT EXISTS quickfind_removed AFTER DELETE ON main.单位信息 "
        "BEGIN INSERT OR IGNORE INTO quickfind_touched VALUES (old.ID); END;")
                      .arg(QuickSide::unitColumns());
    try {
        m_cn.exec(sql.toUtf8().constData());
    } catch (const DataError &) {
        m_failed = true; // a file without the unit table: nothing to index
    }
}

void QuickIndex::connectionClosing()
{
    if (m_state == State::Ready)
        sync();
    m_cancel = true;
    if (m_builder.joinable())
        m_builder.join();
    if (m_state == State::Building) {
        QuickShards::removeFiles(sidePath(m_dataPath), false, true);
        m_buildLock.reset();
        if (m_poll)
            m_poll->stop();
        m_state = State::None;
    }
    m_cancel = false;
    dropIndex(false);
}

void QuickIndex::dropIndex(bool removeFile)
{
    if (m_index) {
        try {
            m_index->Close();
        } catch (const DataError &) {
        }
        m_index.reset();
    }
    if (m_state == State::Ready)
        m_state = State::None;
    if (removeFile)
        QuickShards::removeFiles(sidePath(m_dataPath));
}

void QuickIndex::openIndex()
{
    m_index = std::make_unique<Connection>();
    m_index->SetConnectionString(connectionTo(sidePath(m_dataPath)));
    m_index->Open();
    m_shards = QuickShards::attach(*m_index, sidePath(m_dataPath));
}

bool QuickIndex::snapshot(Snapshot &out, std::vector<qint64> *touched)
{
    if (m_cn.InTransaction() || !m_cn.Connected())
        return false;
    // While this connection reads the file nobody else commits: the version, the stamp and
    // the units noted belong together. A read lock is enough, and it is never waited for:
    // another program's open write (a colleague's dialog) must not hold the typing up, and
    // a file busy now is looked at again on the next search.
    SqliteEngine *file = m_cn.fileEngine();
    file->setLockWaitOn(false);
    bool reading = false;
    const auto end = qScopeGuard([&] {
        if (reading) {
            try {
                m_cn.exec("ROLLBACK");
            } catch (const DataError &) {
            }
        }
        file->setLockWaitOn(true);
    });
    m_cn.exec("BEGIN");
    reading = true;
    Statement(m_cn, QStringLiteral("select count(*) from main.sqlite_master")).step();
    {
        Statement dv(m_cn, QStringLiteral("PRAGMA data_version"));
        if (dv.step())
            out.dataVersion = dv.columnInt64(0);
    }
    out.stamp = fileStamp(m_dataPath);
    bool any = false;
    {
        Statement ids(m_cn, QStringLiteral("select ID from temp.quickfind_touched order by ID"));
        while (ids.step()) {
            any = true;
            if (touched)
                touched->push_back(ids.columnInt64(0));
        }
    }
    if (any)
        Statement(m_cn, QStringLiteral("delete from temp.quickfind_touched")).run();
    m_cn.exec("COMMIT");
    reading = false;
    return true;
}

bool QuickIndex::trySnapshot(Snapshot &out, std::vector<qint64> *touched)
{
    try {
        return snapshot(out, touched);
    } catch (const DataError &) {
        return false;
    }
}

void QuickIndex::applyTouched(const std::vector<qint64> &ids)
{
    // Every shard in one transaction of the files together.
    TransactionGuard t(*m_index);
    std::vector<std::unique_ptr<Statement>> removes(size_t(m_shards.count())), inserts(size_t(m_shards.count()));
    Statement read(m_cn, QStringLiteral("select ") + QuickSide::unitColumns() + QStringLiteral(" from 单位信息 where ID = ?1"));
    for (qint64 id : ids) {
        // A unit goes by its key to its shard: one whose key was changed moves.
        const size_t k = size_t(m_shards.shardOf(id));
        if (!removes[k]) {
            removes[k] = std::make_unique<Statement>(*m_index, QuickSide::deleteSql(QuickShards::schema(int(k))));
            inserts[k] = std::make_unique<Statement>(*m_index, QuickSide::insertSql(QuickShards::schema(int(k))));
        }
        removes[k]->bindInt64(1, id);
        removes[k]->run();
        removes[k]->reset();
        read.bindInt64(1, id);
        if (read.step()) {
            QString values[QuickText::searchedColumns];
            for (int c = 0; c < QuickText::searchedColumns; ++c)
                values[c] = read.columnString(c);
            QuickSide::insert(*inserts[k], id, QuickSide::row(values));
        }
        read.reset();
    }
    t.commit();
}

bool QuickIndex::establish()
{
    m_checked = true;
    if (!QFile::exists(sidePath(m_dataPath)))
        return false;
    try {
        openIndex();
        QString stamp;
        {
            Statement st(*m_index, QStringLiteral("select v from quickfind_state where k = 'stamp'"));
            if (st.step())
                stamp = st.columnString(0);
        }
        Snapshot snap;
        std::vector<qint64> touched;
        // A busy data file (another program's lock) says nothing about the index: compared
        // again on the next search.
        if (!trySnapshot(snap, &touched)) {
            dropIndex(false);
            m_checked = false;
            return false;
        }
        if (snap.stamp.isEmpty() || snap.stamp != stamp) {
            dropIndex(false);
            return false; // written by something else since: built again
        }
        if (!touched.empty())
            applyTouched(touched);
        m_dataVersion = snap.dataVersion;
        m_writeCount = m_cn.writeCount();
        m_state = State::Ready;
        return true;
    } catch (const DataError &) {
        dropIndex(true); // damaged: made anew
        return false;
    }
}

bool QuickIndex::sync()
{
    if (m_state != State::Ready)
        return false;
    try {
        if (m_cn.writeCount() == m_writeCount) {
            Statement dv(m_cn, QStringLiteral("PRAGMA data_version"));
            if (dv.step() && dv.columnInt64(0) == m_dataVersion)
                return true; // nobody wrote since
        }
    } catch (const DataError &) {
        return true;
    }
    Snapshot snap;
    std::vector<qint64> touched;
    try {
        if (!snapshot(snap, &touched))
            return true; // inside the user's transaction: as it is
    } catch (const DataError &) {
        return false; // the file is busy: this search reads the units, the next one looks again
    }
    if (snap.dataVersion != m_dataVersion || int(touched.size()) > touchedAtOnce || snap.stamp.isEmpty()) {
        dropIndex(false);
        startBuild();
        return false;
    }
    try {
        if (!touched.empty())
            applyTouched(touched);
        Statement st(*m_index, QStringLiteral("update quickfind_state set v = ?1 where k = 'stamp'"));
        st.bindText(1, snap.stamp);
        st.run();
    } catch (const DataError &) {
        dropIndex(true);
        startBuild();
        return false;
    }
    m_writeCount = m_cn.writeCount();
    return true;
}

Connection *QuickIndex::prepare()
{
    if (m_state == State::Building || m_failed || !m_cn.Connected())
        return nullptr;
    if (m_state == State::None) {
        if (!m_checked) {
            if (establish())
                return m_index.get();
            if (!m_checked)
                return nullptr; // the data file was busy: the next search compares again
        }
        if (g_autoBuild)
            startBuild();
        return nullptr;
    }
    return sync() ? m_index.get() : nullptr;
}

void QuickIndex::reportDamaged()
{
    dropIndex(true);
    startBuild();
}

void QuickIndex::startBuild()
{
    if (m_state == State::Building || m_failed)
        return;
    Snapshot snap;
    if (!trySnapshot(snap, nullptr))
        return; // not inside the user's transaction, nor on a busy file; the next search begins it
    const QString target = sidePath(m_dataPath) + QStringLiteral("-new");
    // One program at a time builds beside a file: two would write the same new file and put
    // each other's half-written one in place.
    auto lock = std::make_unique<QLockFile>(target + QStringLiteral(".lock"));
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            m_checked = false; // another program builds it: the next search looks at what it made
        else
            m_failed = true; // nothing can be written beside the file
        return;
    }
    m_buildLock = std::move(lock);
    dropIndex(false);
    m_buildDataVersion = snap.dataVersion;
    m_state = State::Building;
    m_percent = 0;
    m_builderDone = false;
    m_builderError.clear();
    const QString source = m_dataPath;
    const QString side = sidePath(m_dataPath);
    m_builder = std::thread([this, source, side] {
        try {
            m_built = buildQuickIndex(source, side, m_cancel, m_percent, g_roomKept);
        } catch (const DataError &e) {
            m_builderError = e.text();
        }
        m_builderDone = true;
    });
    if (!m_poll) {
        m_poll = new QTimer(this);
        m_poll->setInterval(100);
        connect(m_poll, &QTimer::timeout, this, &QuickIndex::pollBuild);
    }
    m_poll->start();
}

void QuickIndex::pollBuild()
{
    if (m_state != State::Building) {
        m_poll->stop();
        return;
    }
    if (!m_builderDone) {
        emit progress(m_percent);
        return;
    }
    m_poll->stop();
    finishBuild();
    if (m_state == State::None)
        emit progress(100); // no index after all: the window stops saying one is prepared
}

void QuickIndex::finishBuild()
{
    if (m_builder.joinable())
        m_builder.join();
    const QString side = sidePath(m_dataPath);
    if (!m_builderError.isEmpty()) {
        m_state = State::None;
        QuickShards::removeFiles(side, false, true);
        m_buildLock.reset();
        m_failed = true;
        return;
    }
    // What this program wrote meanwhile, and whether another one wrote. A file busy now (a
    // colleague's write) or the user's own transaction: looked at again shortly, the new
    // file kept.
    Snapshot snap;
    std::vector<qint64> touched;
    if (!trySnapshot(snap, &touched)) {
        if (m_poll)
            m_poll->start();
        return;
    }
    m_state = State::None;
    if (snap.dataVersion != m_buildDataVersion || int(touched.size()) > touchedAtOnce) {
        // Written by another program while it was built (or too much by this one): again.
        QuickShards::removeFiles(side, false, true);
        m_buildLock.reset();
        startBuild();
        return;
    }
    const auto unlock = qScopeGuard([this] { m_buildLock.reset(); });
    // The first file last: until it is there, no index is found, and a file of another
    // build's shards never passes for one of this build's (the token).
    QuickShards::removeFiles(side, true, false);
    for (int k = m_built.count() - 1; k >= 0; --k)
        if (!QFile::rename(m_built.path(k) + QStringLiteral("-new"), m_built.path(k))) {
            QuickShards::removeFiles(side);
            m_failed = true;
            return;
        }
    ++m_builds;
    try {
        openIndex();
        if (!touched.empty())
            applyTouched(touched);
        Statement st(*m_index, QStringLiteral("insert or replace into quickfind_state values ('stamp', ?1)"));
        st.bindText(1, snap.stamp);
        st.run();
        m_dataVersion = snap.dataVersion;
        m_writeCount = m_cn.writeCount();
        m_checked = true;
        m_state = State::Ready;
        emit progress(100);
        emit ready();
    } catch (const DataError &) {
        dropIndex(true);
        m_failed = true;
    }
}

bool QuickIndex::buildNow()
{
    for (int attempt = 0; attempt < 3 && m_state != State::Ready && !m_failed; ++attempt) {
        if (m_state == State::None && !(m_checked == false && establish()))
            startBuild();
        if (m_state == State::Building) {
            if (m_builder.joinable())
                m_builder.join();
            if (m_poll)
                m_poll->stop();
            finishBuild();
        }
    }
    if (m_state == State::Ready)
        sync();
    return m_state == State::Ready;
}
