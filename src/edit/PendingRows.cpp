/*
 * Writes or cancels the pending rows of a list of datasets, taken in list order. write stops at
 * the first dataset that fails, and the ones already written are not taken back here.
 */
#include "edit/PendingRows.h"

#include "platform/db/DataSource.h" // Dataset.h needs it complete
#include "platform/db/Dataset.h"
#include "platform/db/DataError.h"
#include "platform/widgets/DataErrorDisplay.h"

namespace PendingRows {

bool write(const QList<Dataset *> &datasets)
{
    try {
        for (Dataset *ds : datasets)
            ds->UpdateBatch();
    } catch (const DataError &e) {
        showDataError(e);
        return false;
    }
    return true;
}

void discard(const QList<Dataset *> &datasets)
{
    for (Dataset *ds : datasets)
        ds->Cancel();
}

void discardAndClose(const QList<Dataset *> &datasets) noexcept
{
    for (Dataset *ds : datasets) {
        // One try per dataset, so that a failing Cancel does not keep the others from being
        // cancelled and closed.
        try {
            ds->Cancel();
        } catch (...) {
        }
    }
    for (Dataset *ds : datasets) {
        try {
            ds->Close();
        } catch (...) {
        }
    }
}

} // namespace PendingRows
