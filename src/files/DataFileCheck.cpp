#include "files/DataFileCheck.h"

#include "data/Datamodule.h"
#include "data/Schema.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <sqlite3.h>

namespace {

struct Stmt
{
    sqlite3_stmt *st = nullptr;
    Stmt(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~Stmt() { sqlite3_finalize(st); }
    bool ok() const { return st != nullptr; }
    void bind(int i, const QString &text)
    {
        const QByteArray u = text.toUtf8();
        sqlite3_bind_text(st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    QString text(int col) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, col)));
    }
};

QString engineError(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

const QStringList &tableNames()
{
    static const QStringList names{Tables::units(), Tables::visits(), Tables::sales()};
    return names;
}

// The columns of `table` in order, generated ones included (a SELECT * returns them too);
// empty if there is no such table.
QStringList columnsOf(sqlite3 *db, const QString &table, QString *error)
{
    QStringList out;
    Stmt st(db, "SELECT name FROM pragma_table_xinfo(?1) ORDER BY cid");
    if (!st.ok()) {
        *error = engineError(db);
        return out;
    }
    st.bind(1, table);
    int rc;
    while ((rc = sqlite3_step(st.st)) == SQLITE_ROW)
        out.append(st.text(0));
    if (rc != SQLITE_DONE)
        *error = engineError(db);
    return out;
}

// Our own columns, read from the schema the program is built with.
const QHash<QString, QStringList> &ourColumns()
{
    static const QHash<QString, QStringList> columns = [] {
        QHash<QString, QStringList> out;
        sqlite3 *db = nullptr;
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
        const QByteArray script = Schema::sql().toUtf8();
        sqlite3_exec(db, script.constData(), nullptr, nullptr, nullptr);
        for (const QString &t : tableNames()) {
            QString ignored;
            out.insert(t, columnsOf(db, t, &ignored));
        }
        sqlite3_close(db);
        return out;
    }();
    return columns;
}

// Whether `name` is a table (a view or nothing at all gives the reason).
QString requireTable(sqlite3 *db, const QString &name)
{
    Stmt st(db, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table','view')");
    if (!st.ok())
        return engineError(db);
    st.bind(1, name);
    const int rc = sqlite3_step(st.st);
    if (rc == SQLITE_DONE)
        return QStringLiteral("缺少表“%1”").arg(name);
    if (rc != SQLITE_ROW)
        return engineError(db);
    if (st.text(0) != QLatin1String("table"))
        return QStringLiteral("“%1”不是表").arg(name);
    return QString();
}

// Runs integrity_check or quick_check; empty when the engine answers "ok".
QString runCheck(sqlite3 *db, const char *pragma)
{
    Stmt st(db, pragma);
    if (!st.ok())
        return engineError(db);
    const int rc = sqlite3_step(st.st);
    if (rc != SQLITE_ROW)
        return engineError(db);
    const QString first = st.text(0);
    if (first == QLatin1String("ok") && sqlite3_step(st.st) == SQLITE_DONE)
        return QString();
    return QStringLiteral("数据库文件已损坏（%1）").arg(first.left(200));
}

} // namespace

namespace DataFileCheck {

QString headerProblem(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取文件");
    const QByteArray head = f.read(100);
    if (head.size() < 100 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return QStringLiteral("这不是本程序的数据文件");
    if (head.at(18) != 1 || head.at(19) != 1)
        return QStringLiteral("数据文件使用了本程序不支持的日志模式");
    return QString();
}

// The engine names its side files after the path it was given, and after the real file
// where that path goes through a link.
QStringList namesOf(const QString &dbPath)
{
    QStringList names{dbPath};
    const QString canonical = QFileInfo(dbPath).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != dbPath)
        names.append(canonical);
    return names;
}


QString forRestore(const QString &path)
{
    if (const QString p = headerProblem(path); !p.isEmpty())
        return p;
    sqlite3 *db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const QString e = db ? engineError(db) : QStringLiteral("无法打开");
        sqlite3_close(db);
        return e;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    QString problem;
    for (const QString &t : tableNames()) {
        problem = requireTable(db, t);
        if (!problem.isEmpty())
            break;
        const QStringList have = columnsOf(db, t, &problem);
        if (!problem.isEmpty())
            break;
        if (have != ourColumns().value(t)) {
            problem = QStringLiteral("表“%1”的字段与本程序的不同").arg(t);
            break;
        }
    }
    if (problem.isEmpty())
        problem = runCheck(db, "PRAGMA integrity_check");
    sqlite3_close(db);
    return problem;
}

QString forImport(sqlite3 *db)
{
    if (!db)
        return QStringLiteral("数据库连接未打开");
    if (const QString p = runCheck(db, "PRAGMA quick_check"); !p.isEmpty())
        return p;
    // The columns the import reads by name: the unit's key and name, the detail link, and the
    // visit and sale columns it compares.
    const QHash<QString, QStringList> named{
        {Tables::units(), {QStringLiteral("ID"), QStringLiteral("单位名称")}},
        {Tables::visits(), {QStringLiteral("单位ID"), QStringLiteral("日期"), QStringLiteral("评定")}},
        {Tables::sales(), {QStringLiteral("单位ID"), QStringLiteral("产品")}},
    };
    for (const QString &t : tableNames()) {
        if (const QString p = requireTable(db, t); !p.isEmpty())
            return p;
        QString error;
        const QStringList have = columnsOf(db, t, &error);
        if (!error.isEmpty())
            return error;
        const int want = int(ourColumns().value(t).size());
        if (have.size() != want)
            return QStringLiteral("表“%1”应有 %2 个字段，此文件中有 %3 个").arg(t).arg(want).arg(have.size());
        for (const QString &c : named.value(t)) {
            if (!have.contains(c, Qt::CaseInsensitive))
                return QStringLiteral("表“%1”缺少字段“%2”").arg(t, c);
        }
    }
    return QString();
}

QString pendingJournal(const QString &dbPath)
{
    for (const QString &b : namesOf(dbPath)) {
        for (const char *suffix : {"-journal", "-wal"}) {
            const QString side = b + QLatin1String(suffix);
            if (QFileInfo::exists(side))
                return side;
        }
    }
    return QString();
}

void removeSideFiles(const QString &dbPath)
{
    for (const QString &b : namesOf(dbPath)) {
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            QFile::remove(b + QLatin1String(suffix));
    }
}

} // namespace DataFileCheck
