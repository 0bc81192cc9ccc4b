#include "common/TestEnv.h"

#include "data/Schema.h"
#include "platform/shell/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sqlite3.h>

TestEnv::TestEnv(bool withDatabase)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    AppPaths::setExecutablePathForTesting(exePath());
    if (withDatabase)
        Schema::createEmptyDatabase(dbPath());
}

TestEnv::~TestEnv()
{
    AppPaths::setExecutablePathForTesting(QString());
}

QString TestEnv::exePath() const { return m_dir.path() + QStringLiteral("/bin/orvane"); }
QString TestEnv::dbPath() const { return m_dir.path() + QStringLiteral("/data/kdx.dat"); }
QString TestEnv::iniPath() const { return m_dir.path() + QStringLiteral("/bin/orvane.INI"); }

QString TestEnv::makeDatabase(const QString &name) const
{
    const QString path = m_dir.path() + QLatin1Char('/') + name;
    Schema::createEmptyDatabase(path);
    return path;
}

void TestEnv::writeIni(const QByteArray &bytes) const
{
    QFile f(iniPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the settings file");
    f.write(bytes);
}

QByteArray TestEnv::readIni() const
{
    QFile f(iniPath());
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// ---- SqlFile ---------------------------------------------------------------

SqlFile::SqlFile(const QString &path)
{
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qFatal("SqlFile: cannot open %s", qPrintable(path));
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_exec(m_db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
}

SqlFile::~SqlFile()
{
    sqlite3_close(m_db);
}

void SqlFile::exec(const QString &sql)
{
    char *err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QByteArray msg = err ? QByteArray(err) : QByteArray("?");
        sqlite3_free(err);
        qFatal("SqlFile::exec failed: %s: %s", qPrintable(sql), msg.constData());
    }
}

QList<QStringList> SqlFile::rows(const QString &sql)
{
    QList<QStringList> out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        qFatal("SqlFile::rows: %s: %s", qPrintable(sql), sqlite3_errmsg(m_db));
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c))));
        out.append(row);
    }
    sqlite3_finalize(st);
    return out;
}

QString SqlFile::value(const QString &sql)
{
    const auto r = rows(sql);
    return r.isEmpty() || r.constFirst().isEmpty() ? QString() : r.constFirst().constFirst();
}

int SqlFile::count(const QString &table)
{
    return value(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).toInt();
}

qint64 SqlFile::addUnit(const QList<QPair<QString, QString>> &values)
{
    QStringList cols, marks;
    for (int i = 0; i < values.size(); ++i) {
        cols.append(QLatin1Char('"') + values.at(i).first + QLatin1Char('"'));
        marks.append(QStringLiteral("?"));
    }
    const QString sql = values.isEmpty()
        ? QStringLiteral("INSERT INTO 单位信息 DEFAULT VALUES")
        : QStringLiteral("INSERT INTO 单位信息 (%1) VALUES (%2)").arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        qFatal("addUnit: %s", sqlite3_errmsg(m_db));
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray v = values.at(i).second.toUtf8();
        sqlite3_bind_text(st, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(st) != SQLITE_DONE)
        qFatal("addUnit: %s", sqlite3_errmsg(m_db));
    sqlite3_finalize(st);
    return sqlite3_last_insert_rowid(m_db);
}

qint64 SqlFile::addUnit(const QString &name)
{
    return addUnit({{QStringLiteral("单位名称"), name}});
}

namespace {
qint64 addDetail(sqlite3 *db, const char *sql, qint64 unitId, const QStringList &vals)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        qFatal("addDetail: %s", sqlite3_errmsg(db));
    sqlite3_bind_int64(st, 1, unitId);
    for (int i = 0; i < vals.size(); ++i) {
        const QByteArray v = vals.at(i).toUtf8();
        sqlite3_bind_text(st, i + 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(st) != SQLITE_DONE)
        qFatal("addDetail: %s", sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return sqlite3_last_insert_rowid(db);
}
} // namespace

qint64 SqlFile::addSale(qint64 unitId, const QString &product, const QString &price, const QString &remark)
{
    return addDetail(m_db, "INSERT INTO 销售记录 (单位ID, 产品, 价格, 备注) VALUES (?1, ?2, ?3, ?4)", unitId,
                     {product, price, remark});
}

qint64 SqlFile::addVisit(qint64 unitId, const QString &date, const QString &rating, const QString &summary)
{
    return addDetail(m_db, "INSERT INTO 拜访记录 (单位ID, 日期, 评定, 拜访小结) VALUES (?1, ?2, ?3, ?4)", unitId,
                     {date, rating, summary});
}
