/*
 * Runs one query and hands out its rows one by one: the constructor prepares and binds, and the
 * other calls forward to the owned Statement.
 */
#include "platform/db/RowReader.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

RowReader::RowReader(Connection &cn, const QString &sql, const QStringList &params)
    : m_st(std::make_unique<Statement>(cn, sql))
{
    // Parameter numbers start at 1: params.at(0) goes to index 1.
    for (int i = 0; i < params.size(); ++i)
        m_st->bindText(i + 1, params.at(i));
}

RowReader::~RowReader() = default;

bool RowReader::next()
{
    return m_st->step();
}

int RowReader::columnCount() const
{
    return m_st->columnCount();
}

QString RowReader::text(int column) const
{
    return m_st->columnString(column);
}

bool RowReader::isNull(int column) const
{
    return m_st->columnIsNull(column);
}
