#include "edit/EntryCommand.h"

#include "data/Datamodule.h"
#include "edit/EditSession.h"
#include "edit/Frm_inputdata.h"
#include "platform/db/DataError.h"

void runUnitEntry()
{
    TDataMod *dm = DataMod;
    bool told = false; // a message has been shown: the refresh below adds none
    {
        // Over (rolled back, if it was not committed) before the list reads the file again.
        EditSession session(*dm->ADOCn, {dm->Tab2, dm->Tab4});
        try {
            // Created before anything is opened: its creation looks at Tab1 and reads the settings.
            DialogOwner<TfrmInputData> dlg(new TfrmInputData(EditDialog::ownerWindow()));
            dm->Tab2->SetFiltered(false);
            session.begin();
            dm->Tab2->Open();
            dm->Tab4->Open();
            // 确认 has committed by the time the dialog closes; the datasets are closed before a
            // rollback.
            session.run(dlg.get());
            dm->Tab2->Close();
            dm->Tab4->Close();
            session.finish();
            told = session.lost();
        } catch (const DataError &e) {
            told = true;
            session.tell(e);
        }
    }
    // The unit list shows the units as they now are (and loses the row its creation added).
    if (!told) {
        dm->Tab1->Refresh();
        return;
    }
    try {
        dm->Tab1->Refresh();
    } catch (...) {
        // The failure has been told once already; the list keeps the rows it had.
    }
}
