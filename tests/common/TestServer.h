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

// A case about the database file itself (its locks, its bytes, its disk, what only a file
// keeps open): while it lives, the server run makes its TestProgram on a file as well.
class FileOnly
{
public:
    FileOnly();
    ~FileOnly();
    FileOnly(const FileOnly &) = delete;
    FileOnly &operator=(const FileOnly &) = delete;
};

} // namespace TestServer

// First in a test function, before its TestProgram.
#define ORVANE_FILE_ONLY const TestServer::FileOnly orvaneFileOnly
