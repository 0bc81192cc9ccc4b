/*
 * Wires two connections to their datasets in the constructor without opening them;
 * DataModuleCreate opens the customer database afterwards. Two master-detail chains result: Tab3
 * and Tab4 follow Tab2 through Ds2, and ImportTab2 and ImportTab3 follow ImportTab1 through iDs1.
 * Both connections share one wait-cursor flag. The destructor closes the details before their
 * masters and the datasets before the connections.
 */
#include "data/Datamodule.h"

#include "find/QuickIndex.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/AppPaths.h"
#include "platform/Named.h"

#include <QCursor>
#include <QGuiApplication>

TDataMod *DataMod = nullptr;

TDataMod::TDataMod(QObject *parent)
    : QObject(parent),
      ADOCn(named<Connection>(this, "ADOCn")),
      Tab1(named<Dataset>(this, "Tab1")),
      Tab2(named<Dataset>(this, "Tab2")),
      Tab3(named<Dataset>(this, "Tab3")),
      Tab4(named<Dataset>(this, "Tab4")),
      Ds1(named<DataSource>(this, "Ds1")),
      Ds2(named<DataSource>(this, "Ds2")),
      Ds3(named<DataSource>(this, "Ds3")),
      Ds4(named<DataSource>(this, "Ds4")),
      tmpQuery(named<Dataset>(this, "tmpQuery")),
      adoCMD(named<Command>(this, "adoCMD")),
      importCN(named<Connection>(this, "importCN")),
      ImportTab1(named<Dataset>(this, "ImportTab1")),
      ImportTab2(named<Dataset>(this, "ImportTab2")),
      ImportTab3(named<Dataset>(this, "ImportTab3")),
      iDs1(named<DataSource>(this, "iDs1"))
{
    setObjectName(QStringLiteral("DataMod"));
    DataMod = this;

    ADOCn->SetLoginPrompt(false);
    importCN->SetLoginPrompt(false);
    importCN->SetReadOnly(true);

    // Both datasets read the same table but keep their own current row, so moving Tab2 to another
    // unit does not move the list on Tab1.
    for (Dataset *t : {Tab1, Tab2}) {
        t->SetTableName(Tables::units());
        t->SetRowNaming(QStringLiteral("单位"), QStringLiteral("单位名称"));
    }
    Tab3->SetTableName(Tables::visits());
    Tab3->SetRowNaming(QStringLiteral("拜访记录"), QStringLiteral("日期"));
    Tab4->SetTableName(Tables::sales());
    Tab4->SetRowNaming(QStringLiteral("销售记录"), QStringLiteral("产品"));
    for (Dataset *t : {Tab1, Tab2, Tab3, Tab4, tmpQuery})
        t->SetConnection(ADOCn);
    Ds1->SetDataSet(Tab1);
    Ds2->SetDataSet(Tab2);
    Ds3->SetDataSet(Tab3);
    Ds4->SetDataSet(Tab4);
    for (Dataset *d : {Tab3, Tab4}) {
        // A detail row belongs to the master row whose ID equals its 单位ID: while Tab2 stands on
        // the unit with ID 7, Tab3 and Tab4 show the rows with 单位ID 7.
        d->SetIndexFieldNames(QStringLiteral("单位ID"));
        d->SetMasterFields(QStringLiteral("ID"));
        d->SetMasterSource(Ds2);
    }
    adoCMD->SetConnection(ADOCn);
    ADOCn->SetWaitView(&m_serverWait);

    // Waiting for another program's lock shows the wait cursor until the program is idle again.
    for (Connection *cn : {ADOCn, importCN}) {
        // Without a window system (a program of tests on the data alone) there is no cursor.
        connect(cn, &Connection::lockWaitStarted, this, [this] {
            const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
            // Qt stacks override cursors, and one restore removes one of them. The flag lets a
            // second start without an end between add nothing, so start, start, end leaves the
            // stack as it was.
            if (!m_waitCursor && gui)
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            m_waitCursor = gui;
        });
        connect(cn, &Connection::lockWaitEnded, this, [this] {
            if (m_waitCursor)
                QGuiApplication::restoreOverrideCursor();
            m_waitCursor = false;
        });
    }

    ImportTab1->SetTableName(Tables::units());
    ImportTab2->SetTableName(Tables::visits());
    ImportTab3->SetTableName(Tables::sales());
    iDs1->SetDataSet(ImportTab1);
    for (Dataset *d : {ImportTab1, ImportTab2, ImportTab3})
        d->SetConnection(importCN);
    for (Dataset *d : {ImportTab2, ImportTab3}) {
        d->SetIndexFieldNames(QStringLiteral("单位ID"));
        d->SetMasterFields(QStringLiteral("ID"));
        d->SetMasterSource(iDs1);
    }
}

TDataMod::~TDataMod()
{
    // Datasets go first, then the connections they read through.
    for (Dataset *d : {ImportTab3, ImportTab2, ImportTab1, tmpQuery, Tab4, Tab3, Tab2, Tab1}) {
        // An exception leaving a destructor would end the program, so a failed close is dropped
        // and the loop goes on to the next dataset.
        try {
            d->Close();
        } catch (...) {
        }
    }
    importCN->Close();
    ADOCn->Close();
    ADOCn->SetWaitView(nullptr); // the feedback goes before the connection does
    if (DataMod == this)
        DataMod = nullptr;
}

QString TDataMod::connectionStringFor(const QString &folderWithSeparator)
{
    // The folder must end with its separator: "/opt/app/bin/" gives
    // "/opt/app/bin/../data/kdx.dat", while "/opt/app/bin" would give
    // "/opt/app/bin../data/kdx.dat".
    return connectionStringForFile(folderWithSeparator + QStringLiteral("../data/kdx.dat"));
}

QString TDataMod::connectionStringForFile(const QString &databasePath)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + databasePath
        + QStringLiteral(";Persist Security Info=False");
}

QString TDataMod::serverSetting()
{
    const IniFile ini(AppPaths::settingsPath());
    // A missing entry and one of blanks alone both come out empty, which means the program works
    // on its own file.
    return ini.ReadString(QStringLiteral("Database"), QStringLiteral("Connection"), QString()).trimmed();
}

void TDataMod::DataModuleCreate()
{
    // Closing first lets this method run again on an open connection; the file, server and name
    // settings are then all in place before Open uses them.
    ADOCn->Close();
    ADOCn->SetConnectionString(connectionStringForFile(AppPaths::databasePath()));
    ADOCn->SetServer(serverSetting());
    ADOCn->SetNameSpellings({QStringLiteral("ID"), QStringLiteral("单位ID")});
    ADOCn->SetKeepConnection(true);
    ADOCn->Open();
    QuickIndex::watch(*ADOCn);
    // A filter left on Tab1 would hide units from the freshly opened list.
    Tab1->SetFiltered(false);
    try {
        Tab1->Open();
    } catch (...) {
        // A file without the unit table is no customer database: leave it closed.
        ADOCn->Close();
        // Passes the original exception on, so the caller still learns why Tab1 could not be
        // opened.
        throw;
    }
}
