/*
 * Keeps dated copies of the live database file in a folder beside it and, apart from that, counts
 * what a database file holds. The daily run ends at the first step that does not succeed, and old
 * copies are deleted after a new one has been made, not before. The date in a copy's name is the
 * sole record of its day, so naming, listing and rotation depend on the same name format. The
 * counting opens its own read-only connection and reports a DataError in its result instead of
 * passing it on.
 */
#include "files/AutoBackup.h"

#include "data/Datamodule.h"
#include "files/DataFileCheck.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/Dataset.h"
#include "platform/shell/FileCopy.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

// The rotation deletes files this pattern lets through, so it is anchored at both ends: a renamed
// copy such as kdx-2024-05-01-old.dat stays out of its reach.
const QRegularExpression &copyName()
{
    static const QRegularExpression re(QStringLiteral("^kdx-(\\d{4}-\\d{2}-\\d{2})\\.dat$"));
    return re;
}

QString connectionStringOf(const QString &path)
{
    return QStringLiteral("Data Source=") + path;
}

// Runs a one-row statement and returns its columns as text.
QStringList firstRow(Connection &cn, const QString &sql)
{
    Dataset q;
    q.SetConnection(&cn);
    q.SQLAdd(sql);
    q.Open();
    QStringList out;
    if (q.RecordCount() > 0) {
        for (int i = 1; i <= q.FieldCount(); ++i)
            out.append(q.FieldByNumber(i).AsString());
    }
    q.Close();
    return out;
}

// Left behind by copies that never reached their rename (the program was killed), of any day:
// the copy's own clean-up takes those no running program is still writing.
void removeStaleTemporaries(const QDir &dir)
{
    static const QRegularExpression leftover(QStringLiteral("^\\.(kdx-\\d{4}-\\d{2}-\\d{2}\\.dat)\\.tmp-"));
    QSet<QString> targets;
    const QStringList hidden = dir.entryList({QStringLiteral(".kdx-*")}, QDir::Files | QDir::Hidden);
    for (const QString &name : hidden) {
        const auto m = leftover.match(name);
        if (m.hasMatch())
            targets.insert(m.captured(1));
    }
    for (const QString &target : std::as_const(targets))
        FileCopy::removeStale(dir.filePath(target));
}

} // namespace

namespace AutoBackup {

QString folderFor(const QString &livePath)
{
    return QFileInfo(livePath).absoluteDir().filePath(QStringLiteral("自动备份"));
}

QString fileNameFor(const QDate &day)
{
    return QStringLiteral("kdx-") + day.toString(Qt::ISODate) + QStringLiteral(".dat");
}

QList<Copy> copies(const QString &folder)
{
    QList<Copy> out;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::Reversed);
    for (const QFileInfo &fi : files) {
        const auto m = copyName().match(fi.fileName());
        if (!m.hasMatch())
            continue;
        // A name like kdx-2024-02-30.dat has the right shape but no real day; it is not listed and
        // so never rotated away.
        const QDate day = QDate::fromString(m.captured(1), Qt::ISODate);
        if (!day.isValid())
            continue;
        out.append({day, fi.absoluteFilePath(), fi.size()});
    }
    std::sort(out.begin(), out.end(), [](const Copy &a, const Copy &b) { return a.date > b.date; });
    return out;
}

QList<QDate> daysToKeep(QList<QDate> days)
{
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());

    // With 10 days, mid(3) leaves the newest 7; with 5 the start is held at 0 and all stay.
    const QList<QDate> daily = days.mid(std::max<qsizetype>(0, days.size() - keptDaily));
    // Oldest first, so the first copy of each ISO week is the one that stands for it.
    QList<QDate> weekly;
    QSet<int> weeksSeen;
    for (const QDate &d : std::as_const(days)) {
        int year = 0;
        // weekNumber() hands back the ISO year, which can differ from the calendar year:
        // 2024-12-30 lies in week 1 of 2025 and gets key 202501, the same as 2025-01-02.
        const int key = d.weekNumber(&year) + year * 100;
        if (weeksSeen.contains(key))
            continue;
        // Marked even when the day is already a daily one, so that a later day of that week cannot
        // stand in for it.
        weeksSeen.insert(key);
        if (!daily.contains(d))
            weekly.append(d);
    }
    // Daily and weekly days never overlap, so the result has no duplicates and at most 11 entries.
    QList<QDate> keep = daily + weekly.mid(std::max<qsizetype>(0, weekly.size() - keptWeekly));
    std::sort(keep.begin(), keep.end(), std::greater<QDate>());
    return keep;
}

QString runDaily(const QString &livePath, const QDate &today)
{
    if (!QFileInfo(livePath).isFile())
        return QString();
    const QString folder = folderFor(livePath);
    QDir dir(folder);
    if (dir.exists(fileNameFor(today)))
        return QString();

    // A damaged file returns here, before the rotation, so that bad content cannot push out older
    // copies.
    if (const QString problem = DataFileCheck::asLiveFile(livePath); !problem.isEmpty()) {
        return QStringLiteral("数据库文件“%1”没有通过检查（%2），今天没有建立自动备份；"
                              "文件夹“%3”中以前的自动备份都保留着。")
            .arg(QDir::toNativeSeparators(livePath), problem, QDir::toNativeSeparators(folder));
    }
    if (!dir.exists() && !QDir().mkpath(folder)) {
        return QStringLiteral("无法建立自动备份的文件夹“%1”，今天没有建立自动备份。")
            .arg(QDir::toNativeSeparators(folder));
    }
    removeStaleTemporaries(dir);
    QString error;
    if (!FileCopy::copy(livePath, dir.filePath(fileNameFor(today)), &error)) {
        return QStringLiteral("无法在文件夹“%1”中建立今天的自动备份：%2")
            .arg(QDir::toNativeSeparators(folder), error);
    }

    QList<QDate> days;
    // Read after the copy, so today's file counts as one of the daily ones.
    const QList<Copy> all = copies(folder);
    for (const Copy &c : all)
        days.append(c.date);
    const QList<QDate> keep = daysToKeep(days);
    for (const Copy &c : all) {
        if (!keep.contains(c.date))
            QFile::remove(c.path);
    }
    return QString();
}

Summary summarize(const QString &path)
{
    Summary s;
    Connection cn;
    cn.SetConnectionString(connectionStringOf(path));
    cn.SetReadOnly(true);
    try {
        cn.Open();
        const std::pair<QString, TableSummary *> tables[] = {
            {Tables::units(), &s.units}, {Tables::visits(), &s.visits}, {Tables::sales(), &s.sales}};
        for (const auto &[table, out] : tables) {
            // max(ID) is NULL on an empty table; coalesce turns it into 0.
            const QStringList row = firstRow(
                cn, QStringLiteral("SELECT count(*), coalesce(max(ID), 0) FROM \"%1\"").arg(table));
            out->rows = row.value(0).toLongLong();
            out->maxId = row.value(1).toLongLong();
        }
        cn.Close();
        s.ok = true;
    } catch (const DataError &e) {
        // ok stays false, though counts of tables read before the error may already be filled in.
        s.error = e.text();
    }
    return s;
}

} // namespace AutoBackup
