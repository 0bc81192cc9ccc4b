#pragma once

#include <QDate>
#include <QList>
#include <QString>

// Daily safety copies of the database file, made on the first start of each day into
// <data>/自动备份/kdx-YYYY-MM-DD.dat and thinned out to the newest daily and weekly ones.
namespace AutoBackup {

constexpr int keptDaily = 7;
constexpr int keptWeekly = 4;

struct Copy
{
    QDate date;
    QString path;
    qint64 size = 0;
};

// How much a database file holds, table by table: rows and the highest ID.
struct TableSummary
{
    qint64 rows = 0;
    qint64 maxId = 0;
};

struct Summary
{
    bool ok = false;
    QString error; // why the file could not be read, when not ok
    TableSummary units, visits, sales;
};

// The folder of the copies for the live file `livePath`.
QString folderFor(const QString &livePath);
// The name a copy of `day` bears in that folder.
QString fileNameFor(const QDate &day);

// The copies in `folder`, newest first; files of other names are not ours and are ignored.
QList<Copy> copies(const QString &folder);

// Of the days that have a copy, those to keep: the newest `keptDaily`, and beyond them the
// first copy of each of the newest `keptWeekly` ISO weeks.
QList<QDate> daysToKeep(QList<QDate> days);

// Whether `today` still wants its copy of `livePath`: the file is there, the copy is not.
bool isDue(const QString &livePath, const QDate &today);
// Makes the folder of the copies and clears what cut-off copies left in it (of any day, except
// those a running program is still writing). Returns the
// message to show when the folder cannot be made, or an empty text.
QString prepareFolder(const QString &livePath);
// Removes the copies the rotation no longer keeps.
void thinOut(const QString &folder);
// The messages of a day without a copy: the live file did not pass its check (`problem` is
// what the engine found), or the copy could not be written (`error` says why).
QString damagedMessage(const QString &livePath, const QString &problem);
QString copyFailedMessage(const QString &livePath, const QString &error);

// The first start of `today`: copies the live file unless today's copy is there, then
// removes the copies the rotation no longer keeps. Returns the one message to show the user
// (a damaged live file, a copy that failed), or an empty text. The live file must not be
// open for writing meanwhile: for a file the program has open, see DailyCopy.
QString runDaily(const QString &livePath, const QDate &today);

// Opens `path` on its own, read-only, and counts what it holds.
Summary summarize(const QString &path);

} // namespace AutoBackup
