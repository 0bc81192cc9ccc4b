/*
 * Counts the entries of /proc/self/fd that link to the canonical form of `path`, so a file opened
 * twice counts as two.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// How many of this process's open files are `path`.
inline int openHandlesOf(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == real)
            ++n;
    }
    return n;
}
