#include "platform/db/Engine.h"

#include "platform/db/Connection.h"
#include "platform/db/PgEngine.h"
#include "platform/db/SqliteEngine.h"

std::unique_ptr<Engine> Engine::make(Connection &cn)
{
    if (cn.OnServer())
        return std::make_unique<PgEngine>(cn);
    return std::make_unique<SqliteEngine>(cn);
}
