#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class Connection;
struct sqlite3;

// How one column is declared.
struct ColumnShape
{
    QString name;
    QString declaredType;  // as written, e.g. "TEXT"
    bool notNull = false;
    QString defaultValue;  // the default's expression; empty without one
    bool primaryKey = false;
    bool autoIncrement = false; // an integer key the engine numbers and never hands out twice
    bool generated = false;
    QString collation;     // upper case, e.g. "BINARY"

    bool operator==(const ColumnShape &o) const
    {
        return name == o.name && declaredType.compare(o.declaredType, Qt::CaseInsensitive) == 0
            && notNull == o.notNull && defaultValue == o.defaultValue && primaryKey == o.primaryKey
            && autoIncrement == o.autoIncrement && generated == o.generated && collation == o.collation;
    }
    bool operator!=(const ColumnShape &o) const { return !(*this == o); }
};

struct ForeignKeyShape
{
    QString column;
    QString table;
    QString toColumn;
    QString onUpdate;
    QString onDelete;

    bool operator==(const ForeignKeyShape &o) const
    {
        return column == o.column && table.compare(o.table, Qt::CaseInsensitive) == 0 && toColumn == o.toColumn
            && onUpdate == o.onUpdate && onDelete == o.onDelete;
    }
    bool operator!=(const ForeignKeyShape &o) const { return !(*this == o); }
};

// How one table is built. Indexes only speed things up, except those that refuse or compute
// values; only those are listed.
struct TableShape
{
    enum class Kind { Missing, Table, View, Virtual };

    QString name;
    Kind kind = Kind::Missing;
    bool ordinaryStorage = true; // rows numbered by the engine, no storage or typing rules of its own
    bool hasCheck = false;       // CHECK constraints
    QVector<ColumnShape> columns;
    QVector<ForeignKeyShape> foreignKeys;
    QStringList constrainingIndexes; // unique, partial, or on expressions or unknown collations
};

// Reads how a database is built and whether its pages are sound, and changes nothing.
class DatabaseInspector
{
public:
    // Works on an open connection, which it does not close.
    explicit DatabaseInspector(Connection &cn);
    ~DatabaseInspector();
    DatabaseInspector(const DatabaseInspector &) = delete;
    DatabaseInspector &operator=(const DatabaseInspector &) = delete;

    // Opens a file read-only; throws DataError when it cannot be read as a database.
    static std::unique_ptr<DatabaseInspector> openFile(const QString &path);
    // A database that exists only in memory, built by `script`; throws DataError.
    static std::unique_ptr<DatabaseInspector> fromScript(const QString &script);

    TableShape table(const QString &name) const;
    QStringList triggers() const;
    QStringList views() const;

    enum class Check { Quick, Thorough };
    // Empty when every page is sound, else the engine's first finding.
    QString damage(Check how) const;

private:
    DatabaseInspector() = default;
    QStringList namesOfType(const char *type) const;

    sqlite3 *m_db = nullptr;
    std::unique_ptr<Connection> m_ownConnection;
    bool m_ownsHandle = false;
};
