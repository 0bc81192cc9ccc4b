/*
 * Shows a data error's text and calls toldToUser(), unless transactionEnded() holds.
 */
#include "platform/widgets/DataErrorDisplay.h"

#include "platform/db/DataError.h"
#include "platform/shell/Shell.h"

void showDataError(const DataError &error)
{
    if (error.transactionEnded())
        return;
    showApplicationError(error.text());
    error.toldToUser();
}
