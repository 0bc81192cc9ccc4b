#include "platform/db/DatabaseInspector.h"

#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/SqliteEngine.h"

#include <sqlite3.h>

namespace {

QString textOf(const SqliteStatement &st, int column)
{
    // The text call comes before the byte count: it may convert the value to UTF-8, and the count
    // then refers to that form. NULL becomes a null QString, which compares equal to an empty one.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st.get(), column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st.get(), column)) : QString();
}

bool isNameChar(QChar c)
{
    // Matches what the engine accepts inside an unquoted name, so that words are read whole:
    // CHECKED or my_check is one word and never matches CHECK.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() >= 0x80;
}

// Whether a CREATE TABLE text holds a CHECK constraint: the keyword outside comments, string
// literals and quoted names (it cannot be a bare column name).
bool declaresCheck(const QString &sql)
{
    const int n = int(sql.size());
    int i = 0;
    // Moves past the next `end`; when there is none, moves to the end of the text, which ends the
    // scan.
    auto skipTo = [&](const QString &end) {
        const int at = int(sql.indexOf(end, i));
        i = at < 0 ? n : at + int(end.size());
    };
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            skipTo(QStringLiteral("\n"));
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            i += 2;
            skipTo(QStringLiteral("*/"));
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            ++i;
            skipTo(QString(c)); // a doubled quote just starts the next quoted piece
        } else if (c == QLatin1Char('[')) {
            ++i;
            skipTo(QStringLiteral("]"));
        } else if (isNameChar(c)) {
            const int start = i;
            while (i < n && isNameChar(sql.at(i)))
                ++i;
            // In `a TEXT DEFAULT 'CHECK', b INT check(b > 0)` the literal is skipped as a quoted
            // piece, and the later bare word gives true in any case.
            if (QStringView(sql).mid(start, i - start).compare(QLatin1String("CHECK"), Qt::CaseInsensitive) == 0)
                return true;
        } else {
            ++i;
        }
    }
    return false;
}

bool builtInCollation(const QString &name)
{
    return name.isEmpty() || name.compare(QLatin1String("BINARY"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("RTRIM"), Qt::CaseInsensitive) == 0;
}

} // namespace

DatabaseInspector::DatabaseInspector(Connection &cn) : m_db(cn.requireHandle(QStringLiteral("检查数据库"))) {}

DatabaseInspector::~DatabaseInspector()
{
    if (m_ownsHandle) {
        // sqlite3_close refuses with SQLITE_BUSY while prepared statements remain, leaving the
        // handle open, so cached ones go first.
        SqliteStatement::releaseCached(m_db);
        sqlite3_close(m_db);
    }
    // An owned connection closes itself.
}

std::unique_ptr<DatabaseInspector> DatabaseInspector::openFile(const QString &path)
{
    auto cn = std::make_unique<Connection>();
    cn->SetReadOnly(true);
    cn->SetConnectionString(QStringLiteral("Data Source=") + path);
    cn->Open();
    std::unique_ptr<DatabaseInspector> out(new DatabaseInspector);
    out->m_db = cn->handle();
    // The Connection object itself stays where it is, so the handle taken above remains valid.
    // m_ownsHandle stays false, or the handle would be closed twice.
    out->m_ownConnection = std::move(cn);
    return out;
}

