#pragma once

// Two copies of the program on one server database: a colleague's own connection, and what the
// server says about the program's sessions.

#include "common/TestEnv.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"

#include <QStringList>

// A colleague's copy: its own connection to the same database; what it runs is saved at once
// unless it begins a transaction.
struct Colleague
{
    explicit Colleague(const QString &server)
    {
        cn.SetServer(server);
        cn.Open();
        cmd.SetConnection(&cn);
    }
    int run(const QString &sql, const QStringList &params = {})
    {
        cmd.SetCommandText(sql);
        cmd.ClearParameters();
        for (const QString &p : params)
            cmd.AddParameter(p);
        return cmd.Execute();
    }
    Connection cn;
    Command cmd;
};

// Sessions of the program (its application name) that sit in an open transaction.
inline int openTransactions(SqlFile &db)
{
    return db.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                   "AND application_name = 'orvane' AND state LIKE 'idle in transaction%'"))
        .toInt();
}

// The server ends the program's sessions, as a restart or a cut network does; how many (each
// gone, its connection closed, before this returns).
inline int endProgramSessions(SqlFile &db)
{
    return db.value(QStringLiteral("SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE "
                                   "datname = current_database() AND application_name = 'orvane'"))
        .toInt();
}
