#include "edit/OpenUnit.h"

#include "data/Datamodule.h"
#include "edit/Frm_visit.h"
#include "edit/PendingRows.h"
#include "platform/db/DataError.h"
#include "platform/shell/Shell.h"

#include <QScopeGuard>

void moveToUnit(Dataset *units, const QString &name)
{
    units->DisableControls();
    // Not a scope guard: enabling re-reads the detail datasets, which can fail, and that error
    // must reach the caller rather than end the program from a destructor.
    try {
        const Field unitName = units->FieldByName(QStringLiteral("单位名称"));
        units->First();
        while (unitName.AsString() != name && !units->Eof())
            units->Next();
    } catch (...) {
        units->EnableControls();
        throw;
    }
    units->EnableControls();
}

void openUnitDetail(const QString &unitName)
{
    TDataMod *dm = DataMod;
    try {
        {
            // Runs last, after the transaction guard has rolled back: nothing pending may be
            // written while closing.
            auto closeOnError = qScopeGuard(
                [dm] { PendingRows::discardAndClose({dm->Tab4, dm->Tab3, dm->Tab2}); });
            dm->Tab2->SetActive(true);
            dm->Tab3->SetActive(true);
            dm->Tab4->SetActive(true);
            // Created while Tab2 still stands on its first row.
            DialogOwner<TfrmVisit> dlg(new TfrmVisit(EditDialog::ownerWindow()));
            moveToUnit(dm->Tab2, unitName);
            TransactionGuard transaction(*dm->ADOCn);
            if (dlg->exec() == FormDialog::mrOk) {
                transaction.commit();
            } else {
                // Closing Tab2 after the rollback must not let its details write a pending row.
                PendingRows::discard({dm->Tab4, dm->Tab3, dm->Tab2});
                dm->ADOCn->RollbackTrans();
            }
            closeOnError.dismiss();
        }
        dm->Tab2->SetActive(false);
        dm->Tab3->SetActive(false);
        dm->Tab4->SetActive(false);
    } catch (const DataError &e) {
        showApplicationError(e.text());
    }
}
