#include "app/Startup.h"

#include "app/Application.h"
#include "app/Frm_main.h"
#include "app/UserFiles.h"
#include "data/Datamodule.h"
#include "files/AutoBackup.h"
#include "files/FileCommands.h"
#include "platform/db/DataError.h"
#include "platform/shell/AppPaths.h"
#include "platform/shell/Fonts.h"
#include "platform/shell/Shell.h"
#include "reports/Frm_report.h"
#include "reports/QRkhlist.h"
#include "reports/QRkhnews.h"
#include "reports/QRkhnews1.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QScreen>
#include <QTranslator>

namespace {

// Qt's own dialogs and buttons (file and print dialogs, 确定 and 取消 in message boxes)
// speak the program's language, whatever the system's locale. Without the translation
// files installed they stay in English.
void installQtTranslation(Application &app)
{
    const QString name = QStringLiteral("qtbaseTranslation");
    if (app.findChild<QTranslator *>(name))
        return;
    auto *qt = new QTranslator(&app);
    qt->setObjectName(name);
    if (qt->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(qt);
    else
        delete qt;
}

// The day's safety copy, taken before the database is opened so that nothing writes to the
// file while it is read. A failure is told once and never keeps the program from starting.
void makeDailyCopy()
{
    // In team mode the data is on the server, and a copy of a local file nobody uses would
    // only mislead; the server's backups are made with the server's own tools.
    if (!TDataMod::serverSetting().isEmpty())
        return;
    QString message;
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        message = AutoBackup::runDaily(AppPaths::databasePath(), QDate::currentDate());
    }
    if (!message.isEmpty())
        Shell::instance().messageBox(frmMain, Shell::applicationTitle(), message, Shell::Icon::Warning,
                                     QMessageBox::Ok);
}

} // namespace

void initialiseApplication(Application &app)
{
    Shell::setApplicationTitle(TfrmMain::caption());
    installQtTranslation(app);
    Fonts::installSubstitutions();
    // The main window asks for the old Windows dialog face; a plain sans face with the CJK
    // faces of the system behind it stands in.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Droid Sans Fallback"),
                                QStringLiteral("AR PL UMing CN")});
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/emblem.png")));
}

void createLongLivedObjects(Application &app)
{
    app.own(new TfrmMain);
    const QString userFilesProblem = prepareUserFiles();
    if (!userFilesProblem.isEmpty())
        Shell::instance().messageBox(frmMain, Shell::applicationTitle(), userFilesProblem,
                                     Shell::Icon::Warning, QMessageBox::Ok);
    FileCommands::removeLeftovers();
    makeDailyCopy();
    app.own(new TDataMod);
    try {
        DataMod->DataModuleCreate();
    } catch (const DataError &e) {
        showApplicationError(e.text());
    }
    app.own(new TfrmReport);
    app.own(new TQRkhlist);
    app.own(new TQRkhnews1);
    app.own(new TQRkhnews);
}

void showMainWindow()
{
    // Without a window manager "maximised" is only a wish; start at the screen's size anyway.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        frmMain->setGeometry(screen->availableGeometry());
    frmMain->showMaximized();
    frmMain->activateWindow(); // the keyboard starts here, with or without a window manager
}

int runOrvane(int argc, char **argv)
{
    Application app(argc, argv);
    try {
        initialiseApplication(app);
        createLongLivedObjects(app);
        showMainWindow();
        app.exec();
    } catch (...) {
        Application::showCurrentException();
    }
    app.destroyOwned();
    return 0;
}
