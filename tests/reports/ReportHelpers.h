#pragma once

// Shared by the report tests besides TestProgram (started with startReports()).

#include "common/TestProgram.h"
#include "data/Datamodule.h"
#include "reports/Frm_report.h"
#include "reports/PrintCommands.h"
#include "reports/QRkhlist.h"
#include "reports/QRkhnews.h"
#include "reports/QRkhnews1.h"

namespace ReportHelpers {

// The print commands of the main menu: 0 单位一览表, 1 销售记录, 2 拜访记录.
inline void runCommand(int command)
{
    if (command == 0)
        PrintCommands::printUnitList();
    else if (command == 1)
        PrintCommands::printSalesSheets();
    else
        PrintCommands::printVisitSheets();
}

// Units 单位01, 单位02, ... with their other columns filled in; returns their IDs.
inline QList<qint64> addUnits(TestProgram &p, int n, const QString &prefix = QStringLiteral("单位"))
{
    QList<qint64> ids;
    for (int i = 1; i <= n; ++i) {
        const QString k = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        ids.append(p.db().addUnit({{QStringLiteral("单位名称"), prefix + k},
                                   {QStringLiteral("地址"), QStringLiteral("地址") + k},
                                   {QStringLiteral("邮编"), QStringLiteral("1000") + k},
                                   {QStringLiteral("联系人"), QStringLiteral("联系") + k},
                                   {QStringLiteral("手机"), QStringLiteral("139") + k},
                                   {QStringLiteral("电话"), QStringLiteral("010-") + k},
                                   {QStringLiteral("传真"), QStringLiteral("020-") + k}}));
    }
    return ids;
}

} // namespace ReportHelpers
