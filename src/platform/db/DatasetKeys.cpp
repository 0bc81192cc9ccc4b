// A whole table's keys: read once, shared by the datasets of the same table on the same
// connection for as long as nothing can have changed them.
#include "platform/db/Dataset.h"

#include "platform/db/Connection.h"
#include "platform/db/KeyListRead.h"
#include "platform/db/Statement.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <limits>

namespace {

// Every dataset, so that one opening can find another holding the same keys. Datasets of
// other threads (each with a connection of its own) are listed too, never shared with.
QMutex &datasetsLock()
{
    static QMutex m;
    return m;
}

std::vector<Dataset *> &datasets()
{
    static std::vector<Dataset *> all;
    return all;
}

} // namespace

void Dataset::listDataset(bool on)
{
    const QMutexLocker lock(&datasetsLock());
    auto &all = datasets();
    if (on)
        all.push_back(this);
    else
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// What the table's keys depend on: this connection's writes and other connections' commits to
// the file. On a server colleagues change the table at any time: no moment is ever the same.
Dataset::KeyStamp Dataset::keyStampNow() const
{
    KeyStamp s;
    if (!m_cn)
        return s;
    const std::optional<qint64> version = m_cn->dataVersion();
    if (!version)
        return s;
    s.dataVersion = *version;
    s.writes = m_cn->writeCount();
    s.valid = true;
    return s;
}

bool Dataset::KeyStamp::same(const KeyStamp &o) const
{
    return valid && o.valid && writes == o.writes && dataVersion == o.dataVersion;
}

bool Dataset::takeSharedKeys(const RowStore::KeysRef &own, const KeyStamp &ownStamp)
{
    const KeyStamp now = keyStampNow();
    if (!now.valid)
        return false;
    if (ownStamp.same(now) && m_rows.shareKeys(own)) {
        m_keyStamp = ownStamp;
        m_keysRef = own;
        return true;
    }
    const QMutexLocker lock(&datasetsLock());
    for (Dataset *d : datasets()) {
        if (d == this || d->m_cn != m_cn || d->m_table != m_table || !d->onDemand() || !d->Active()
            || !d->m_keyStamp.same(now))
            continue;
        if (m_rows.shareKeys(d->m_keysRef)) {
            m_keyStamp = d->m_keyStamp;
            m_keysRef = d->m_keysRef;
            return true;
        }
    }
    return false;
}

// Read apart, the first and the last keys of a table with gaps come at once: what a list shows
// first and at its end, with a block's worth to spare at either side.
constexpr int kEndKeys = 2048;

// A table without gaps (the count is the span from the least to the greatest key) needs no
// list: its keys are that run.
bool Dataset::isKeyRun(qint64 count, qint64 least, qint64 greatest)
{
    return count == 0 || (count <= std::numeric_limits<int>::max() && greatest - least + 1 == count);
}

// The keys counted, and the first and last read, on a connection of their own in one read of
// the file; the others come on its thread. False when the file cannot be read so now.
bool Dataset::readKeysApart()
{
    if (!m_cn->readsApart() || m_cn->ReadOnly() || m_cn->InTransaction())
        return false;
    const std::shared_ptr<KeyListRead> read = KeyListRead::begin(*m_cn, ident(m_table), keyName());
    if (!read)
        return false;
    if (isKeyRun(read->count(), read->least(), read->greatest())) {
        m_rows.setKeyRun(read->least(), int(read->count()));
        return true;
    }
    if (read->count() > std::numeric_limits<int>::max() || !read->readEnds(kEndKeys))
        return false;
    if (read->missing() == 0) {
        m_rows.setKeys(read->takeFirst());
        return true;
    }
    read->start();
    m_cn->waitBeforeWrites(read);
    std::vector<qint64> first = read->takeFirst();
    m_rows.setKeys(std::move(first), int(read->missing()), read->takeLast(), read);
    return true;
}

// The keys of the whole table, in key order. Where the count comes cheaply (a file), a table
// without gaps is a count, and the list of one with gaps is read on a thread.
void Dataset::readKeys()
{
    const RowStore::KeysRef own = m_keysRef;
    const KeyStamp ownStamp = m_keyStamp;
    m_keysRef = {};
    m_keyStamp = {};
    if (takeSharedKeys(own, ownStamp))
        return;
    // Taken before the read: keys read inside a transaction may name rows a rollback removes.
    KeyStamp stamp = m_cn->InTransaction() ? KeyStamp() : keyStampNow();
    if (m_cn->countsCheaply() && readKeysApart()) {
        m_keyStamp = stamp;
        m_keysRef = m_rows.keysRef();
        return;
    }
    if (m_cn->countsCheaply()) {
        Statement span(*m_cn, QStringLiteral("SELECT (SELECT count(*) FROM %2), (SELECT min(%1) FROM %2), "
                                             "(SELECT max(%1) FROM %2)")
                                  .arg(keyName(), ident(m_table)));
        if (span.step()) {
            const qint64 count = span.columnInt64(0);
            const qint64 lo = span.columnInt64(1);
            const qint64 hi = span.columnInt64(2);
            if (isKeyRun(count, lo, hi)) {
                m_rows.setKeyRun(lo, int(count));
                m_keyStamp = stamp;
                m_keysRef = m_rows.keysRef();
                return;
            }
        }
    }
    std::vector<qint64> keys;
    Statement st(*m_cn, QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(keyName(), ident(m_table)));
    while (st.step())
        keys.push_back(st.columnInt64(0));
    m_rows.setKeys(std::move(keys));
    m_keyStamp = stamp;
    m_keysRef = m_rows.keysRef();
}

bool Dataset::SharesKeysWith(const Dataset &other) const
{
    return Active() && other.Active() && m_rows.sharesKeysWith(other.m_rows);
}
