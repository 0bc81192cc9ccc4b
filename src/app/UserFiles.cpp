/*
 * Prepares an installed program's folders in a fixed order, settings first and database second,
 * and stops at the first failure with a message naming the path. A database file that already
 * exists ends the work early, so a later start does not put the empty one over the user's data.
 */
#include "app/UserFiles.h"

#include "platform/shell/AppPaths.h"
#include "platform/shell/FileCopy.h"

#include <QDir>
#include <QFileInfo>

QString prepareUserFiles()
{
    if (!AppPaths::installed())
        return QString();
    const QString settingsFolder = QFileInfo(AppPaths::settingsPath()).absolutePath();
    // mkpath also succeeds when the folder is already there, so repeated starts pass this step.
    if (!QDir().mkpath(settingsFolder))
        return QStringLiteral("无法创建设置文件夹“%1”。").arg(QDir::toNativeSeparators(settingsFolder));
    const QString database = AppPaths::databasePath();
    if (QFileInfo::exists(database))
        return QString();
    const QString dataFolder = QFileInfo(database).absolutePath();
    if (!QDir().mkpath(dataFolder))
        return QStringLiteral("无法创建数据文件夹“%1”。").arg(QDir::toNativeSeparators(dataFolder));
    QString error;
    if (!FileCopy::copy(AppPaths::emptyDatabasePath(), database, &error))
        return QStringLiteral("无法建立新的数据库“%1”：%2")
            .arg(QDir::toNativeSeparators(database), error);
    // The packaged file is read-only for everyone; the user's own copy is the user's to write.
    QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return QString();
}
