/*
 * Supplies the SQL scripts embedded in the program and builds new database files from the local
 * one. Both script getters share one reader, which throws DataError if the resource cannot be
 * opened.
 */
#include "data/Schema.h"

#include "platform/db/DataError.h"
#include "platform/db/DatabaseFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>


namespace Schema {

namespace {

QString compiledIn(const QString &name)
{
    QFile f(QStringLiteral(":/schema/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("程序内缺少数据库结构 %1。").arg(name));
    return QString::fromUtf8(f.readAll());
}

} // namespace

QString sql()
{
    return compiledIn(QStringLiteral("schema.sql"));
}

QString serverSql()
{
    return compiledIn(QStringLiteral("server_schema.sql"));
}

void createEmptyDatabase(const QString &path)
{
    const QFileInfo fi(path);
    if (fi.exists())
        throw DataError(QStringLiteral("文件“%1”已存在，不会覆盖。").arg(fi.absoluteFilePath()));
    QDir().mkpath(fi.absolutePath());
    // Built beside the target and renamed into place, so a half-made file never bears the name.
    const QString tmp = fi.absoluteFilePath() + QStringLiteral(".new");
    // Clears what an interrupted attempt may have left; with nothing there, remove just returns
    // false.
    QFile::remove(tmp);
    DatabaseFile::createFromScript(tmp, sql());
    // QFile::rename does not overwrite, so a file that appeared after the check above survives and
    // only the temporary one is dropped.
    if (!QFile::rename(tmp, fi.absoluteFilePath())) {
        QFile::remove(tmp);
        throw DataError(QStringLiteral("无法创建“%1”。").arg(fi.absoluteFilePath()));
    }
}

} // namespace Schema
