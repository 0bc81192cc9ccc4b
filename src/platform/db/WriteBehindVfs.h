#pragma once

#include <cstddef>

struct sqlite3;

// A way for the engine to write a new database file without waiting for the disk: what it
// writes is queued and written by a thread of the file's own, and read back from the queue
// until it is on disk. For files that only one connection uses and that nothing else reads
// until they are closed (a copy being made).
namespace WriteBehindVfs {

// The name to open such a file with (sqlite3_open_v2's last argument). Registered on first use.
const char *name();

// Bytes written to the main file of `db` and not yet handed to the system; 0 for a file
// opened otherwise.
std::size_t backlog(sqlite3 *db);

// Waits until everything queued for the main file of `db` is written; the engine's code of the
// first write that failed, or SQLITE_OK.
int flush(sqlite3 *db);

// What is still queued for the main file of `db` is dropped, and nothing more is written: for a
// file about to be closed and removed.
void discard(sqlite3 *db);

} // namespace WriteBehindVfs
