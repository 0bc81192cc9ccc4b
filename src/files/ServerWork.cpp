/*
 * Turns the progress calls of server work into a bar the user can stop by way of an exception, and
 * brings the program's datasets up to date afterwards.
 */
#include "files/ServerWork.h"

#include "data/Datamodule.h"
#include "platform/shell/LongWork.h"
#include "platform/shell/Shell.h"

#include <QScopeGuard>

namespace ServerWork {

ServerDatabase::Progress progressOf(LongWork &work, const QString &stem)
{
    return [&work, stem](const QString &table, qint64 done, qint64 total) {
        // The bar counts in int, so a larger row count is clamped to INT_MAX instead of wrapping.
        work.setTotal(int(qMin<qint64>(total, INT_MAX)));
        const bool goOn = work.step(int(qMin<qint64>(done, INT_MAX)), [&] {
            if (total == 0) // a step without rows to count
                return QStringLiteral("%1：%2……").arg(stem, table);
            return QStringLiteral("%1：%2 %3 / %4 行……").arg(stem, table).arg(done).arg(total);
        });
        if (!goOn)
            throw Cancelled{};
    };
}

void readAgain(const QString &failure)
{
    // Runs on every way out, the early return and an exception from Open or Refresh included.
    const auto report = qScopeGuard([&failure] {
        if (!failure.isEmpty())
            showApplicationError(failure);
    });
    if (!DataMod)
        return;
    if (!DataMod->ADOCn->Connected())
        DataMod->ADOCn->Open();
    if (DataMod->Tab1->Active())
        DataMod->Tab1->Refresh();
    else
        DataMod->Tab1->Open();
}

} // namespace ServerWork
