#pragma once

#include "common/DialogDriver.h"
#include "common/ScriptedShell.h"
#include "common/TestEnv.h"
#include "common/Typing.h"
#include "data/Datamodule.h"
#include "edit/Frm_visit.h"
#include "platform/widgets/DBEdit.h"
#include "platform/shell/Shell.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <memory>

// A temporary installation with a seeded database, the data module opened on it and a
// scripted person answering message boxes.
struct FindFixture
{
    explicit FindFixture(const std::function<void(SqlFile &)> &seed = {})
    {
        Shell::setApplicationTitle(QStringLiteral("Orvane客户管理系统"));
        if (seed) {
            SqlFile f(env.dbPath());
            seed(f);
        }
        dm = std::make_unique<TDataMod>();
        dm->DataModuleCreate();
    }

    TestEnv env;
    ScriptedShell shell;
    std::unique_ptr<TDataMod> dm;
};

// A driver for the unit detail dialog (see common/DialogDriver.h); whatever `act` leaves
// open is closed with its close button.
[[nodiscard]] inline DialogDriver whenDetailDialog(std::function<void(TfrmVisit *)> act)
{
    DialogDriver driver("TfrmVisit", [act](QWidget *w) { act(static_cast<TfrmVisit *>(w)); });
    driver.setCloseIfOpen([](QWidget *w) { QTest::mouseClick(static_cast<TfrmVisit *>(w)->Button6, Qt::LeftButton); });
    return driver;
}
