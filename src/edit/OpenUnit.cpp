#include "edit/OpenUnit.h"

#include "data/Datamodule.h"
#include "edit/EditSession.h"
#include "edit/Frm_visit.h"
#include "platform/db/DataError.h"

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

bool openUnitDetail(const QString &unitName)
{
    TDataMod *dm = DataMod;
    EditSession session(*dm->ADOCn, {dm->Tab2, dm->Tab3, dm->Tab4});
    try {
        dm->Tab2->SetActive(true);
        dm->Tab3->SetActive(true);
        dm->Tab4->SetActive(true);
        {
            // Created while Tab2 still stands on its first row.
            DialogOwner<TfrmVisit> dlg(new TfrmVisit(EditDialog::ownerWindow()));
            moveToUnit(dm->Tab2, unitName);
            session.begin();
            // 确认 has committed by the time the dialog closes; here the transaction ends
            // before the datasets close.
            session.run(dlg.get());
            session.finish();
        }
        dm->Tab2->SetActive(false);
        dm->Tab3->SetActive(false);
        dm->Tab4->SetActive(false);
        return !session.lost();
    } catch (const DataError &e) {
        session.tell(e);
        return false;
    }
}
