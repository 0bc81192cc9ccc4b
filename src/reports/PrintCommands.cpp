#include "reports/PrintCommands.h"

#include "data/Datamodule.h"
#include "platform/shell/LongWork.h"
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

// Lays the report out for the preview, with feedback while it takes long. 取消 stops the
// layout: the preview keeps the pages it had, and goes away again if it was not shown.
void runPreview(Report *report, LongWork &work, bool previewWasShown)
{
    const QString title = report->title();
    report->setProgress([&work, &title](int rows, int total, int pages) {
        work.setTotal(total);
        return work.step(rows, [&] {
            return QStringLiteral("正在排版“%1”：已排 %2 页（%3 / %4 个单位）……")
                .arg(title, QString::number(pages), QString::number(rows), QString::number(total));
        });
    });
    const auto detach = qScopeGuard([report] { report->setProgress(nullptr); });
    if (!report->Preview() && !previewWasShown)
        frmReport->hide();
}

QString preparing(const Report *report)
{
    return QStringLiteral("正在准备“%1”……").arg(report->title());
}

// A sheet reads Tab2 and one detail of it, open only while the command runs. They are
// closed again also when opening or laying out fails; the error then goes on to the
// application's error display.
void printSheets(Report *report, Dataset *detail)
{
    if (!report || !frmReport || !DataMod)
        return;
    Dataset *master = DataMod->Tab2;
    const bool shown = frmReport->isVisible();
    LongWork work(preparing(report), 0, LongWork::Cancel::Allowed, frmReport);
    // Nothing is edited here, so closing has nothing to write and cannot fail.
    const auto close = qScopeGuard([master, detail] {
        master->Close();
        detail->Close();
    });
    master->Open();
    detail->Open();
    showPreview();
    runPreview(report, work, shown);
}

} // namespace

namespace PrintCommands {

void printUnitList()
{
    if (!QRkhlist || !frmReport)
        return;
    const bool shown = frmReport->isVisible();
    LongWork work(preparing(QRkhlist), 0, LongWork::Cancel::Allowed, frmReport);
    showPreview();
    runPreview(QRkhlist, work, shown);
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
