#include "platform/db/Statement.h"

#include "platform/db/DataError.h"

#include <sqlite3.h>

Statement::Statement(sqlite3 *db, const QString &sql) : Statement(db, sql.toUtf8()) {}

Statement::Statement(sqlite3 *db, const QByteArray &utf8Sql) : m_db(db)
{
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, utf8Sql.constData(), int(utf8Sql.size()), &m_st, &tail) != SQLITE_OK)
        fail();
    if (!m_st)
        throw DataError(QStringLiteral("语句为空。"));
    // Only one statement at a time: text after the first statement is refused rather than
    // silently ignored.
    while (tail && *tail && (*tail == ' ' || *tail == '\n' || *tail == '\r' || *tail == '\t' || *tail == ';'))
        ++tail;
    if (tail && *tail) {
        sqlite3_finalize(m_st);
        m_st = nullptr;
        throw DataError(QStringLiteral("一次只能执行一条语句。"));
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_st);
}

void Statement::fail() const
{
    throw DataError(QString::fromUtf8(sqlite3_errmsg(m_db)));
}

void Statement::bindText(int index, const QString &text)
{
    const QByteArray u = text.toUtf8();
    if (sqlite3_bind_text(m_st, index, u.constData(), int(u.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail();
}

void Statement::bindInt64(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_st, index, value) != SQLITE_OK)
        fail();
}

void Statement::bindNull(int index)
{
    if (sqlite3_bind_null(m_st, index) != SQLITE_OK)
        fail();
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_st);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail();
}

void Statement::run()
{
    while (step()) {
    }
}

int Statement::changes() const
{
    return sqlite3_changes(m_db);
}
