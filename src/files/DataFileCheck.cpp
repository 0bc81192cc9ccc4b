/*
 * Decides whether a database file is close enough to this program's own to be restored or
 * imported, and answers with the first obstacle found, in words for the user. The yardstick is not
 * written out by hand: the expected table shapes come from running the program's schema script and
 * inspecting the result. The restore and import checks both pass each table through one
 * comparison, which stops early for an import and goes on to keys, storage and constraints for a
 * restore. Restores then add whole-file checks, whose queries rely on the shapes having passed.
 * Database errors thrown while a file is open become the returned reason.
 */
#include "files/DataFileCheck.h"

#include "data/Datamodule.h"
#include "data/Schema.h"
#include "files/DataFileUse.h"
#include "platform/db/Connection.h"
#include "platform/db/DataError.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/DatabaseInspector.h"
#include "platform/db/RowReader.h"

#include <QHash>
#include <QStringList>

namespace {

const QStringList &tableNames()
{
    static const QStringList names{Tables::units(), Tables::visits(), Tables::sales()};
    return names;
}

// The engine's own table of key counters.
QString sequenceTable()
{
    return QStringLiteral("sqlite_sequence");
}

// Our own tables, and the counters' table the engine makes for them, read from the schema
// the program is built with.
const TableShape &ours(const QString &table)
{
    // Built on the first call and kept, so the schema script runs once however many files are
    // checked.
    static const QHash<QString, TableShape> shapes = [] {
        QHash<QString, TableShape> out;
        const auto db = DatabaseInspector::fromScript(Schema::sql());
        for (const QString &t : tableNames() + QStringList{sequenceTable()})
            out.insert(t, db->table(t));
        return out;
    }();
    // Only the three names of tableNames() and sequenceTable() are in the hash; any other name
    // would dereference end(). Dereferencing the iterator also gives a reference into the static
    // hash, not to a temporary.
    return *shapes.find(table);
}

enum class Use {
    Reading, // the import: names, order and types
    Whole,   // a restore: everything that decides what the file accepts and how
};

QString namesProblem(const TableShape &have, const TableShape &want)
{
    const QString &t = want.name;
    // Only the columns both tables have are compared by position; a difference in count is told
    // afterwards. With ID, A, B wanted, a file with ID, B fails at field 2, while one with ID, A
    // passes the loop (n = 2) and is told that B is missing.
    const auto n = std::min(have.columns.size(), want.columns.size());
    for (int i = 0; i < n; ++i) {
        if (have.columns.at(i).name != want.columns.at(i).name)
            return QStringLiteral("表“%1”的第 %2 个字段是“%3”，本程序的是“%4”（字段的名称或顺序不同）")
                .arg(t, QString::number(i + 1), have.columns.at(i).name, want.columns.at(i).name);
    }
    if (have.columns.size() < want.columns.size())
        return QStringLiteral("表“%1”缺少字段“%2”").arg(t, want.columns.at(n).name);
    if (have.columns.size() > want.columns.size())
        return QStringLiteral("表“%1”多出字段“%2”").arg(t, have.columns.at(n).name);
    return QString();
}

// Names and order already agree.
QString typesProblem(const TableShape &have, const TableShape &want)
{
    const QString &t = want.name;
    for (int i = 0; i < have.columns.size(); ++i) {
        const ColumnShape &h = have.columns.at(i);
        const ColumnShape &w = want.columns.at(i);
        // Case aside, the declared text must match: "integer" passes for "INTEGER", "INT" does
        // not.
        if (h.declaredType.compare(w.declaredType, Qt::CaseInsensitive) != 0)
            return QStringLiteral("表“%1”的字段“%2”声明的类型是“%3”，本程序的是“%4”")
                .arg(t, h.name, h.declaredType, w.declaredType);
        if (h.generated != w.generated)
            return QStringLiteral("表“%1”的字段“%2”是计算出来的字段").arg(t, h.name);
    }
    return QString();
}

// The order of the tests decides which message the user sees, so the specific ones come before the
// general ones. Columns may be indexed in step only after namesProblem has shown that both lists
// are equally long.
QString tableProblem(const TableShape &have, const TableShape &want, Use use)
{
    const QString &t = want.name;
    switch (have.kind) {
    case TableShape::Kind::Missing: return QStringLiteral("缺少表“%1”").arg(t);
    case TableShape::Kind::View: return QStringLiteral("“%1”是视图，不是表").arg(t);
    case TableShape::Kind::Virtual: return QStringLiteral("“%1”是虚拟表，不是普通的表").arg(t);
    case TableShape::Kind::Table: break;
    }
    if (const QString p = namesProblem(have, want); !p.isEmpty())
        return p;
    if (use == Use::Reading)
        return typesProblem(have, want);

    if (!have.ordinaryStorage)
        return QStringLiteral("表“%1”不是普通的表（WITHOUT ROWID 或 STRICT）").arg(t);
    for (int i = 0; i < have.columns.size(); ++i) {
        const ColumnShape &h = have.columns.at(i);
        const ColumnShape &w = want.columns.at(i);
        // A key column's type is tested here, ahead of typesProblem, because in SQLite only a key
        // declared exactly INTEGER stands for the row's own number. An ID declared INT therefore
        // gets the message about the key, not the one about types.
        if (h.primaryKey != w.primaryKey || h.autoIncrement != w.autoIncrement
            || (w.primaryKey && h.declaredType.compare(w.declaredType, Qt::CaseInsensitive) != 0))
            return QStringLiteral("表“%1”的主键与本程序的不同：本程序的主键是自动编号的整数字段“ID”").arg(t);
    }
    if (const QString p = typesProblem(have, want); !p.isEmpty())
        return p;
    for (int i = 0; i < have.columns.size(); ++i) {
        const ColumnShape &h = have.columns.at(i);
        // Compares the whole column shape, to catch what the narrower tests above let through.
        if (h != want.columns.at(i))
            return QStringLiteral("表“%1”的字段“%2”带有本程序没有的约束、默认值或排序规则").arg(t, h.name);
    }
    // Refused outright, not compared with `want`: if our own schema ever gained a CHECK, this
    // would turn away our own backups too. The same goes for the constraining indexes below.
    if (have.hasCheck)
        return QStringLiteral("表“%1”带有本程序没有的 CHECK 约束").arg(t);
    if (have.foreignKeys != want.foreignKeys)
        return QStringLiteral("表“%1”与其他表的关联（外键）与本程序的不同").arg(t);
    if (!have.constrainingIndexes.isEmpty())
        return QStringLiteral("表“%1”的索引“%2”会限制或计算字段的值").arg(t, have.constrainingIndexes.constFirst());
    return QString();
}

QString damageText(const QString &finding)
{
    return finding.isEmpty() ? QString() : QStringLiteral("数据库文件已损坏（%1）").arg(finding);
}

} // namespace

