#pragma once

#include <QString>

// The data-layer and window tests run twice: on a database file, and with
// ORVANE_TEST_ENGINE=server on a database of their own on the PostgreSQL test server
// (ORVANE_PG_TEST, started by ./test.sh). Without that server a server run fails.
namespace TestServer {

// This run is the server one.
bool wanted();
// A fresh database with the program's tables on the test server; its connection string.
QString createDatabase();
// Drops one made by createDatabase (connections to it are ended).
void dropDatabase(const QString &conninfo);

} // namespace TestServer

// A case about the database file itself (its locks, its bytes, its disk, SQLite's own SQL):
// the file run covers it; the server run says so and goes on.
#define ORVANE_FILE_ONLY()                                                                    \
    do {                                                                                      \
        if (TestServer::wanted())                                                             \
            QSKIP("about the database file itself; the run on the file covers it");           \
    } while (false)
