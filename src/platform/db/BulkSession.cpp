/*
 * Turns each whole-table operation into the server's SQL and runs it at once on the one
 * PgConnection that the constructor opens. The session keeps no transaction state itself: the lock
 * wait, the tuning, the table locks and the scratch tables live on the server and end with the
 * transaction. So begin() has to come before them and commit() after the work that used them. Bulk
 * rows go through COPY, with Rows building the text on the way in and splitCopyFields taking it
 * apart on the way out.
 */
#include "platform/db/BulkSession.h"

#include "platform/db/Engine.h"
#include "platform/db/PgConnection.h"

namespace {

// A table's name as the statements write it.
QString table(const QString &name)
{
    return Engine::quoted(name);
}

// The server's counter behind a table's ID.
QString sequenceOf(const QString &name)
{
    // The name stands inside a string literal here, not as an identifier, so a quote in it is
    // doubled.
    return QStringLiteral("pg_get_serial_sequence('%1', 'id')").arg(QString(name).replace(QLatin1Char('\''), QStringLiteral("''")));
}

} // namespace

BulkSession::BulkSession(const QString &conninfo) : m_pg(std::make_unique<PgConnection>())
{
    m_pg->open(conninfo);
}

BulkSession::~BulkSession() = default;

void BulkSession::begin(Snapshot snapshot)
{
    // Under REPEATABLE READ the first query takes the snapshot, not BEGIN; setLockWait, a SELECT,
    // already counts as one.
    switch (snapshot) {
    case Snapshot::None: m_pg->exec(QStringLiteral("BEGIN")); break;
    case Snapshot::Fixed: m_pg->exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ")); break;
    case Snapshot::FixedReadOnly: m_pg->exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")); break;
    }
}

void BulkSession::commit()
{
    m_pg->exec(QStringLiteral("COMMIT"));
}

void BulkSession::setLockWait(int milliseconds)
{
    // SET takes no bound parameter, set_config does; its `true` limits the setting to this
    // transaction. At least 1, since 0 would mean waiting forever.
    m_pg->exec(QStringLiteral("SELECT set_config('lock_timeout', $1, true)"), {QString::number(qMax(1, milliseconds))});
}

void BulkSession::tuneForSetWork()
{
    m_pg->exec(QStringLiteral("SET LOCAL work_mem = '64MB'"));
    m_pg->exec(QStringLiteral("SET LOCAL jit = off"));
}

void BulkSession::lockAgainstWriters(const QStringList &tables)
{
    m_pg->exec(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(tables.join(QStringLiteral(", "))));
}

bool BulkSession::tableExists(const QString &name)
{
    return !m_pg->value(QStringLiteral("SELECT to_regclass($1)::text"), {name}).isEmpty();
}

qint64 BulkSession::rowCount(const QString &name)
{
    return m_pg->value(QStringLiteral("SELECT count(*) FROM %1").arg(table(name))).toLongLong();
}

qint64 BulkSession::highestId(const QString &name)
{
    return m_pg->value(QStringLiteral("SELECT coalesce(max(id), 0) FROM %1").arg(table(name))).toLongLong();
}

void BulkSession::deleteAll(const QString &name)
{
    // Unlike TRUNCATE, DELETE lets colleagues go on reading; the ID counter stays where it was.
    m_pg->exec(QStringLiteral("DELETE FROM %1").arg(table(name)));
}

qint64 BulkSession::idCounter(const QString &name)
{
    return m_pg->value(QStringLiteral("SELECT coalesce(pg_sequence_last_value(%1), 0)").arg(sequenceOf(name))).toLongLong();
}

bool BulkSession::mayMoveIdCounter(const QString &name)
{
    return m_pg->value(QStringLiteral("SELECT has_sequence_privilege(%1, 'UPDATE')").arg(sequenceOf(name))) == QLatin1String("t");
}

void BulkSession::moveIdCounter(const QString &name, qint64 last)
{
    // With `true`, a `last` of 41 makes 42 the next ID. A rollback does not undo setval.
    m_pg->exec(QStringLiteral("SELECT setval(%1, $1::bigint, true)").arg(sequenceOf(name)), {QString::number(last)});
}

void BulkSession::scratchLike(const QString &name, const QString &likeTable)
{
    m_pg->exec(QStringLiteral("CREATE TEMP TABLE %1 (LIKE %2) ON COMMIT DROP").arg(table(name), table(likeTable)));
}

void BulkSession::scratchAs(const QString &name, const QString &select)
{
    m_pg->exec(QStringLiteral("CREATE TEMP TABLE %1 ON COMMIT DROP AS %2").arg(table(name), select));
}

void BulkSession::analyze(const QStringList &tables)
{
    // Autovacuum never analyzes temporary tables, so scratch tables get statistics only this way.
    QStringList quoted;
    for (const QString &t : tables)
        quoted << table(t);
    m_pg->exec(QStringLiteral("ANALYZE ") + quoted.join(QStringLiteral(", ")));
}

void BulkSession::Rows::add(const QString &value, bool isNull)
{
    // Tabs go between values: add(a), add(b), endRow() give a, tab, b, newline.
    if (!m_first)
        m_piece->append('\t');
    m_first = false;
    PgConnection::appendCopyValue(m_piece, value, isNull);
}

void BulkSession::Rows::endRow()
{
    m_piece->append('\n');
    m_first = true;
}

void BulkSession::copyIn(const QString &name, const std::function<bool(Rows &)> &next)
{
    m_pg->copyIn(QStringLiteral("COPY %1 FROM STDIN").arg(table(name)), [&next](QByteArray *piece) {
        // Each piece starts with a fresh Rows, so `next` must finish its last row before
        // returning.
        Rows rows(piece);
        return next(rows);
    });
}

void BulkSession::copyOut(const QString &name,
                          const std::function<void(const std::vector<std::optional<QByteArray>> &)> &row)
{
    // Reused for every line: `row` must copy what it wants to keep.
    std::vector<std::optional<QByteArray>> values;
    m_pg->copyOut(QStringLiteral("COPY (SELECT * FROM %1 ORDER BY id) TO STDOUT").arg(table(name)), [&](const QByteArray &line) {
        PgConnection::splitCopyFields(line, &values);
        row(values);
    });
}

void BulkSession::runScript(const QString &sql)
{
    m_pg->execScript(sql);
}

QString BulkSession::value(const QString &sql)
{
    return m_pg->value(sql);
}
