/*
 * Lists the user's active jobs and cancels the match with the highest id; a now() taken before
 * printing serves as `since`.
 */
#include "platform/report/CupsJob.h"

#include <cups/cups.h>

#include <ctime>

qint64 CupsJob::now()
{
    return qint64(std::time(nullptr));
}

bool CupsJob::cancelNewest(const QString &printer, const QString &title, qint64 since)
{
    const QByteArray name = printer.toUtf8();
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.constData(), 1, CUPS_WHICHJOBS_ACTIVE);
    int newest = -1;
    for (int i = 0; i < n; ++i) {
        // An empty title matches every job.
        const bool named = title.isEmpty() || QString::fromUtf8(jobs[i].title) == title;
        if (named && qint64(jobs[i].creation_time) >= since && (newest < 0 || jobs[i].id > jobs[newest].id))
            newest = i;
    }
    // The id is copied before the list is freed; 0 means no match, and must not reach
    // cupsCancelJob2, which takes 0 as the current job.
    const int id = newest >= 0 ? jobs[newest].id : 0;
    cupsFreeJobs(n, jobs);
    return id > 0 && cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), id, 0) == IPP_STATUS_OK;
}
