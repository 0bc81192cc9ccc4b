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

    Connection *ADOCn;
    Dataset *Tab1;
    Dataset *Tab2;
    Dataset *Tab3;
    Dataset *Tab4;
    DataSource *Ds1;
    DataSource *Ds2;
    DataSource *Ds3;
    DataSource *Ds4;
    Dataset *tmpQuery;
    Command *adoCMD;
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
