#pragma once

#include <QString>

#include <atomic>

// Whether every page of a database file is sound (the engine's quick check), read on a
// connection of its own: made for a worker thread, on a file no other connection writes.
namespace PageCheck {

struct Result
{
    bool finished = false; // false: stopped before the end
    QString problem;       // empty when every page is sound; else what the engine found
};

// `stop`, set from another thread, ends the check soon.
Result run(const QString &path, const std::atomic<bool> &stop);

} // namespace PageCheck
