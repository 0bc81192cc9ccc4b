#pragma once

#include "common/TestEnv.h"
#include "data/Datamodule.h"

#include <functional>
#include <memory>

// A temporary installation with a seeded database and the data module opened on it.
struct DataFixture
{
    explicit DataFixture(const std::function<void(SqlFile &)> &seed = {})
    {
        if (seed) {
            SqlFile f(env.dbPath());
            seed(f);
        }
        dm = std::make_unique<TDataMod>();
        dm->DataModuleCreate();
    }
    SqlFile file() const { return SqlFile(env.dbPath()); }

    TestEnv env;
    std::unique_ptr<TDataMod> dm;
};
