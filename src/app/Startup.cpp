#include "app/Startup.h"

#include "data/Datamodule.h"
#include "platform/db/DataError.h"
#include "platform/shell/Shell.h"

#include <QApplication>

// Minimal start-up until the main window lands: data module only.
int runOrvane(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString title = QStringLiteral("Orvane客户管理系统");
    Shell::setApplicationTitle(title);
    TDataMod dm(&app);
    try {
        dm.DataModuleCreate();
    } catch (const DataError &e) {
        showApplicationError(e.text());
    }
    return 0;
}
