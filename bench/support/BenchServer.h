#pragma once

#include "support/BenchData.h"

#include <QString>

namespace benchmark {
class State;
}

// Team mode for the benchmarks: a database of their own on a PostgreSQL server, and psql on it.
namespace Bench {

// The connection string of a database made for this program on the server of ORVANE_PG_TEST,
// or else on a private server started with scripts/pg-test-server.sh; made on first use with
// the program's tables (ServerDatabase::init) and the rows of cachedDatabase(shape)
// (ServerDatabase::load), then vacuumed and analysed as the server's autovacuum would leave
// it. Throws DataError. The database (and a private server) go at stopServers().
QString serverDatabase(const Shape &shape);
// The same for a benchmark: on failure it is failed with the reason (and so is every later one
// that asks) and the result is empty.
QString serverDatabase(benchmark::State &state, const Shape &shape);
// The server's own connection string (its postgres database): ORVANE_PG_TEST's, or a private
// server's, started on first use. Throws DataError.
QString serverConnection();
// Wall-clock seconds the load took (0 before serverDatabase()).
double serverLoadSeconds();
// Drops the databases made and stops a private server; after every installation is released.
void stopServers();

// The settings file of the installation names `conninfo`: its next data module starts on the
// server.
void useServer(Installation &in, const QString &conninfo);

// Runs `sql` in psql on `conninfo` (one -c, output discarded, stopping at the first error);
// false with psql's complaint in `why` when it failed.
bool psql(const QString &conninfo, const QString &sql, QString *why = nullptr);
// The same, timed: wall-clock seconds, or -1 after failing the benchmark with psql's complaint.
double timePsql(benchmark::State &state, const QString &conninfo, const QString &sql);

} // namespace Bench
