/*
 * Lays out a folder with settings and database files for the program under test, and gives tests
 * their own way into a database. TestEnv directs AppPaths to an executable path inside that
 * folder. SqlFile takes the same SQL for an SQLite file or a server: with m_pg set, statements
 * pass through forServer() first, otherwise they go to the sqlite3 handle. The add helpers all end
 * in insert(), which returns the new row's ID. SqlFile reports failures through qFatal, so callers
 * have no error code to check.
 */
#include "common/TestEnv.h"

#include "common/TestServer.h"

#include "data/Schema.h"
#include "platform/db/DataError.h"
#include "platform/db/PgConnection.h"
#include "platform/db/PgEngine.h"
#include "platform/db/Statement.h"
#include "platform/shell/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sqlite3.h>

TestEnv::TestEnv(bool withDatabase)
{
    // Both folders must exist before anything is written: neither QFile nor SQLite creates a
    // missing parent folder.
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
    // The file lands beside bin and data, so with a plain name it is separate from the database at
    // dbPath().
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
    // A missing settings file reads the same as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// ---- SqlFile ---------------------------------------------------------------

SqlFile::SqlFile(const QString &path)
{
    // Without SQLITE_OPEN_CREATE a wrong path ends the run here instead of leaving a new, empty
    // database behind.
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qFatal("SqlFile: cannot open %s", qPrintable(path));
    // Another connection may hold a lock for a moment; waiting up to 5 seconds avoids an immediate
    // SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 5000);
    // SQLite keeps this setting per connection, and it is normally off, so without it writes made
    // here could break references unnoticed.
    sqlite3_exec(m_db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
}

SqlFile::SqlFile(const Server &server) : m_pg(std::make_unique<PgConnection>())
{
    try {
        m_pg->open(server.conninfo);
    } catch (const DataError &e) {
        qFatal("SqlFile: %s", qPrintable(e.text()));
    }
}

SqlFile::~SqlFile()
{
    // Null for a server connection, which m_pg closes by its own destruction.
    if (m_db)
        sqlite3_close(m_db);
}

// The server folds unquoted names to lower case, so a quoted "ID" must be "id" there.
QString SqlFile::forServer(const QString &sql) const
{
    QString out = QString::fromUtf8(PgEngine::serverSql(sql.toUtf8()));
    // Flips at each double quote, so only the text between a pair is lowered: "ID" becomes "id". A
    // doubled quote inside a name flips twice and changes nothing.
    bool quoted = false;
    for (QChar &c : out) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            c = c.toLower();
    }
    return out;
}

void SqlFile::exec(const QString &sql)
{
    if (m_pg) {
        try {
            m_pg->execScript(forServer(sql));
        } catch (const DataError &e) {
            qFatal("SqlFile::exec failed: %s: %s", qPrintable(sql), qPrintable(e.text()));
        }
        return;
    }
    char *err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The text is copied because the buffer from SQLite is freed before the message is
        // printed.
        const QByteArray msg = err ? QByteArray(err) : QByteArray("?");
        sqlite3_free(err);
        qFatal("SqlFile::exec failed: %s: %s", qPrintable(sql), msg.constData());
    }
}

QList<QStringList> SqlFile::rows(const QString &sql)
{
    if (m_pg) {
        // This branch either returns or ends in qFatal, so the SQLite code below never runs with a
        // null m_db.
        try {
            return m_pg->rows(forServer(sql));
        } catch (const DataError &e) {
            qFatal("SqlFile::rows: %s: %s", qPrintable(sql), qPrintable(e.text()));
        }
    }
    QList<QStringList> out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        qFatal("SqlFile::rows: %s: %s", qPrintable(sql), sqlite3_errmsg(m_db));
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList row;
        // For an SQL NULL the column text is a null pointer, which fromUtf8 turns into a null
        // QString; in a comparison it equals an empty text.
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
    // No row gives a null QString, just as a NULL in the first column does, so a caller cannot
    // tell the two apart.
    return r.isEmpty() || r.constFirst().isEmpty() ? QString() : r.constFirst().constFirst();
}

int SqlFile::count(const QString &table)
{
    return value(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).toInt();
}

