#include "data/Schema.h"

#include "platform/db/DataError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sqlite3.h>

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
    QFile::remove(tmp);
    sqlite3 *db = nullptr;
    const QByteArray tmpUtf8 = tmp.toUtf8();
    if (sqlite3_open_v2(tmpUtf8.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString err = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        throw DataError(QStringLiteral("无法创建“%1”：%2").arg(tmp, err));
    }
    char *err = nullptr;
    const QByteArray script = sql().toUtf8();
    const int rc = sqlite3_exec(db, script.constData(), nullptr, nullptr, &err);
    const QString text = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        QFile::remove(tmp);
        throw DataError(QStringLiteral("无法创建数据库结构：%1").arg(text));
    }
    if (!QFile::rename(tmp, fi.absoluteFilePath())) {
        QFile::remove(tmp);
        throw DataError(QStringLiteral("无法创建“%1”。").arg(fi.absoluteFilePath()));
    }
}

} // namespace Schema
