#pragma once

#include <QList>

class Dataset;

// Ending an editing session without keeping it: a row still being entered or edited is
// dropped, so that closing the datasets (or a detail following its closing master) cannot
// write it after all.
namespace PendingRows {

// Writes the pending rows in order. A row the database refuses is shown through the
// application-wide error display and stops the writing; the result is then false. A failure
// that ended the transaction is not shown here: the session tells it when it ends.
bool write(const QList<Dataset *> &datasets);

void discard(const QList<Dataset *> &datasets);
// The same, then closes them; never throws (for the way out of a failed session).
void discardAndClose(const QList<Dataset *> &datasets) noexcept;

} // namespace PendingRows
