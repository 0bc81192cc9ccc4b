/*
 * Runs the stored text with its parameters bound in order; both stay set afterwards, so another
 * call repeats them.
 */
#include "platform/db/Command.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Statement.h"

int Command::Execute()
{
    if (!m_cn)
        throw DataError(QStringLiteral("命令没有连接。"));
    Statement st(*m_cn, m_sql);
    // Statement parameters count from 1, the lists from 0.
    for (int i = 0; i < m_params.size(); ++i) {
        if (m_nulls.at(i))
            st.bindNull(i + 1);
        else
            st.bindText(i + 1, m_params.at(i));
    }
    st.run();
    return st.changes();
}
