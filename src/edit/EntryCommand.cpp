#include "edit/EntryCommand.h"

#include "data/Datamodule.h"
#include "edit/Frm_inputdata.h"
#include "edit/PendingRows.h"
#include "platform/db/DataError.h"
#include "platform/shell/Shell.h"

#include <QScopeGuard>

void runUnitEntry()
{
    TDataMod *dm = DataMod;
    bool failed = false;
    try {
        // Created before anything is opened: its creation looks at Tab1 and reads the settings.
        DialogOwner<TfrmInputData> dlg(new TfrmInputData(EditDialog::ownerWindow()));
        dm->Tab2->SetFiltered(false);
        TransactionGuard transaction(*dm->ADOCn);
        // Nothing of a failed session may be written on the way out; then the guard rolls back.
        auto closeOnError = qScopeGuard([dm] { PendingRows::discardAndClose({dm->Tab4, dm->Tab2}); });
        dm->Tab2->Open();
        dm->Tab4->Open();
        const int result = dlg->exec();
        if (result != FormDialog::mrOk)
            PendingRows::discard({dm->Tab4, dm->Tab2});
        dm->Tab2->Close();
        dm->Tab4->Close();
        if (result == FormDialog::mrOk)
            transaction.commit();
        else
            dm->ADOCn->RollbackTrans();
        closeOnError.dismiss();
    } catch (const DataError &e) {
        failed = true;
        showApplicationError(e.text());
    }
    // The unit list shows the units as they now are (and loses the row its creation added).
    if (!failed) {
        dm->Tab1->Refresh();
        return;
    }
    try {
        dm->Tab1->Refresh();
    } catch (...) {
        // The failure has been shown once already.
    }
}