// One row added; its ID. `unitId` >= 0 is bound first, before the values.
qint64 SqlFile::insert(const QString &sql, const QStringList &values, qint64 unitId)
{
    if (m_pg) {
        QStringList params = values;
        if (unitId >= 0)
            params.prepend(QString::number(unitId));
        try {
            // The new ID comes back with the statement itself. As the clause is appended to the
            // text, `sql` must not end in a semicolon.
            return m_pg->value(forServer(sql) + QStringLiteral(" RETURNING id"), params).toLongLong();
        } catch (const DataError &e) {
            qFatal("SqlFile: %s: %s", qPrintable(sql), qPrintable(e.text()));
        }
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        qFatal("SqlFile: %s: %s", qPrintable(sql), sqlite3_errmsg(m_db));
    // Parameters count from 1. With unitId 7 and three values, 7 goes to ?1 and the values to ?2
    // to ?4; with a negative unitId the values start at ?1.
    int next = 1;
    if (unitId >= 0)
        sqlite3_bind_int64(st, next++, unitId);
    for (const QString &value : values) {
        const QByteArray v = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because `v` is gone before the
        // statement is stepped.
        sqlite3_bind_text(st, next++, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(st) != SQLITE_DONE)
        qFatal("SqlFile: %s: %s", qPrintable(sql), sqlite3_errmsg(m_db));
    sqlite3_finalize(st);
    return sqlite3_last_insert_rowid(m_db);
}

qint64 SqlFile::addUnit(const QList<QPair<QString, QString>> &values)
{
    QStringList cols, marks, vals;
    for (const auto &[column, value] : values) {
        cols.append(QLatin1Char('"') + column + QLatin1Char('"'));
        marks.append(QStringLiteral("?"));
        vals.append(value);
    }
    // Columns A and B give ("A","B") VALUES (?,?), with the values bound later, so they may hold
    // quotes. An empty list needs DEFAULT VALUES, since SQLite accepts no empty column list.
    const QString sql = values.isEmpty()
        ? QStringLiteral("INSERT INTO 单位信息 DEFAULT VALUES")
        : QStringLiteral("INSERT INTO 单位信息 (%1) VALUES (%2)").arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    return insert(sql, vals);
}

qint64 SqlFile::addUnit(const QString &name)
{
    return addUnit({{QStringLiteral("单位名称"), name}});
}

qint64 SqlFile::addSale(qint64 unitId, const QString &product, const QString &price, const QString &remark)
{
    // ?1 is the unit, so unitId must not be negative: insert() would leave it out and bind the
    // product there instead.
    return insert(QStringLiteral("INSERT INTO 销售记录 (单位ID, 产品, 价格, 备注) VALUES (?1, ?2, ?3, ?4)"),
                  {product, price, remark}, unitId);
}

qint64 SqlFile::addVisit(qint64 unitId, const QString &date, const QString &rating, const QString &summary)
{
    return insert(QStringLiteral("INSERT INTO 拜访记录 (单位ID, 日期, 评定, 拜访小结) VALUES (?1, ?2, ?3, ?4)"),
                  {date, rating, summary}, unitId);
}

QString SqlFile::refusal(const QString &name, const QString &event, const QString &table, const QString &when,
                         const QString &message)
{
    // Only builds the SQL; the caller has to run it. The dialect follows TestServer::wanted(), not
    // the connection, as no SqlFile member is consulted. `message` stands inside single quotes and
    // so must contain none.
    if (!TestServer::wanted()) {
        return QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 %4 BEGIN SELECT RAISE(ABORT, '%5'); END")
            .arg(name, event, table, when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when, message);
    }
    // PostgreSQL triggers call a function, hence two statements, with the function named after the
    // trigger plus _f. Its WHEN condition must be in parentheses. A percent sign in `message`
    // would be read by RAISE as a placeholder.
    return QStringLiteral("CREATE FUNCTION %1_f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '%5'; END $$;"
                          "CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW %4 EXECUTE FUNCTION %1_f()")
        .arg(name, event, table, when.isEmpty() ? QString() : QStringLiteral("WHEN (%1)").arg(when), message);
}
