#pragma once

#include <QString>

namespace Schema {

// The schema every database file of this program has (compiled in from schema.sql).
QString sql();

// The same tables for a PostgreSQL server (team mode).
QString serverSql();

// Makes a new, empty database at `path`. Refuses to touch an existing file; throws DataError.
void createEmptyDatabase(const QString &path);

} // namespace Schema
