/*
 * Clears the mark on every unit, sets it on the given keys batch by batch, and only then switches
 * and filters the list. All marking is one transaction, committed after the last batch, so each
 * early return comes before the commit.
 */
#include "find/QuickMarks.h"

#include "data/Datamodule.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Dataset.h"
#include "platform/db/Statement.h"
#include "platform/shell/LongWork.h"
#include "platform/shell/Shell.h"

namespace QuickMarks {

bool showInList(const std::vector<qint64> &keys, const std::function<void()> &listView)
{
    // Keys go in batches of bound parameters: never a statement built from the values.
    constexpr int batch = 500;
    // 1200 keys make 3 batches of 500, 500 and 200, and 4 steps with the clearing. No keys make
    // none: the marks are just cleared.
    const int batches = int((keys.size() + batch - 1) / batch);
    LongWork work(QStringLiteral("正在把查找结果显示到列表……"), batches + 1, LongWork::Cancel::Allowed);
    Connection &cn = *DataMod->ADOCn;
    try {
        TransactionGuard tx(cn);
        // Marks of an earlier result would otherwise show among the new ones.
        Statement(cn, QStringLiteral("update 单位信息 set 类型='0'")).run();
        if (!work.step(1))
            return false;
        for (int b = 0; b < batches; ++b) {
            const size_t from = size_t(b) * batch;
            const size_t to = std::min(keys.size(), from + batch);
            QString sql = QStringLiteral("update 单位信息 set 类型='1' where ID in (");
            for (size_t i = from; i < to; ++i)
                sql += i == from ? QStringLiteral("?") : QStringLiteral(",?");
            sql += QStringLiteral(")");
            Statement st(cn, sql);
            for (size_t i = from; i < to; ++i)
                st.bindInt64(int(i - from) + 1, keys[i]);
            st.run();
            if (!work.step(b + 2))
                return false;
        }
        tx.commit();
    } catch (const DataError &e) {
        showApplicationError(e.text());
        return false;
    }
    // After the commit, so the filter reads the finished marks.
    listView();
    DataMod->Tab1->Requery(QStringLiteral("类型='1'"), true, true);
    return true;
}

} // namespace QuickMarks
