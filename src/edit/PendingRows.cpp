#include "edit/PendingRows.h"

#include "platform/db/DataSource.h" // Dataset.h needs it complete
#include "platform/db/Dataset.h"
#include "platform/db/DataError.h"
#include "platform/shell/Shell.h"

namespace PendingRows {

bool write(std::initializer_list<Dataset *> datasets)
{
    try {
        for (Dataset *ds : datasets)
            ds->UpdateBatch();
    } catch (const DataError &e) {
        showApplicationError(e.text());
        return false;
    }
    return true;
}

void discard(std::initializer_list<Dataset *> datasets)
{
    for (Dataset *ds : datasets)
        ds->Cancel();
}

void discardAndClose(std::initializer_list<Dataset *> datasets) noexcept
{
    for (Dataset *ds : datasets) {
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
