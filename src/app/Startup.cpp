#include "app/Startup.h"

#include "app/Application.h"
#include "app/Frm_main.h"
#include "app/UserFiles.h"
#include "data/Datamodule.h"
#include "files/AutoBackup.h"
#include "files/DailyCopy.h"
#include "files/FileCommands.h"
#include "platform/db/DataError.h"
#include "platform/shell/AppPaths.h"
#include "platform/shell/Fonts.h"
#include "platform/shell/Shell.h"
#include "reports/Frm_report.h"
#include "reports/QRkhlist.h"
#include "reports/QRkhnews.h"
#include "reports/QRkhnews1.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QPainter>
#include <QScreen>
#include <QTimer>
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

void tellAboutDailyCopy(const QString &message)
{
    if (message.isEmpty())
        return;
    QWidget *over = QApplication::activeModalWidget();
    Shell::instance().messageBox(over ? over : frmMain, Shell::applicationTitle(), message, Shell::Icon::Warning,
                                 QMessageBox::Ok);
}

// The day's safety copy, once the window is there: made on the open file beside the user's
// work. A failure is told once and never keeps the program from being used.
void startDailyCopy()
{
    // In team mode the data is on the server, and a copy of a local file nobody uses would
    // only mislead; the server's backups are made with the server's own tools.
    if (!DataMod || DataMod->ADOCn->OnServer())
        return;
    const QString live = AppPaths::databasePath();
    const QDate today = QDate::currentDate();
    if (!AutoBackup::isDue(live, today))
        return;
    if (!DataMod->ADOCn->Connected()) {
        // The file did not open, so nothing writes it: it is checked and copied as it lies.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const QString message = AutoBackup::runDaily(live, today);
        QGuiApplication::restoreOverrideCursor();
        tellAboutDailyCopy(message);
        return;
    }
    auto *copy = new DailyCopy(*DataMod->ADOCn, live, today, DataMod);
    copy->setObjectName(QStringLiteral("dailyCopy"));
    QObject::connect(copy, &DailyCopy::finished, copy, [copy](const QString &message) {
        copy->deleteLater();
        tellAboutDailyCopy(message);
    });
}

} // namespace

void warmUpDialogFace()
{
    // Finding and opening the Song face and drawing its first glyphs costs the first dialog of
    // a run tens of milliseconds; done once the window is up, no dialog pays it.
    QFont face(Fonts::song());
    face.setPixelSize(14);
    QImage scratch(64, 24, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    p.setFont(face);
    p.drawText(0, 18, QStringLiteral("单位详细信息确认取消添加删除产品价格备注日期评定拜访小结联系人电话"));
}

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
    // Only once the window is up, so that the first start of a day is as quick as any other.
    QTimer::singleShot(0, frmMain, &startDailyCopy);
    QTimer::singleShot(0, frmMain, &warmUpDialogFace);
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
