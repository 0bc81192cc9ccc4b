/*
 * Builds a large SQLite database for benchmarks, or reuses one, and measures this process's memory
 * and the time of shell commands. make() leaves an empty marker file beside the database with the
 * counts in its name, and reuses the database only when both are there. Units are inserted first,
 * because the visit and sales inserts join against the unit rows to get their ids.
 */
#include "support/LargeDatabase.h"

#include "data/Schema.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace LargeDatabase {

namespace {
// Runs all statements in the string, up to the first error. The message is SQLite's own
// allocation, so it is copied and freed before the throw.
void exec(sqlite3 *db, const QString &sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}
} // namespace

QString make(const QString &path, int units, int visitsPer, int salesPer)
{
    // For a path ending in a.db with counts 1000, 5 and 3 the marker ends in a.db.1000-5-3.
    const QString marker = path + QStringLiteral(".%1-%2-%3").arg(units).arg(visitsPer).arg(salesPer);
    if (QFileInfo::exists(path) && QFileInfo::exists(marker))
        return path;
    QFile::remove(path);
    QFile::remove(marker);
    Schema::createEmptyDatabase(path);
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    exec(db, QStringLiteral("PRAGMA synchronous=OFF; BEGIN;"));
    // A recursive counter fills the tables set-wise: much faster than row by row.
    exec(db, QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < %1) "
        "INSERT INTO 单位信息 (单位名称, 单位性质, 地址, 省市, 邮编, 联系人, 职务, 手机, 联系人1, 职务1, 手机1, "
        "联系人2, 职务2, 手机2, 电话, 传真, 开户行, 账号, 税务登记号) "
        "SELECT '单位' || i, '私营', '某省某市某路' || i || '号', "
        "CASE i % 6 WHEN 0 THEN '北京' WHEN 1 THEN '上海' WHEN 2 THEN '广东' WHEN 3 THEN '江苏' WHEN 4 THEN '浙江' ELSE '四川' END, "
        "printf('%06d', i % 1000000), '联系人' || i, '经理', '139' || printf('%08d', i), '副联系人' || i, '业务员', "
        "'138' || printf('%08d', i), '', '', '', '010-' || printf('%08d', i), '010-' || printf('%08d', i + 1), "
        "'工商银行', '6222' || printf('%012d', i), '91' || printf('%016d', i) FROM n;").arg(units));
    // The counter emits its first row before testing the limit, so 0 would still give one visit
    // per unit without this check. Months come from the remainder: j = 1 gives 02, j = 12 gives
    // 01.
    if (visitsPer > 0)
        exec(db, QStringLiteral(
            "WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j+1 FROM k WHERE j < %1) "
            "INSERT INTO 拜访记录 (单位ID, 日期, 评定, 拜访小结) "
            "SELECT u.ID, '2026-' || printf('%02d', 1 + (k.j % 12)) || '-01', "
            "CASE k.j % 4 WHEN 0 THEN '很好' WHEN 1 THEN '好' WHEN 2 THEN '一般' ELSE '差' END, "
            "'第' || k.j || '次拜访，洽谈顺利。' FROM 单位信息 u, k;").arg(visitsPer));
    // Guarded for the same reason. Unit ID 200 with j = 3 gets 产品403, from 1403 % 1000, at 103.00.
    if (salesPer > 0)
        exec(db, QStringLiteral(
            "WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j+1 FROM k WHERE j < %1) "
            "INSERT INTO 销售记录 (单位ID, 产品, 价格, 备注) "
            "SELECT u.ID, '产品' || ((u.ID * 7 + k.j) % 1000), (100 + k.j) || '.00', '备注' || k.j FROM 单位信息 u, k;")
                 .arg(salesPer));
    exec(db, QStringLiteral("COMMIT;"));
    sqlite3_close(db);
    // Written after the commit, so a build that throws or is interrupted leaves no marker and is
    // redone next time.
    QFile m(marker);
    m.open(QIODevice::WriteOnly);
    return path;
}

double peakRssMiB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux reports ru_maxrss in KiB, hence a single division.
    return double(ru.ru_maxrss) / 1024.0;
}

double rssMiB()
{
    // The second field of statm is the resident size in pages: 25600 pages of 4096 bytes make 100
    // MiB. An unreadable file gives 0.
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * 4096.0 / (1024.0 * 1024.0);
}

double timeCommand(const QString &command)
{
    QElapsedTimer t;
    t.start();
    // The exit status is dropped, so a failing command still yields its elapsed time, shell start
    // included.
    const int rc = std::system(command.toUtf8().constData());
    (void)rc;
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace LargeDatabase
