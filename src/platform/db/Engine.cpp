/*
 * Writes a name in double quotes, doubling those inside it (a"b becomes "a""b"), and makes the
 * PostgreSQL engine for a server connection, else the SQLite one.
 */
#include "platform/db/Engine.h"

#include "platform/db/Connection.h"
#include "platform/db/PgEngine.h"
#include "platform/db/SqliteEngine.h"

QString Engine::quoted(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

std::unique_ptr<Engine> Engine::make(Connection &cn)
{
    if (cn.OnServer())
        return std::make_unique<PgEngine>(cn);
    return std::make_unique<SqliteEngine>(cn);
}