namespace DataFileCheck {

QString forRestore(const QString &path, Details details)
{
    if (const QString p = DatabaseFile::kindProblem(path); !p.isEmpty())
        return p;
    try {
        Connection cn;
        // Must come before Open(), so that checking the user's file does not write to it.
        cn.SetReadOnly(true);
        cn.SetConnectionString(QStringLiteral("Data Source=") + path);
        cn.Open();
        const DatabaseInspector file(cn);
        for (const QString &t : tableNames()) {
            if (const QString p = tableProblem(file.table(t), ours(t), Use::Whole); !p.isEmpty())
                return p;
        }
        // Redeclared, it breaks every add; the engine makes it the same way in every file.
        if (const QString p = tableProblem(file.table(sequenceTable()), ours(sequenceTable()), Use::Whole); !p.isEmpty())
            return p;
        // The live file would run them on every write of ours.
        if (const QStringList triggers = file.triggers(); !triggers.isEmpty())
            return QStringLiteral("文件中有本程序没有的触发器“%1”").arg(triggers.constFirst());
        if (const QStringList views = file.views(); !views.isEmpty())
            return QStringLiteral("文件中有本程序没有的视图“%1”").arg(views.constFirst());
        if (const QString p = damageText(file.damage(DatabaseInspector::Check::Thorough)); !p.isEmpty())
            return p;
        // These queries name the ID columns and the counters' seq, and strayDetails names 单位ID, so
        // they may run only after the table shapes have passed.
        if (const QString p = DataFileUse::keysProblem(cn); !p.isEmpty())
            return p;
        if (details == Details::MustBelong) {
            if (const QString p = DataFileUse::strayDetails(cn); !p.isEmpty())
                return p + QStringLiteral("，恢复后没有单位能显示这些记录");
        }
        return QString();
    } catch (const DataError &e) {
        return e.text();
    }
}

QString asLiveFile(const QString &path)
{
    // Not read-only, unlike forRestore: rolling back a hot journal has to write to the file.
    Connection cn;
    cn.SetConnectionString(QStringLiteral("Data Source=") + path);
    try {
        cn.Open();
        QString result;
        {
            // quick_check gives one row "ok" for a sound file, otherwise a row per finding; these
            // are joined, so findings a and b come back as "a; b". The inner block ends the reader
            // before the connection is closed.
            RowReader r(cn, QStringLiteral("SELECT group_concat(quick_check, '; ') FROM pragma_quick_check"));
            if (r.next())
                result = r.text(0);
        }
        cn.Close();
        return result == QLatin1String("ok") ? QString() : result;
    } catch (const DataError &e) {
        return e.text();
    }
}

QString forRestoreInPlace(const QString &path)
{
    // Goes first because it opens the file read-only; asLiveFile, which may write, then sees only
    // a file that has passed.
    if (const QString p = forRestore(path); !p.isEmpty())
        return p;
    if (const QString p = asLiveFile(path); !p.isEmpty())
        return QStringLiteral("作为本程序的数据库文件打开时没有通过检查，以后每次启动都将无法建立自动备份。\n%1").arg(p);
    return QString();
}

QString forImport(Connection &cn)
{
    try {
        const DatabaseInspector file(cn);
        if (const QString p = damageText(file.damage(DatabaseInspector::Check::Quick)); !p.isEmpty())
            return p;
        for (const QString &t : tableNames()) {
            // Use::Reading ends after names and types, so keys, constraints and foreign keys that
            // differ from ours do not stop an import.
            if (const QString p = tableProblem(file.table(t), ours(t), Use::Reading); !p.isEmpty())
                return p;
        }
        return QString();
    } catch (const DataError &e) {
        return e.text();
    }
}

} // namespace DataFileCheck
