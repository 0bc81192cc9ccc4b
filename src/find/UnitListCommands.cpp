#include "find/UnitListCommands.h"

#include "data/Datamodule.h"
#include "platform/db/DataError.h"
#include "platform/shell/Shell.h"

namespace UnitListCommands {

void deleteCurrentUnit(QWidget *parent)
{
    Dataset *t = DataMod->Tab1;
    if (t->Bof() && t->Eof())
        return;
    if (Shell::instance().messageBox(parent, Shell::applicationTitle(), QStringLiteral("你确定要删除当前单位吗？"),
                                     Shell::Icon::Question, QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    try {
        TransactionGuard tx(*DataMod->ADOCn);
        t->Delete();
        t->UpdateBatch();
        tx.commit();
    } catch (const DataError &e) {
        // Rolled back by the guard. The row may already have left Tab1's memory while the
        // file still has it: read the rows again so the list shows the unit is still there,
        // and say why it was not deleted.
        try {
            t->Refresh();
        } catch (const DataError &) {
        }
        showApplicationError(e.text());
    }
}

} // namespace UnitListCommands
