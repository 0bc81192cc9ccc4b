#include "files/DailyCopy.h"

#include "files/AutoBackup.h"
#include "platform/db/DataError.h"
#include "platform/db/OnlineCopy.h"
#include "platform/db/PageCheck.h"
#include "platform/shell/FileCopy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

// One step's worth: a quarter of a megabyte of pages, read and written in a few milliseconds from a
// warm cache; the steps of one turn of the event loop stop after `sliceMs`, so the window
// answers within that even when the disk is slow.
constexpr int pagesPerStep = 64;
constexpr int sliceMs = 10;
// While the file is being written (a dialog's open transaction, another program), look again
// this much later.
constexpr int busyRetryMs = 200;
// While the copy's disk catches up.
constexpr int behindRetryMs = 1;

int g_stepLimit = 0;
DailyCopy::Gate g_gate = nullptr;

} // namespace

void DailyCopy::setStepLimitForTesting(int pages)
{
    g_stepLimit = pages;
}

void DailyCopy::setGateForTesting(Gate gate)
{
    g_gate = gate;
}

DailyCopy::DailyCopy(Connection &cn, const QString &livePath, const QDate &today, QObject *parent)
    : QObject(parent),
      m_livePath(livePath),
      m_target(QDir(AutoBackup::folderFor(livePath)).filePath(AutoBackup::fileNameFor(today)))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DailyCopy::stepSome);
    QString problem = AutoBackup::prepareFolder(livePath);
    if (problem.isEmpty()) {
        m_staged = FileCopy::hiddenStagingPath(m_target);
        try {
            m_copy = std::make_unique<OnlineCopy>(cn, m_staged);
        } catch (const DataError &e) {
            problem = AutoBackup::copyFailedMessage(livePath, e.text());
        }
    }
    if (!problem.isEmpty()) {
        // Told once the start is over, as every other outcome.
        m_phase = Phase::Over;
        QTimer::singleShot(0, this, [this, problem] { emit finished(problem); });
        return;
    }
    m_timer.start(0);
}

DailyCopy::~DailyCopy()
{
    stopWorker();
    m_copy.reset();
    if (m_phase != Phase::Over && !m_staged.isEmpty())
        QFile::remove(m_staged);
}

void DailyCopy::stopWorker()
{
    if (!m_worker)
        return;
    m_stop = true;
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
}

void DailyCopy::stepSome()
{
    QElapsedTimer slice;
    slice.start();
    const int pages = g_stepLimit > 0 ? g_stepLimit : pagesPerStep;
    try {
        do {
            if (g_gate && !g_gate()) {
                m_timer.start(10);
                return;
            }
            const OnlineCopy::Step result = m_copy->step(pages);
            m_left = m_copy->remaining();
            m_total = m_copy->pageCount();
            switch (result) {
            case OnlineCopy::Step::More: break;
            case OnlineCopy::Step::Busy: m_timer.start(busyRetryMs); return;
            case OnlineCopy::Step::Behind: m_timer.start(behindRetryMs); return;
            case OnlineCopy::Step::Done: startCheck(); return;
            case OnlineCopy::Step::SourceClosed:
                // The file was closed or replaced under the copy: nothing to tell, the next
                // start makes the day's copy.
                m_copy.reset();
                finish(QString());
                return;
            }
        } while (g_stepLimit == 0 && slice.elapsed() < sliceMs);
    } catch (const DataError &e) {
        m_copy.reset();
        QFile::remove(m_staged);
        const bool damaged = e.kind() == DataError::Kind::Corrupt || e.kind() == DataError::Kind::NotADatabase;
        finish(damaged ? AutoBackup::damagedMessage(m_livePath, e.text())
                       : AutoBackup::copyFailedMessage(m_livePath, e.text()));
        return;
    }
    m_timer.start(0);
}

void DailyCopy::startCheck()
{
    // The copy is read where nothing else writes it: a sound copy shows that every page of
    // the live file read clean. Closing the copy, reading it, flushing it to disk and naming it
    // are the worker's, so none of that holds the window up.
    m_phase = Phase::Checking;
    m_worker = QThread::create([this] {
        Outcome out;
        try {
            m_copy->close();
            const PageCheck::Result r = PageCheck::run(m_staged, m_stop);
            out.completed = r.finished && !m_stop;
            out.problem = r.problem;
            if (out.completed && out.problem.isEmpty()) {
                FileCopy naming;
                if (!naming.adopt(m_staged, m_target) || !naming.commit())
                    out.error = naming.errorString();
            }
        } catch (const DataError &e) {
            out.completed = !m_stop;
            out.error = e.text();
        }
        QMetaObject::invokeMethod(this, [this, out] { checkDone(out); }, Qt::QueuedConnection);
    });
    m_worker->start();
}

void DailyCopy::checkDone(const Outcome &out)
{
    stopWorker();
    m_copy.reset();
    if (!out.completed)
        return;
    QString message;
    if (!out.problem.isEmpty())
        message = AutoBackup::damagedMessage(m_livePath, out.problem);
    else if (!out.error.isEmpty())
        message = AutoBackup::copyFailedMessage(m_livePath, out.error);
    else
        AutoBackup::thinOut(QFileInfo(m_target).absolutePath());
    QFile::remove(m_staged); // a copy that did not get its name
    finish(message);
}

void DailyCopy::finish(const QString &message)
{
    m_phase = Phase::Over;
    emit finished(message);
}
