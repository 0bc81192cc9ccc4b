#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

class Connection;
class QTimer;

// Quick find's index on a team's server (made by orvane-db init or upgrade): the table
// 单位查找 with each unit's folded text and masks under a trigram index, and 单位查找待办, the
// units a server trigger noted as written by anyone. Before a search the noted units are taken
// in (by whichever copy of the program searches first; copies never wait for each other's
// notes); many at once (a load, a restore, a server made before) are taken in on a thread of
// its own while searches go on the unit table.
class QuickServerIndex : public QObject
{
    Q_OBJECT
public:
    // nullptr unless `cn` is a server connection.
    static QuickServerIndex *of(Connection &cn);
    ~QuickServerIndex() override;

    // Whether the search may use 单位查找 now. Never throws.
    bool prepare();
    bool preparing() const { return m_drainer.joinable(); }
    int percentDone() const { return m_percent.load(); }
    // Takes in everything noted now and waits for it (tests, benchmarks).
    bool buildNow();
    // A search found a row of 单位查找 it cannot read: every unit is noted to be taken in
    // again, and searches go on the unit table until that is done. Never throws.
    void reportDamaged();

    // The units noted, at most `limit` of them, taken in on `cn` in one transaction; how many.
    // Throws DataError.
    static int takeIn(Connection &cn, int limit);

signals:
    void progress(int percent);
    void ready();

private:
    explicit QuickServerIndex(Connection &cn);
    void poll();
    void finishDrain();
    // Whether the server has the index (made by init or upgrade); asked once a connection.
    // Throws DataError.
    bool present();

    Connection &m_cn;
    bool m_checked = false;
    bool m_present = false;
    bool m_damaged = false;
    std::thread m_drainer;
    std::atomic<int> m_percent{0};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_cancel{false};
    QTimer *m_poll = nullptr;
};
