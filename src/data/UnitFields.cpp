/*
 * Builds each column list once, at its first call, and returns a reference to that same constant
 * list from then on.
 */
#include "data/UnitFields.h"

namespace UnitFields {

const QStringList &stored()
{
    static const QStringList columns = [] {
        QStringList c{QStringLiteral("单位名称"), QStringLiteral("单位性质"), QStringLiteral("地址"), QStringLiteral("省市"),
                      QStringLiteral("邮编"),     QStringLiteral("联系人"),   QStringLiteral("职务"), QStringLiteral("手机"),
                      QStringLiteral("联系人1"),  QStringLiteral("职务1"),    QStringLiteral("手机1"), QStringLiteral("联系人2"),
                      QStringLiteral("职务2"),    QStringLiteral("手机2"),    QStringLiteral("电话"), QStringLiteral("传真"),
                      QStringLiteral("开户行"),   QStringLiteral("账号"),     QStringLiteral("税务登记号"), QStringLiteral("类型")};
        // Appends 备用1 to 备用7 after the 20 named columns, which makes 27 with the spare ones at
        // positions 20 to 26.
        for (int i = 1; i <= 7; ++i)
            c << QStringLiteral("备用%1").arg(i);
        return c;
    }();
    return columns;
}

const QStringList &listed()
{
    // All nine names also occur in stored(), but the order differs: 税务登记号 stands before 开户行 here
    // and after 账号 there, so positions in one list cannot be used in the other.
    static const QStringList columns{QStringLiteral("单位名称"), QStringLiteral("地址"),   QStringLiteral("联系人"),
                                     QStringLiteral("手机"),     QStringLiteral("电话"),   QStringLiteral("传真"),
                                     QStringLiteral("税务登记号"), QStringLiteral("开户行"), QStringLiteral("账号")};
    return columns;
}

} // namespace UnitFields
