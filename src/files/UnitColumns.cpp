/*
 * Turns a column header from a spreadsheet into a column of 单位信息, and lists the columns to export.
 * Both sides of a lookup go through normalised: headerTable uses it on its keys when it is filled,
 * forHeader on the header asked for. The column names themselves come from UnitFields.
 */
#include "files/UnitColumns.h"

#include "data/UnitFields.h"

#include <QHash>

namespace {

// Headers are compared without blanks and without regard to the case of Latin letters.
QString normalised(const QString &header)
{
    QString out;
    for (const QChar c : header) {
        // U+FEFF, the byte order mark, is not a space to isSpace, yet it can cling to the first
        // header of a text file.
        if (!c.isSpace() && c != QChar(0xFEFF))
            out += c;
    }
    return out.toLower();
}

const QHash<QString, QString> &headerTable()
{
    // Filled on the first call and shared by later ones.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const QString &c : UnitFields::stored())
            t.insert(normalised(c), c);
        const struct
        {
            const char *column;
            const char *others;
        } common[] = {
            {"单位名称", "公司名称|客户名称|单位|公司|客户|名称|企业名称|公司名|客户名|单位名"},
            {"单位性质", "性质|企业性质|公司性质|客户性质"},
            {"地址", "公司地址|单位地址|详细地址|通讯地址|联系地址|通信地址"},
            {"省市", "省份|省|省/市|省区|所在省份|所在地区|地区|省/直辖市"},
            {"邮编", "邮政编码|邮码"},
            {"联系人", "联系人姓名|姓名|负责人"},
            {"职务", "职位|联系人职务"},
            {"手机", "手机号|手机号码|移动电话|联系人手机"},
            {"电话", "联系电话|电话号码|固定电话|座机|办公电话|公司电话"},
            {"传真", "传真号|传真号码"},
            {"开户行", "开户银行|银行|开户行名称"},
            {"账号", "银行账号|银行帐号|帐号|账户|银行账户|开户账号"},
            {"税务登记号", "税号|纳税人识别号|统一社会信用代码|税务登记证号|信用代码"},
            {"类型", "客户类型|单位类型|类别|客户类别"},
        };
        // insert replaces an equal key, so a name in this list wins over one entered before it. "省
        // / 市" is looked up as "省/市" and gives 省市.
        for (const auto &entry : common) {
            const QString column = QString::fromUtf8(entry.column);
            for (const QString &other : QString::fromUtf8(entry.others).split(QLatin1Char('|')))
                t.insert(normalised(other), column);
        }
        return t;
    }();
    return table;
}

} // namespace

namespace UnitColumns {

QStringList exported()
{
    QStringList out = UnitFields::listed();
    for (const QString &c : UnitFields::stored()) {
        if (!c.startsWith(QStringLiteral("备用")) && !out.contains(c))
            out.append(c);
    }
    return out;
}

QString forHeader(const QString &header)
{
    return headerTable().value(normalised(header));
}

} // namespace UnitColumns
