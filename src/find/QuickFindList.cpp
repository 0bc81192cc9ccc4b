#include "find/QuickFindList.h"

#include "data/Datamodule.h"
#include "platform/db/DataError.h"
#include "platform/db/Dataset.h"
#include "platform/db/Filter.h"
#include "platform/shell/Shell.h"

#include <QGuiApplication>
#include <QScopeGuard>

namespace QuickFindList {

bool showInList(const std::vector<qint64> &keys, const QString &typed, const std::function<void()> &listView)
{
    listView();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    try {
        // The text names no column of 单位信息: it stands for this key set alone.
        DataMod->Tab1->RequeryKeys(QStringLiteral("快速查找 = ") + Filter::quote(typed), keys, true);
    } catch (const DataError &e) {
        showApplicationError(e.text());
        return false;
    }
    return true;
}

} // namespace QuickFindList
