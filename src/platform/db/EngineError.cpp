/*
 * Turns SQLite result codes into DataError values. last() takes the code and text from the handle,
 * sorts the code through kindOf() and shows the error to the owning connection before returning
 * it. actionOf() derives the action name from a statement's first word.
 */
#include "platform/db/EngineError.h"

#include "platform/db/Connection.h"
#include "platform/db/SqliteEngine.h"

#include <sqlite3.h>

namespace EngineError {

DataError::Kind kindOf(int code)
{
    using Kind = DataError::Kind;
    // Extended codes keep the primary code in the low byte: SQLITE_IOERR_READ, 266, masks to 10,
    // SQLITE_IOERR.
    switch (code & 0xff) {
    case SQLITE_BUSY: return Kind::Busy;
    case SQLITE_LOCKED: return Kind::Locked;
    case SQLITE_FULL: return Kind::Full;
    case SQLITE_READONLY: return Kind::ReadOnly;
    case SQLITE_IOERR: return Kind::IoError;
    case SQLITE_CORRUPT: return Kind::Corrupt;
    case SQLITE_NOTADB: return Kind::NotADatabase;
    case SQLITE_CONSTRAINT: return Kind::Constraint;
    default: return Kind::Engine;
    }
}

DataError last(sqlite3 *db, const QString &action, int code)
{
    // The handle's own code wins; `code` counts only when `db` is null.
    const int ext = db ? sqlite3_extended_errcode(db) : code;
    const QString words = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    DataError e(kindOf(ext), action, words, ext);
    if (Connection *cn = SqliteEngine::owning(db))
        cn->noticeFailure(e);
    return e;
}

QString actionOf(const QByteArray &sql)
{
    // Cutting at a space and then at a line break leaves SELECT from "select\n  a from t".
    const QByteArray verb = sql.trimmed().split(' ').value(0).split('\n').value(0).toUpper();
    if (verb == "INSERT")
        return QStringLiteral("添加记录");
    if (verb == "UPDATE")
        return QStringLiteral("保存记录");
    if (verb == "DELETE")
        return QStringLiteral("删除记录");
    if (verb == "BEGIN")
        return QStringLiteral("开始事务");
    if (verb == "COMMIT" || verb == "END")
        return QStringLiteral("保存更改");
    if (verb == "ROLLBACK")
        return QStringLiteral("撤销更改");
    if (verb == "SELECT" || verb == "WITH" || verb == "PRAGMA")
        return QStringLiteral("读取数据");
    return QStringLiteral("执行数据库操作");
}

} // namespace EngineError
