#pragma once

#include "platform/db/DataError.h"

#include <QByteArray>
#include <QString>

struct sqlite3;

// SQLite's side of DataError: the engine's failures sorted into kinds by their codes.
namespace EngineError {

DataError::Kind kindOf(int code);

// The engine's last failure on `db` (or `code`, when there is no handle to ask) as a DataError
// naming `action`. The connection that owns `db` sees it before it is thrown, so an error that
// ended its transaction says so.
DataError last(sqlite3 *db, const QString &action, int code = 0);

// What a statement does, as a failure names it ("读取数据", "保存记录").
QString actionOf(const QByteArray &sql);

} // namespace EngineError
