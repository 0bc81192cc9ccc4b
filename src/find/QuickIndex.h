#pragma once

#include "find/QuickShards.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class Connection;
class QLockFile;
class QTimer;

// Quick find's side index of a database file: a file of its own beside it (never a table in
// the database, which restore, export and older copies of the program meet), holding each
// unit's folded text and pinyin masks under a full-text index of trigrams.
//
// Kept current with this program's writes: temporary triggers on the program's connection
// note the units written (every path that writes, inside its own transaction), and the index
// takes them in before the next search and when the connection closes. Found stale when the
// file was written by anyone else: the engine's data version (another connection wrote since)
// while the program runs, and a stamp of the file (its identity and the engine's change
// counter) from one run to the next. Built, and rebuilt when stale, missing or damaged, on a
// thread of its own; meanwhile searches go without it.
class QuickIndex : public QObject
{
    Q_OBJECT
public:
    enum class State { None, Building, Ready };

    // The index of the file `cn` works on, made on first use and kept with the connection;
    // nullptr on a server or a read-only connection.
    static QuickIndex *of(Connection &cn);
    // At the program's start: watches the connection's writes from now on if its file has an
    // index beside it, so that writes made before quick find is first used are taken in too.
    static void watch(Connection &cn);
    static QString sidePath(const QString &dataPath);
    // Off: searches never begin a build by themselves (tests of the search without an index,
    // and benchmarks that time the build on its own).
    static void setAutoBuild(bool on);
    static bool autoBuild();
    // How much room a build leaves on the disk at least (tests: more than there is).
    static void setRoomKeptForTesting(qint64 bytes);

    ~QuickIndex() override;

    // Before a search: takes in this program's writes, finds a stale or damaged index (and
    // begins building it again), begins the first build. The connection to search the index
    // on, or nullptr while there is none ready (search the units themselves then). Never throws.
    Connection *prepare();
    State state() const { return m_state; }
    // While building: the share done, 0 to 100.
    int percentDone() const { return m_percent.load(); }
    // Builds now if needed and waits for it (tests and benchmarks).
    bool buildNow();
    // How many times the index was (re)built by this program: tests see a rebuild.
    int builds() const { return m_builds; }
    // A search on the index failed: it is made anew, the search goes on without it.
    void reportDamaged();

signals:
    void progress(int percent);
    void ready();

private:
    explicit QuickIndex(Connection &cn);
    void install();
    void connectionClosing();
    bool establish();
    bool sync();
    void startBuild();
    void pollBuild();
    void finishBuild();
    void dropIndex(bool removeFile);
    void openIndex();
    void addFunctions(Connection &cn);
    struct Snapshot;
    bool snapshot(Snapshot &out, std::vector<qint64> *touched);
    // The same, with a busy data file (another program's lock) as "not now", never an error.
    bool trySnapshot(Snapshot &out, std::vector<qint64> *touched);
    void applyTouched(const std::vector<qint64> &ids);

    Connection &m_cn;
    QString m_dataPath;
    State m_state = State::None;
    std::unique_ptr<Connection> m_index;
    QuickShards m_shards; // of m_index
    qint64 m_dataVersion = -1;
    quint64 m_writeCount = 0;
    bool m_checked = false; // the stamp was compared since the connection opened
    bool m_failed = false;  // no index for this connection (no unit table, no room)

    std::thread m_builder;
    std::atomic<int> m_percent{0};
    std::atomic<bool> m_builderDone{false};
    std::atomic<bool> m_cancel{false};
    QString m_builderError;
    QuickShards m_built;
    qint64 m_buildDataVersion = -1;
    QTimer *m_poll = nullptr;
    std::unique_ptr<QLockFile> m_buildLock; // held while this program builds
    int m_builds = 0;
};
