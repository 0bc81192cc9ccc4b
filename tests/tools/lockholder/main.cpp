// A copy of the program that crashes while it holds a unit's row: it opens the team's
// database, starts the detail dialog's kind of transaction, changes the unit, says "locked"
// and waits to be killed.
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"

#include <QString>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CONNINFO UNIT-ID\n", argv[0]);
        return 2;
    }
    try {
        Connection cn;
        cn.SetServer(QString::fromUtf8(argv[1]));
        cn.Open();
        cn.BeginTrans();
        Command cmd;
        cmd.SetConnection(&cn);
        cmd.SetCommandText(QStringLiteral("UPDATE 单位信息 SET 传真 = '未提交' WHERE ID = ?"));
        cmd.AddParameter(QString::fromUtf8(argv[2]));
        if (cmd.Execute() != 1)
            return 3;
        std::printf("locked\n");
        std::fflush(stdout);
        for (;;)
            pause();
    } catch (const DataError &e) {
        std::fprintf(stderr, "%s\n", e.text().toUtf8().constData());
        return 1;
    }
}
