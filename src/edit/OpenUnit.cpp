#include "edit/OpenUnit.h"

#include "data/Datamodule.h"
#include "edit/EditSession.h"
#include "edit/Frm_visit.h"
#include "platform/db/DataError.h"
#include "platform/shell/Shell.h"

bool moveToUnit(Dataset *units, const QString &name, std::optional<qint64> key)
{
    units->DisableControls();
    bool found = true;
    // Not a scope guard: enabling re-reads the detail datasets, which can fail, and that error
    // must reach the caller rather than end the program from a destructor.
    try {
        if (key)
            found = units->MoveToKey(*key);
        else
            units->MoveToFirstMatch(QStringLiteral("单位名称"), name);
    } catch (...) {
        units->EnableControls();
        throw;
    }
    units->EnableControls();
    return found;
}

bool openUnitDetail(const QString &unitName, std::optional<qint64> unitKey)
{
    TDataMod *dm = DataMod;
    EditSession session(*dm->ADOCn, {dm->Tab2, dm->Tab3, dm->Tab4});
    bool gone = false;
    try {
        dm->Tab2->SetActive(true);
        dm->Tab3->SetActive(true);
        dm->Tab4->SetActive(true);
        {
            // Created while Tab2 still stands on its first row.
            DialogOwner<TfrmVisit> dlg(new TfrmVisit(EditDialog::ownerWindow()));
            // The unit chosen has gone since the caller read it: never another in its place.
            gone = !moveToUnit(dm->Tab2, unitName, unitKey);
            if (!gone) {
                session.begin();
                // 确认 has committed by the time the dialog closes; here the transaction ends
                // before the datasets close.
                session.run(dlg.get());
                session.finish();
            }
        }
        dm->Tab2->SetActive(false);
        dm->Tab3->SetActive(false);
        dm->Tab4->SetActive(false);
    } catch (const DataError &e) {
        session.tell(e);
        return false;
    }
    if (gone)
        Shell::instance().messageBox(EditDialog::ownerWindow(), Shell::applicationTitle(), QStringLiteral("该单位已被其他用户删除。"),
                                     Shell::Icon::Information, QMessageBox::Ok);
    return !session.lost();
}
