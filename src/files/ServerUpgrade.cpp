#include "files/ServerDatabase.h"

#include "platform/db/BulkSession.h"
#include "platform/db/DataError.h"

#include <QFile>

namespace ServerDatabase {

void upgrade(const QString &conninfo)
{
    QFile f(QStringLiteral(":/schema/server_quickfind.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("程序内缺少数据库结构 server_quickfind.sql。"));
    BulkSession pg(conninfo);
    pg.begin();
    pg.runScript(QString::fromUtf8(f.readAll()));
    pg.commit();
}

} // namespace ServerDatabase
