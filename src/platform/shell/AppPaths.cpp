#include "platform/shell/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString g_override;

QString userFolder(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location) + QStringLiteral("/orvane/");
}

} // namespace

namespace AppPaths {

QString executablePath()
{
    return g_override.isEmpty() ? QCoreApplication::applicationFilePath() : g_override;
}

QString executableDir()
{
    QString dir = QFileInfo(executablePath()).absolutePath();
    // Only a root folder, "/", already ends in a slash.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

bool installed()
{
    // A locked program folder with its database beside it (set up so by an administrator)
    // keeps working as it always has; only a program without one, as under /usr, moves out.
    const QString dir = executableDir();
    return !QFileInfo(dir).isWritable() && !QFileInfo::exists(dir + QStringLiteral("../data/kdx.dat"));
}

QString databasePath()
{
    if (installed())
        return userFolder(QStandardPaths::GenericDataLocation) + QStringLiteral("data/kdx.dat");
    return executableDir() + QStringLiteral("../data/kdx.dat");
}

QString settingsPath()
{
    if (installed())
        return userFolder(QStandardPaths::GenericConfigLocation) + QStringLiteral("orvane.INI");
    const QFileInfo fi(executablePath());
    const QString suffix = fi.suffix();
    QString base = fi.absoluteFilePath();
    if (!suffix.isEmpty() && !fi.completeBaseName().isEmpty())
        base.chop(suffix.size() + 1);
    return base + QStringLiteral(".INI");
}

QString emptyDatabasePath()
{
    return executableDir() + QStringLiteral("../share/orvane/kdx.dat");
}

void setExecutablePathForTesting(const QString &path)
{
    g_override = path;
}

} // namespace AppPaths
