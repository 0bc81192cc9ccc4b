#include "files/ServerDatabase.h"

#include "platform/db/BulkSession.h"
#include "platform/db/DataError.h"

#include <QFile>

namespace {

void runSchema(BulkSession &pg, const QString &name)
{
    QFile f(QStringLiteral(":/schema/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("程序内缺少数据库结构 %1。").arg(name));
    pg.runScript(QString::fromUtf8(f.readAll()));
}

void addQuickFind(const QString &conninfo, bool grantToGroup)
{
    BulkSession pg(conninfo);
    pg.begin();
    runSchema(pg, QStringLiteral("server_quickfind.sql"));
    if (grantToGroup)
        runSchema(pg, QStringLiteral("server_quickfind_group.sql"));
    pg.commit();
}

} // namespace

namespace ServerDatabase {

void upgrade(const QString &conninfo)
{
    addQuickFind(conninfo, true);
}

void addQuickFindIndex(const QString &conninfo)
{
    // Roles are the cluster's, not the database's: a new database leaves its grants to
    // docs/team-roles.sql, run after init, rather than granting to a group some other
    // database made.
    addQuickFind(conninfo, false);
}

} // namespace ServerDatabase
