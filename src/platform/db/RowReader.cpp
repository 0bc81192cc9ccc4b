#include "platform/db/RowReader.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

#include <sqlite3.h>

RowReader::RowReader(Connection &cn, const QString &sql, const QStringList &params)
    : m_st(std::make_unique<Statement>(cn.requireHandle(QStringLiteral("读取数据")), sql))
{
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
    return sqlite3_column_count(m_st->get());
}

QString RowReader::text(int column) const
{
    sqlite3_stmt *st = m_st->get();
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, column)) : QString();
}

bool RowReader::isNull(int column) const
{
    return sqlite3_column_type(m_st->get(), column) == SQLITE_NULL;
}
