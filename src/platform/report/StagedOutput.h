#pragma once

#include <QString>

// A file that is written under a name of its own beside its target and takes the target's
// name only once it is whole: work that stops, fails or is killed half-way leaves nothing
// under the target's name (an earlier file there stays as it was). The staged name starts
// with a dot and ends in ".part", so that a leftover of a kill says what it is.
class StagedOutput
{
public:
    explicit StagedOutput(const QString &target) : m_target(target) {}
    ~StagedOutput(); // removes the staged file unless it was committed
    StagedOutput(const StagedOutput &) = delete;
    StagedOutput &operator=(const StagedOutput &) = delete;

    // Makes the staged file, empty, for the writer to open by path().
    bool create();
    QString path() const { return m_staged; }
    // Flushes the staged file to disk and renames it over the target.
    bool commit();
    // What went wrong, naming the target.
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &reason);

    QString m_target;
    QString m_staged;
    QString m_error;
};
