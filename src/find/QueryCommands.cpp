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

// On a team's server colleagues add, rename and delete units meanwhile: the list reads its
// rows anew before it filters them. (A file changes only through this program.) A read that
// fails keeps the list as it was.
void setUnitFilter(const QString &filter)
{
    DataMod->Tab1->Requery(filter, true, DataMod->ADOCn->OnServer());
}

// On a team's server the marks in 类型 would be shared: writing them would lock every unit
// against colleagues' edits for the query's time, and one user's query would change which
// units another's list shows. There the buyers are only read, and the list shows their units.
void listBuyers(const QString &pattern, const std::function<void()> &listView)
{
    LongWork work(QStringLiteral("正在按产品查询：查找买过该产品的单位……"), 2, LongWork::Cancel::Allowed);
    std::vector<qint64> buyers;
    Dataset *q = DataMod->tmpQuery;
    try {
        q->Close();
        q->SQLClear();
        q->ClearParameters();
        // The same matcher as on a file and in the list filter.
        q->SQLAdd(QStringLiteral("select distinct 单位ID from 销售记录 where filter_like(产品, ?)"));
        q->AddParameter(pattern);
        q->Open();
        const Field id = q->FieldByNumber(1);
        for (q->First(); !q->Eof(); q->Next())
            buyers.push_back(id.AsString().toLongLong());
        q->Close();
    } catch (const DataError &e) {
        q->Close();
        showApplicationError(e.text());
        return;
    }
    if (!work.step(1, QStringLiteral("正在按产品查询：读取查询结果……")))
        return;
    listView();
    DataMod->Tab1->RequeryKeys(QStringLiteral("产品 like ") + Filter::quote(pattern), std::move(buyers), true);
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
    if (DataMod->ADOCn->OnServer()) {
        listBuyers(text, listView);
        return;
    }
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
        // The list filter's own matcher, so the three queries match alike and no pattern is
        // too long. Without `distinct` the engine reads the sales in table order once;
        // `in` needs no distinct values to set the same marks.
        cmd->SetCommandText(QStringLiteral(
            "update 单位信息 set 类型='1' where ID in "
            "(select 单位ID from 销售记录 where filter_like(产品, ?))"));
        cmd->AddParameter(text);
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
    // Tab1 holds the rows as they were before the marks: read them anew as they are filtered.
    DataMod->Tab1->Requery(QStringLiteral("类型='1'"), true, true);
}

void showAll(const std::function<void()> &listView)
{
    listView();
    Dataset *t = DataMod->Tab1;
    if (!DataMod->ADOCn->OnServer())
        t->SetFiltered(false);
    else if (t->Filtered())
        t->Requery(t->Filter(), false, true);
    else
        t->Refresh(); // the list stays on its row, as it does on a file
}

} // namespace QueryCommands
