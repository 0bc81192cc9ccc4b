/*
 * Builds the data and settings paths from one executable path, the override or else Qt's, afresh
 * on each call, so a changed override applies at once.
 */
#include "platform/shell/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString g_override;
}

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

QString databasePath()
{
    return executableDir() + QStringLiteral("../data/kdx.dat");
}

QString settingsPath()
{
    const QFileInfo fi(executablePath());
    const QString suffix = fi.suffix();
    QString base = fi.absoluteFilePath();
    // "/a/b.exe" loses four characters and gives "/a/b.INI"; a dot-only name such as "/a/.b" stays
    // whole, giving "/a/.b.INI".
    if (!suffix.isEmpty() && !fi.completeBaseName().isEmpty())
        base.chop(suffix.size() + 1);
    return base + QStringLiteral(".INI");
}

void setExecutablePathForTesting(const QString &path)
{
    g_override = path;
}

} // namespace AppPaths
