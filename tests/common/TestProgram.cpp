/*
 * Builds a temporary installation for one test, points it at a database file or a test database on
 * the server, and starts the program on it to the level asked for. The constructor settles
 * m_server first, because onServer() decides from it what writeSettings() adds and what db()
 * opens. Each start method reports failure by returning false; stop() undoes whichever one ran and
 * leaves the fixture ready for another start.
 */
#include "common/TestProgram.h"

#include "common/TestServer.h"
#include "app/Application.h"
#include "app/Frm_main.h"
#include "app/Startup.h"
#include "data/Datamodule.h"
#include "platform/shell/Shell.h"
#include "reports/Frm_report.h"
#include "reports/QRkhlist.h"
#include "reports/QRkhnews.h"
#include "reports/QRkhnews1.h"
#include "settings/SettingsFile.h"

#include <QApplication>
#include <QStringEncoder>
#include <QWidget>

namespace {
QString appTitle() { return QStringLiteral("Orvane客户管理系统"); }
} // namespace

TestProgram::TestProgram(File file) : env(file == File::Seeded)
{
    Shell::setApplicationTitle(appTitle());
    SettingsFile::forgetToldForTesting(); // each test is a run of its own
    m_hasFile = file == File::Seeded;
    if (TestServer::wanted()) {
        if (m_hasFile) {
            m_server = TestServer::createDatabase();
            m_ownServerDatabase = true;
        } else {
            // A database the server does not have: the team's counterpart of a missing file.
            m_server = qEnvironmentVariable("ORVANE_PG_TEST") + QStringLiteral(" dbname=orvane_no_such_database");
        }
        writeSettings(QString());
    }
}

TestProgram::~TestProgram()
{
    // The program's connections go first, then the one db() opened, so this fixture no longer uses
    // the database when it is dropped. For File::Missing the flag stays false, as there is nothing
    // to drop.
    stop();
    m_db.reset();
    if (m_ownServerDatabase)
        TestServer::dropDatabase(m_server);
}

SqlFile &TestProgram::db()
{
    if (!m_hasFile)
        qFatal("TestProgram::db: this installation has no database file");
    if (!m_db)
        m_db = onServer() ? std::make_unique<SqlFile>(SqlFile::Server{m_server}) : std::make_unique<SqlFile>(env.dbPath());
    return *m_db;
}

void TestProgram::writeSettings(const QString &text)
{
    QString all = text;
    if (onServer()) {
        // The section header must begin a line of its own: "[A]\r\nB=1" gets a line end first,
        // while empty text or text ending in a newline is left as it is.
        if (!all.isEmpty() && !all.endsWith(QLatin1Char('\n')))
            all += QStringLiteral("\r\n");
        all += QStringLiteral("[Database]\r\nConnection=") + m_server + QStringLiteral("\r\n");
    }
    QStringEncoder gbk("GB18030");
    env.writeIni(gbk.encode(all));
}

QList<QStringList> TestProgram::snapshot()
{
    QList<QStringList> all;
    for (const QString &table : {QStringLiteral("单位信息"), QStringLiteral("销售记录"), QStringLiteral("拜访记录")}) {
        // The table name goes in as a row of its own, so three empty tables still give three rows,
        // and each row can be told to its table.
        all.append({table});
        all += db().rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY ID").arg(table));
    }
    return all;
}

bool TestProgram::startData()
{
    if (dm || m_program)
        return false;
    dm = std::make_unique<TDataMod>();
    dm->DataModuleCreate();
    return DataMod == dm.get();
}

bool TestProgram::startData(const std::function<void(SqlFile &)> &seed)
{
    if (seed)
        seed(db());
    return startData();
}

bool TestProgram::startReports()
{
    if (!startData())
        return false;
    frm = std::make_unique<TfrmReport>();
    list = std::make_unique<TQRkhlist>();
    visits = std::make_unique<TQRkhnews1>();
    sales = std::make_unique<TQRkhnews>();
    return frmReport == frm.get();
}

bool TestProgram::startProgram()
{
    Application *app = Application::orvane();
    if (dm || m_program || !app)
        return false;
    // Set before the start-up steps, so that stop() destroys the application's objects even when
    // the check at the end fails.
    m_program = true;
    initialiseApplication(*app);
    createLongLivedObjects(*app);
    showMainWindow();
    // What the message loop does first: the window system settles the maximised window.
    QCoreApplication::processEvents();
    return frmMain && frmMain->isVisible();
}

void TestProgram::stop()
{
    if (m_program) {
        Application::orvane()->destroyOwned();
        m_program = false;
    }
    // Reverse of the order in startReports(). Resetting an empty pointer does nothing, so this
    // fits every start level and a second call.
    sales.reset();
    visits.reset();
    list.reset();
    frm.reset();
    dm.reset();
}

const char *TestProgram::complaint() const
{
    // Kept in a member because the caller gets a bare pointer; it holds until the next call.
    m_complaint = shell.complaint();
    return m_complaint.constData();
}

bool noTopLevelLeft()
{
    // Widgets handed to deleteLater() live until this event reaches them and would otherwise be
    // counted as left over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return QApplication::topLevelWidgets().isEmpty();
}

const char *leftOver()
{
    static QByteArray text;
    QStringList names;
    for (QWidget *w : QApplication::topLevelWidgets())
        names.append(QStringLiteral("%1 \"%2\"%3").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                                       w->isVisible() ? QStringLiteral(" (shown)") : QString()));
    text = QByteArray("left over: ") + names.join(QStringLiteral(", ")).toUtf8();
    return text.constData();
}
