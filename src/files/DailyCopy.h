#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

class Connection;
class OnlineCopy;
class QThread;

// The day's copy of the database while the program has it open: a few pages at a time
// between the user's actions, on the program's own connection, so that what is saved
// meanwhile is in the copy and never waits for it; then the copy's pages are checked on a
// worker, and only a sound copy gets the day's name. Given up (quitting, the file closed),
// it leaves nothing under that name, and the next start makes it.
class DailyCopy : public QObject
{
    Q_OBJECT
public:
    // The copy of `livePath`, open on `cn`, for `today` (which must be due); it starts at
    // the next turn of the event loop.
    DailyCopy(Connection &cn, const QString &livePath, const QDate &today, QObject *parent = nullptr);
    ~DailyCopy() override;

    bool running() const { return m_phase != Phase::Over; }
    // Pages copied so far and in all, as of the last step.
    int pagesLeft() const { return m_left; }
    int pagesInAll() const { return m_total; }

    // Tests: one step of at most `pages` pages per turn of the event loop (0: the normal
    // pace); and a gate that holds the steps back while it answers false (nullptr: none).
    static void setStepLimitForTesting(int pages);
    using Gate = bool (*)();
    static void setGateForTesting(Gate gate);

signals:
    // The day's copy is made, or the day goes without one. `message` is what to tell the user,
    // empty when there is nothing to tell (also when the copy was given up).
    void finished(const QString &message);

private:
    enum class Phase { Copying, Checking, Over };

    void stepSome();
    void startCheck();
    // What the worker found.
    struct Outcome
    {
        bool completed = false; // false: stopped early, or closing the copy failed (see error)
        QString problem;        // the check's finding
        QString error;          // why the copy could not be closed or named
    };
    void checkDone(const Outcome &out);
    void finish(const QString &message);
    void stopWorker();

    QString m_livePath;
    QString m_target; // the day's name
    QString m_staged; // where the copy is written until it has that name
    Phase m_phase = Phase::Copying;
    std::unique_ptr<OnlineCopy> m_copy;
    QTimer m_timer;
    QThread *m_worker = nullptr;
    std::atomic<bool> m_stop{false};
    int m_left = 0;
    int m_total = 0;
};
