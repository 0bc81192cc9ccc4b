#pragma once

#include "data/ServerWaitFeedback.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSource.h"
#include "platform/db/Dataset.h"

#include <QObject>

// The one connection to the customer database and every dataset the windows share, plus
// the second connection the import reads another file through.
class TDataMod : public QObject
{
    Q_OBJECT
public:
    explicit TDataMod(QObject *parent = nullptr);
    ~TDataMod() override;

public slots:
    // Opens the database and activates Tab1. Throws DataError when the file cannot be opened;
    // the module is then left with ADOCn closed and Tab1 inactive.
    void DataModuleCreate();

public:
    // Pieces of the connection string, as the module assembles them.
    static QString connectionStringFor(const QString &folderWithSeparator);
    static QString connectionStringForFile(const QString &databasePath);
    // Team mode: the libpq connection string in the settings file's [Database] Connection;
    // empty when the program works on its own file.
    static QString serverSetting();

    // The customer database: the file, or the team's server in team mode.
    Connection *ADOCn;
    // 单位信息 for the unit list: filtered by the queries, the quick find and the map
    // (find/), read again after an import, a restore or a new unit (files/, edit/), printed
    // as the unit list report (QRkhlist). Ds1 shows it in the list window's grid.
    Dataset *Tab1;
    // 单位信息 again, for editing one unit: the detail dialogs move it to their unit and
    // edit it there (edit/, TfrmInputData and TfrmVisit through Ds2); the import walks it to
    // find units by name; the information sheets print its current unit (UnitSheet).
    Dataset *Tab2;
    // 拜访记录 of Tab2's current unit (detail of Ds2 by 单位ID): the visit dialogs (Ds3,
    // TfrmVisit, TfrmVisitDetail), the import's visits, the visit sheet (QRkhnews1).
    Dataset *Tab3;
    // 销售记录 of Tab2's current unit (detail of Ds2 by 单位ID): the sales grid of the unit
    // dialogs (Ds4, TfrmInputData, TfrmVisit, TfrmUseDetail), the import's sales, the sales sheet
    // (QRkhnews).
    Dataset *Tab4;
    DataSource *Ds1;
    DataSource *Ds2;
    DataSource *Ds3;
    DataSource *Ds4;
    // A statement of the moment on ADOCn: the queries' key lists (QueryCommands), the map's
    // counts per province (TfrmQueryArea).
    Dataset *tmpQuery;
    // A statement without rows on ADOCn (QueryCommands).
    Command *adoCMD;
    // The file being imported, read-only, and its three tables: 单位信息 (ImportTab1, walked
    // by the import), with 拜访记录 (ImportTab2) and 销售记录 (ImportTab3) as its details
    // through iDs1. Only CustomerImport uses them.
    Connection *importCN;
    Dataset *ImportTab1;
    Dataset *ImportTab2;
    Dataset *ImportTab3;
    DataSource *iDs1;

private:
    bool m_waitCursor = false;
    ServerWaitFeedback m_serverWait;
};

// The one data module of the running program (set while it exists).
extern TDataMod *DataMod;

// Table names, as every database file of this program has them.
namespace Tables {
inline QString units() { return QStringLiteral("单位信息"); }
inline QString visits() { return QStringLiteral("拜访记录"); }
inline QString sales() { return QStringLiteral("销售记录"); }
} // namespace Tables
