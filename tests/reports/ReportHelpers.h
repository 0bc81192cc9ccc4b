#pragma once

// Shared by the report tests besides TestProgram (started with startReports()).

#include "common/TestProgram.h"
#include "data/Datamodule.h"
#include "reports/Frm_report.h"
#include "reports/PrintCommands.h"
#include "reports/QRkhlist.h"
#include "reports/QRkhnews.h"
#include "reports/QRkhnews1.h"

#include <QProcess>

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

// A value pdfinfo tells of a PDF file ("Pages", "Title"), empty when it cannot read the file.
inline QString pdfInfo(const QString &path, const QString &key)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    if (!info.waitForFinished(60000))
        return QString();
    for (const QString &line : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char(':')))
            return line.mid(key.size() + 1).trimmed();
    }
    return QString();
}

} // namespace ReportHelpers
