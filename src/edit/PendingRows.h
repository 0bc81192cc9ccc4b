#pragma once

#include <initializer_list>

class Dataset;

// Ending an editing session without keeping it: a row still being entered or edited is
// dropped, so that closing the datasets (or a detail following its closing master) cannot
// write it after all.
namespace PendingRows {

// Writes the pending rows in order. A row the database refuses is shown through the
// application-wide error display and stops the writing; the result is then false.
bool write(std::initializer_list<Dataset *> datasets);

void discard(std::initializer_list<Dataset *> datasets);
// The same, then closes them; never throws (for the way out of a failed session).
void discardAndClose(std::initializer_list<Dataset *> datasets) noexcept;

} // namespace PendingRows
