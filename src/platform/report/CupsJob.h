#pragma once

#include <QString>

// Qt's CUPS print engine (6.4) cannot abort a job: QPrinter::abort() returns false and
// QPainter::end() then hands every page painted so far to the queue. A print stopped part-way
// takes its job back from the queue at once instead.
namespace CupsJob {

// Seconds since the epoch, as the queue dates its jobs.
qint64 now();
// Cancels this user's newest job on `printer` named `title` that was queued at `since` or
// later; false where there is none or the queue refused.
bool cancelNewest(const QString &printer, const QString &title, qint64 since);

} // namespace CupsJob
