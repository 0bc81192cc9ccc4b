#pragma once

class DataError;

// Shows a data-layer error in the application-wide error display; except one with which the
// engine ended a transaction: the command that owns the transaction tells that once, when
// it has ended it, and the dialogs it runs in are closing.
void showDataError(const DataError &error);
