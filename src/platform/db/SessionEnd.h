#pragma once

#include "platform/db/DataError.h"

#include <QString>

struct pg_conn;

// A team session that ends around a statement: before it was sent, nothing of it can have
// been done; after a COMMIT (or a write that commits by itself) was sent, it may have been.
namespace SessionEnd {

// Reads, without waiting, what the server sent while the connection was idle: a session it
// ended (a shutdown, a crash, a terminated backend) then reads as broken before anything more
// is sent. True when it is.
bool noticed(pg_conn *conn);

// The answer to a COMMIT (or a write that commits by itself) was lost with the connection:
// the server may have committed it before it went, and a standby taking over may hold it.
DataError duringCommit(const QString &action, const QString &where, const QString &engineText);

} // namespace SessionEnd