std::unique_ptr<DatabaseInspector> DatabaseInspector::fromScript(const QString &script)
{
    std::unique_ptr<DatabaseInspector> out(new DatabaseInspector);
    if (sqlite3_open_v2(":memory:", &out->m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle that has to be closed. Ownership is not set
        // yet, so the destructor will not do it.
        sqlite3_close(out->m_db);
        out->m_db = nullptr;
        throw DataError(QStringLiteral("无法建立内存数据库。"));
    }
    // Set before the script runs, so that a failing script closes the database when `out` is
    // destroyed by the throw.
    out->m_ownsHandle = true;
    char *err = nullptr;
    const QByteArray utf8 = script.toUtf8();
    if (sqlite3_exec(out->m_db, utf8.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString text = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errmsg(out->m_db));
        sqlite3_free(err);
        throw DataError(text);
    }
    return out;
}

// Finds the entry first, since its kind decides whether there is more to read: a missing name, a
// view or a virtual table returns early with no columns. For a table, the later queries use the
// name as the schema spells it, not as the caller did.
TableShape DatabaseInspector::table(const QString &name) const
{
    TableShape t;
    t.name = name;
    QString sql;
    {
        SqliteStatement st(m_db, QByteArray("SELECT type, name, sql FROM main.sqlite_schema "
                                      "WHERE name = ?1 COLLATE NOCASE AND type IN ('table', 'view')"));
        st.bindText(1, name);
        if (!st.step())
            return t;
        if (textOf(st, 0) == QLatin1String("view")) {
            t.kind = TableShape::Kind::View;
            return t;
        }
        t.name = textOf(st, 1);
        sql = textOf(st, 2);
    }
    // The schema lists virtual tables under type 'table' too; only the stored statement tells them
    // apart.
    if (sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive)) {
        t.kind = TableShape::Kind::Virtual;
        return t;
    }
    t.kind = TableShape::Kind::Table;
    t.hasCheck = declaresCheck(sql);
    const QByteArray tableUtf8 = t.name.toUtf8();
    {
        SqliteStatement st(m_db, QByteArray("SELECT wr, \"strict\" FROM pragma_table_list(?1) WHERE schema = 'main'"));
        st.bindText(1, t.name);
        if (st.step())
            t.ordinaryStorage = sqlite3_column_int(st.get(), 0) == 0 && sqlite3_column_int(st.get(), 1) == 0;
    }
    {
        SqliteStatement st(m_db, QByteArray("SELECT name, type, \"notnull\", dflt_value, pk, hidden "
                                      "FROM pragma_table_xinfo(?1, 'main') ORDER BY cid"));
        st.bindText(1, t.name);
        while (st.step()) {
            ColumnShape c;
            c.name = textOf(st, 0);
            c.declaredType = textOf(st, 1);
            c.notNull = sqlite3_column_int(st.get(), 2) != 0;
            c.defaultValue = textOf(st, 3);
            // pk is the column's 1-based place in the primary key, so every column of a composite
            // key is marked.
            c.primaryKey = sqlite3_column_int(st.get(), 4) != 0;
            // Virtual tables have already returned, so a non-zero `hidden` here means a generated
            // column, virtual or stored.
            c.generated = sqlite3_column_int(st.get(), 5) != 0;
            const QByteArray column = c.name.toUtf8();
            const char *collation = nullptr;
            int autoInc = 0;
            if (sqlite3_table_column_metadata(m_db, "main", tableUtf8.constData(), column.constData(), nullptr,
                                              &collation, nullptr, nullptr, &autoInc)
                == SQLITE_OK) {
                c.autoIncrement = autoInc != 0;
                c.collation = QString::fromUtf8(collation ? collation : "BINARY").toUpper();
            }
            t.columns.append(c);
        }
    }
    {
        // A composite key gives one entry per column, in order: (a, b) referencing p(x, y) yields
        // a to x, then b to y.
        SqliteStatement st(m_db, QByteArray("SELECT \"from\", \"table\", \"to\", on_update, on_delete "
                                      "FROM pragma_foreign_key_list(?1, 'main') ORDER BY id, seq"));
        st.bindText(1, t.name);
        while (st.step())
            t.foreignKeys.append({textOf(st, 0), textOf(st, 1), textOf(st, 2), textOf(st, 3), textOf(st, 4)});
    }
    QStringList indexes;
    {
        SqliteStatement st(m_db, QByteArray("SELECT name, \"unique\", partial FROM pragma_index_list(?1, 'main')"));
        st.bindText(1, t.name);
        while (st.step()) {
            const QString index = textOf(st, 0);
            if (sqlite3_column_int(st.get(), 1) != 0 || sqlite3_column_int(st.get(), 2) != 0)
                t.constrainingIndexes.append(index);
            else
                indexes.append(index);
        }
    }
    for (const QString &index : std::as_const(indexes)) {
        // key = 1 leaves out the trailing columns the engine adds to locate the row. A negative
        // cid is no table column, as with an expression.
        SqliteStatement st(m_db, QByteArray("SELECT cid, coll FROM pragma_index_xinfo(?1, 'main') WHERE key = 1"));
        st.bindText(1, index);
        while (st.step()) {
            if (sqlite3_column_int(st.get(), 0) < 0 || !builtInCollation(textOf(st, 1))) {
                t.constrainingIndexes.append(index);
                // One such column is enough; going on could list the index twice.
                break;
            }
        }
    }
    return t;
}

QStringList DatabaseInspector::namesOfType(const char *type) const
{
    QStringList out;
    // Sorted by name, so the order of creation does not affect the list.
    SqliteStatement st(m_db, QByteArray("SELECT name FROM main.sqlite_schema WHERE type = ?1 ORDER BY name"));
    st.bindText(1, QString::fromLatin1(type));
    while (st.step())
        out.append(textOf(st, 0));
    return out;
}

QStringList DatabaseInspector::triggers() const
{
    return namesOfType("trigger");
}

QStringList DatabaseInspector::views() const
{
    return namesOfType("view");
}

QString DatabaseInspector::damage(Check how) const
{
    // The quick check skips comparing index contents with their tables, which makes it faster but
    // less thorough.
    SqliteStatement st(m_db, QByteArray(how == Check::Quick ? "PRAGMA quick_check" : "PRAGMA integrity_check"));
    if (!st.step())
        return QStringLiteral("检查没有结果");
    const QString first = textOf(st, 0);
    // A sound database gives exactly one row, "ok". The text was copied before this second step,
    // which invalidates the first row's values.
    if (first == QLatin1String("ok") && !st.step())
        return QString();
    return first.left(200);
}
