#include "find/QueryCommands.h"

#include "data/Datamodule.h"
#include "find/Frm_queryinput.h"
#include "platform/db/DataError.h"
#include "platform/db/Filter.h"
#include "platform/shell/LongWork.h"
#include "platform/shell/Shell.h"

#include <QApplication>
#include <QLineEdit>
#include <QLabel>

namespace {

// Asks for the pattern; false when the dialog was not closed with 确认.
bool askPattern(const QString &prompt, QString *text)
{
    TfrmQuery_Input dlg(QApplication::activeWindow());
    dlg.Label1->setText(prompt);
    if (dlg.exec() != TfrmQuery_Input::mrOk)
        return false;
    *text = dlg.txtData->text();
    return true;
}

void setUnitFilter(const QString &filter)
{
    Dataset *t = DataMod->Tab1;
    t->SetFiltered(false);
    t->SetFilter(filter);
    t->SetFiltered(true);
}

// SQLite's LIKE also takes '_' as a wildcard; the filter language takes only '%'. With '\'
// as the escape character, '_' and '\' stand for themselves and the two match alike.
QString sqlLikePattern(const QString &typed)
{
    QString p;
    p.reserve(typed.size() + 8);
    for (const QChar c : typed) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('_'))
            p += QLatin1Char('\\');
        p += c;
    }
    return p;
}

} // namespace

namespace QueryCommands {

void queryByName(const std::function<void()> &listView)
{
    QString text;
    if (!askPattern(QStringLiteral("请输入单位名称:"), &text))
        return;
    listView();
    setUnitFilter(QStringLiteral("单位名称 like ") + Filter::quote(text));
}

void queryByContact(const std::function<void()> &listView)
{
    QString text;
    if (!askPattern(QStringLiteral("请输入联系人姓名:"), &text))
        return;
    listView();
    const QString lit = Filter::quote(text);
    setUnitFilter(QStringLiteral("联系人 like ") + lit + QStringLiteral(" or 联系人1 like ") + lit
                  + QStringLiteral(" or 联系人2 like ") + lit);
}

void queryByProduct(const std::function<void()> &listView)
{
    QString text;
    if (!askPattern(QStringLiteral("请输入产品名称:"), &text))
        return;
    // 取消 before the commit undoes the marks; view and filter stay as they were.
    LongWork work(QStringLiteral("正在按产品查询：标记单位……"), 3, LongWork::Cancel::Allowed);
    try {
        TransactionGuard tx(*DataMod->ADOCn);
        Command *cmd = DataMod->adoCMD;
        cmd->ClearParameters();
        cmd->SetCommandText(QStringLiteral("update 单位信息 set 类型='0'"));
        cmd->Execute();
        if (!work.step(1, QStringLiteral("正在按产品查询：查找买过该产品的单位……")))
            return;
        // A missing product counts as an empty text, as it does in the list's filters.
        cmd->SetCommandText(QStringLiteral(
            "update 单位信息 set 类型='1' where ID in "
            "(select distinct 单位ID from 销售记录 where ifnull(产品,'') like ? escape '\\')"));
        cmd->AddParameter(sqlLikePattern(text));
        cmd->Execute();
        cmd->ClearParameters();
        if (!work.step(2, QStringLiteral("正在按产品查询：读取查询结果……")))
            return;
        tx.commit();
    } catch (const DataError &e) {
        // Rolled back by the guard: the old marks stand, the list is left as it is.
        DataMod->adoCMD->ClearParameters();
        showApplicationError(e.text());
        return;
    }
    listView();
    // Tab1 holds the rows as they were before the marks: read them anew, then filter.
    Dataset *t = DataMod->Tab1;
    t->SetFiltered(false);
    t->Refresh();
    setUnitFilter(QStringLiteral("类型='1'"));
}

void showAll(const std::function<void()> &listView)
{
    listView();
    DataMod->Tab1->SetFiltered(false);
}

} // namespace QueryCommands
