#include "files/ServerDatabase.h"

#include "platform/db/DataError.h"
#include "platform/db/PgConnection.h"

#include <QFile>

namespace ServerDatabase {

void upgrade(const QString &conninfo)
{
    QFile f(QStringLiteral(":/schema/server_quickfind.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("程序内缺少数据库结构 server_quickfind.sql。"));
    PgConnection pg;
    pg.open(conninfo);
    pg.exec(QStringLiteral("BEGIN"));
    pg.execScript(QString::fromUtf8(f.readAll()));
    pg.exec(QStringLiteral("COMMIT"));
}

} // namespace ServerDatabase
