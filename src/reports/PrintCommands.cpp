#include "reports/PrintCommands.h"

#include "data/Datamodule.h"
#include "reports/Frm_report.h"
#include "reports/QRkhlist.h"
#include "reports/QRkhnews.h"
#include "reports/QRkhnews1.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>

namespace {

void showPreview()
{
    // Without a window manager "maximised" is only a wish; take the screen's size anyway.
    if (!frmReport->isVisible()) {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            frmReport->setGeometry(screen->availableGeometry());
    }
    frmReport->showMaximized();
    frmReport->raise();
    frmReport->activateWindow();
}

// A sheet reads Tab2 and one detail of it, open only while the command runs. They are
// closed again also when opening or laying out fails; the error then goes on to the
// application's error display.
void printSheets(Report *report, Dataset *detail)
{
    if (!report || !frmReport || !DataMod)
        return;
    Dataset *master = DataMod->Tab2;
    // Nothing is edited here, so closing has nothing to write and cannot fail.
    const auto close = qScopeGuard([master, detail] {
        master->Close();
        detail->Close();
    });
    master->Open();
    detail->Open();
    showPreview();
    report->Preview();
}

} // namespace

namespace PrintCommands {

void printUnitList()
{
    if (!QRkhlist || !frmReport)
        return;
    showPreview();
    QRkhlist->Preview();
}

void printSalesSheets()
{
    printSheets(QRkhnews, DataMod ? DataMod->Tab4 : nullptr);
}

void printVisitSheets()
{
    printSheets(QRkhnews1, DataMod ? DataMod->Tab3 : nullptr);
}

} // namespace PrintCommands
