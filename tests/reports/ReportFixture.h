#pragma once

#include "common/TestEnv.h"
#include "data/Datamodule.h"
#include "reports/Frm_report.h"
#include "reports/QRkhlist.h"
#include "reports/QRkhnews.h"
#include "reports/QRkhnews1.h"
#include "reports/PrintCommands.h"

#include <memory>

// A fresh installation with the long-lived printing objects, in start-up order: the data
// module (database open, Tab1 active), the preview window, the three reports.
struct ReportFixture
{
    TestEnv env;
    std::unique_ptr<TDataMod> dm;
    std::unique_ptr<TfrmReport> frm;
    std::unique_ptr<TQRkhlist> list;
    std::unique_ptr<TQRkhnews1> visits;
    std::unique_ptr<TQRkhnews> sales;

    void start()
    {
        dm = std::make_unique<TDataMod>();
        dm->DataModuleCreate();
        frm = std::make_unique<TfrmReport>();
        list = std::make_unique<TQRkhlist>();
        visits = std::make_unique<TQRkhnews1>();
        sales = std::make_unique<TQRkhnews>();
    }

    ~ReportFixture()
    {
        sales.reset();
        visits.reset();
        list.reset();
        frm.reset();
        dm.reset();
    }

    // The print commands of the main menu: 0 单位一览表, 1 销售记录, 2 拜访记录.
    static void runCommand(int command)
    {
        if (command == 0)
            PrintCommands::printUnitList();
        else if (command == 1)
            PrintCommands::printSalesSheets();
        else
            PrintCommands::printVisitSheets();
    }

    // Units 单位01, 单位02, ... with their other columns filled in; returns their IDs.
    QList<qint64> addUnits(int n, const QString &prefix = QStringLiteral("单位"))
    {
        SqlFile db(env.dbPath());
        QList<qint64> ids;
        for (int i = 1; i <= n; ++i) {
            const QString k = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            ids.append(db.addUnit({{QStringLiteral("单位名称"), prefix + k},
                                   {QStringLiteral("地址"), QStringLiteral("地址") + k},
                                   {QStringLiteral("邮编"), QStringLiteral("1000") + k},
                                   {QStringLiteral("联系人"), QStringLiteral("联系") + k},
                                   {QStringLiteral("手机"), QStringLiteral("139") + k},
                                   {QStringLiteral("电话"), QStringLiteral("010-") + k},
                                   {QStringLiteral("传真"), QStringLiteral("020-") + k}}));
        }
        return ids;
    }
};
