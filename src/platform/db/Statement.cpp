/*
 * Passes each call on to the EngineStatement that the connection's engine prepared, so callers
 * need not know which engine runs the SQL. Parameters are bound before the first step, and columns
 * are read after a step that found a row.
 */
#include "platform/db/Statement.h"

#include "platform/db/Connection.h"
#include "platform/db/Engine.h"
#include "platform/db/EngineError.h"
#include "platform/db/StoredText.h"

Statement::Statement(Connection &cn, const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    cn.requireConnected(EngineError::actionOf(utf8));
    m_st = cn.engine()->prepare(utf8);
}

// Defaulted here because the header only declares EngineStatement, and unique_ptr needs the
// complete type to delete it.
Statement::~Statement() = default;

void Statement::bindText(int index, const QString &text)
{
    m_st->bindText(index, text.toUtf8());
}

void Statement::bindText(int index, const QByteArray &bytes)
{
    m_st->bindText(index, bytes);
}

void Statement::bindInt64(int index, qint64 value)
{
    m_st->bindInt64(index, value);
}

void Statement::bindNull(int index)
{
    m_st->bindNull(index);
}

bool Statement::step()
{
    return m_st->step();
}

void Statement::run()
{
    while (m_st->step()) {
    }
}

std::optional<qint64> Statement::insertedKey()
{
    // This takes the place of run(): on SQLite it steps the INSERT itself, so running it first
    // would insert twice.
    return m_st->insertedKey();
}

void Statement::reset()
{
    m_st->reset();
}

int Statement::changes() const
{
    return m_st->changes();
}

int Statement::columnCount() const
{
    return m_st->columnCount();
}

QString Statement::columnName(int column) const
{
    return m_st->columnName(column);
}

const char *Statement::columnText(int column, int *len) const
{
    return m_st->columnText(column, len);
}

QString Statement::columnString(int column) const
{
    int len = 0;
    const char *text = m_st->columnText(column, &len);
    // NULL arrives as nullptr with len -1, which must not reach QByteArrayView; it becomes a null
    // QString.
    return text ? storedText(QByteArrayView(text, len)) : QString();
}

qint64 Statement::columnInt64(int column) const
{
    return m_st->columnInt64(column);
}

bool Statement::columnIsNull(int column) const
{
    return m_st->columnIsNull(column);
}
