#pragma once

#include "common/ScriptedShell.h"
#include "common/TestEnv.h"
#include "data/Datamodule.h"
#include "platform/shell/Shell.h"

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
