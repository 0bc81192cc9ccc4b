#include "platform/db/WriteBehindVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Piece
{
    sqlite3_int64 offset = 0;
    std::vector<char> bytes;
};

// What the engine's thread and the file's writer share.
struct Queue
{
    std::mutex mutex;
    std::condition_variable work;    // a piece was queued, or stop
    std::condition_variable drained; // the queue became empty
    std::deque<Piece> pieces;        // the front one may be being written
    std::vector<std::vector<char>> spare; // buffers of written pieces, for the next ones
    std::size_t bytes = 0;
    sqlite3_int64 size = 0;          // the file's size with every queued piece in it
    int error = SQLITE_OK;           // the first write that failed
    bool stop = false;
    int fd = -1; // for telling the disk to start writing
    std::thread writer;
};

struct File
{
    sqlite3_file base; // our methods
    Queue *queue;
    sqlite3_file *real; // the default file system's file
};

// The file system of the day (tests put one of their own in front of the system's).
sqlite3_vfs *root()
{
    return sqlite3_vfs_find(nullptr);
}

File *fileOf(sqlite3_file *f)
{
    return reinterpret_cast<File *>(f);
}

// Every 8 MB the disk is told to start on what came before, so that unwritten pages never
// pile up (and the flush at the end finds little left).
constexpr sqlite3_int64 writebackEvery = 8 << 20;

void writeAll(File *f)
{
    Queue &q = *f->queue;
    sqlite3_int64 sinceWriteback = 0;
    std::unique_lock<std::mutex> lock(q.mutex);
    while (true) {
        q.work.wait(lock, [&q] { return q.stop || !q.pieces.empty(); });
        if (q.pieces.empty())
            return; // stopped, and everything is written
        Piece &p = q.pieces.front();
        const bool failed = q.error != SQLITE_OK;
        lock.unlock();
        const int rc = failed ? SQLITE_OK
                              : f->real->pMethods->xWrite(f->real, p.bytes.data(), int(p.bytes.size()), p.offset);
        sinceWriteback += sqlite3_int64(p.bytes.size());
        if (sinceWriteback >= writebackEvery && q.fd >= 0) {
            sinceWriteback = 0;
            (void)::sync_file_range(q.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        lock.lock();
        if (rc != SQLITE_OK && q.error == SQLITE_OK)
            q.error = rc;
        q.bytes -= p.bytes.size();
        // Kept for the next writes: new memory, when memory is short, is where a step could wait.
        if (q.spare.size() < 8192) // about as many as the queue holds at most
            q.spare.push_back(std::move(p.bytes));
        q.pieces.pop_front();
        if (q.pieces.empty())
            q.drained.notify_all();
    }
}

void drain(Queue &q)
{
    std::unique_lock<std::mutex> lock(q.mutex);
    q.drained.wait(lock, [&q] { return q.pieces.empty(); });
}

int xClose(sqlite3_file *pf)
{
    File *f = fileOf(pf);
    {
        const std::lock_guard<std::mutex> lock(f->queue->mutex);
        f->queue->stop = true;
    }
    f->queue->work.notify_one();
    f->queue->writer.join();
    if (f->queue->fd >= 0)
        ::close(f->queue->fd);
    const int error = f->queue->error;
    delete f->queue;
    f->queue = nullptr;
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    sqlite3_free(f->real);
    f->real = nullptr;
    return error != SQLITE_OK ? error : rc;
}

int xRead(sqlite3_file *pf, void *out, int amount, sqlite3_int64 offset)
{
    File *f = fileOf(pf);
    Queue &q = *f->queue;
    {
        const std::lock_guard<std::mutex> lock(q.mutex);
        if (q.error != SQLITE_OK)
            return SQLITE_IOERR_READ;
        // The newest queued piece that touches the range answers if it holds all of it; if it
        // holds only a part, the read waits until everything is written.
        bool partly = false;
        for (auto it = q.pieces.rbegin(); it != q.pieces.rend(); ++it) {
            const sqlite3_int64 end = it->offset + sqlite3_int64(it->bytes.size());
            if (it->offset <= offset && offset + amount <= end) {
                std::memcpy(out, it->bytes.data() + (offset - it->offset), size_t(amount));
                return SQLITE_OK;
            }
            if (it->offset < offset + amount && offset < end) {
                partly = true;
                break;
            }
        }
        if (!partly)
            return f->real->pMethods->xRead(f->real, out, amount, offset);
    }
    drain(q);
    return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int xWrite(sqlite3_file *pf, const void *data, int amount, sqlite3_int64 offset)
{
    Queue &q = *fileOf(pf)->queue;
    {
        const std::lock_guard<std::mutex> lock(q.mutex);
        if (q.error != SQLITE_OK)
            return q.error;
        const char *bytes = static_cast<const char *>(data);
        std::vector<char> buffer;
        if (!q.spare.empty()) {
            buffer = std::move(q.spare.back());
            q.spare.pop_back();
        }
        buffer.assign(bytes, bytes + amount);
        q.pieces.push_back(Piece{offset, std::move(buffer)});
        q.bytes += size_t(amount);
        q.size = std::max(q.size, offset + amount);
    }
    q.work.notify_one();
    return SQLITE_OK;
}

int xTruncate(sqlite3_file *pf, sqlite3_int64 size)
{
    File *f = fileOf(pf);
    drain(*f->queue);
    const int rc = f->real->pMethods->xTruncate(f->real, size);
    const std::lock_guard<std::mutex> lock(f->queue->mutex);
    f->queue->size = size;
    return rc;
}

int xSync(sqlite3_file *pf, int flags)
{
    File *f = fileOf(pf);
    drain(*f->queue);
    {
        const std::lock_guard<std::mutex> lock(f->queue->mutex);
        if (f->queue->error != SQLITE_OK)
            return f->queue->error;
    }
    return f->real->pMethods->xSync(f->real, flags);
}

int xFileSize(sqlite3_file *pf, sqlite3_int64 *size)
{
    File *f = fileOf(pf);
    const int rc = f->real->pMethods->xFileSize(f->real, size);
    const std::lock_guard<std::mutex> lock(f->queue->mutex);
    if (rc == SQLITE_OK)
        *size = std::max(*size, f->queue->size);
    return rc;
}

int xLock(sqlite3_file *pf, int level)
{
    return fileOf(pf)->real->pMethods->xLock(fileOf(pf)->real, level);
}

int xUnlock(sqlite3_file *pf, int level)
{
    return fileOf(pf)->real->pMethods->xUnlock(fileOf(pf)->real, level);
}

int xCheckReservedLock(sqlite3_file *pf, int *out)
{
    return fileOf(pf)->real->pMethods->xCheckReservedLock(fileOf(pf)->real, out);
}

int xFileControl(sqlite3_file *pf, int op, void *arg)
{
    // Hints that would size or map the file behind the queue's back are not passed on.
    if (op == SQLITE_FCNTL_SIZE_HINT || op == SQLITE_FCNTL_MMAP_SIZE || op == SQLITE_FCNTL_CHUNK_SIZE)
        return SQLITE_NOTFOUND;
    return fileOf(pf)->real->pMethods->xFileControl(fileOf(pf)->real, op, arg);
}

int xSectorSize(sqlite3_file *pf)
{
    return fileOf(pf)->real->pMethods->xSectorSize(fileOf(pf)->real);
}

int xDeviceCharacteristics(sqlite3_file *pf)
{
    return fileOf(pf)->real->pMethods->xDeviceCharacteristics(fileOf(pf)->real);
}

const sqlite3_io_methods g_methods = {
    1, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock, xCheckReservedLock,
    xFileControl, xSectorSize, xDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *pf, int flags, int *outFlags)
{
    if (!(flags & SQLITE_OPEN_MAIN_DB)) // journals and temporary files: as the system does them
        return root()->xOpen(root(), name, pf, flags, outFlags);
    File *f = fileOf(pf);
    f->base.pMethods = nullptr;
    sqlite3_vfs *under = root();
    f->real = static_cast<sqlite3_file *>(sqlite3_malloc(under->szOsFile));
    if (!f->real)
        return SQLITE_NOMEM;
    std::memset(f->real, 0, size_t(under->szOsFile));
    const int rc = under->xOpen(under, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        sqlite3_free(f->real);
        f->real = nullptr;
        return rc;
    }
    f->queue = new Queue;
    f->queue->fd = ::open(name, O_RDONLY | O_CLOEXEC);
    f->real->pMethods->xFileSize(f->real, &f->queue->size);
    f->queue->writer = std::thread(writeAll, f);
    f->base.pMethods = &g_methods;
    return SQLITE_OK;
}

int xDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return root()->xDelete(root(), name, syncDir);
}
int xAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return root()->xAccess(root(), name, flags, out);
}
int xFullPathname(sqlite3_vfs *, const char *name, int n, char *out)
{
    return root()->xFullPathname(root(), name, n, out);
}
int xRandomness(sqlite3_vfs *, int n, char *out)
{
    return root()->xRandomness(root(), n, out);
}
int xSleep(sqlite3_vfs *, int us)
{
    return root()->xSleep(root(), us);
}
int xCurrentTime(sqlite3_vfs *, double *out)
{
    return root()->xCurrentTime(root(), out);
}
void *xDlOpen(sqlite3_vfs *, const char *name)
{
    return root()->xDlOpen(root(), name);
}
void xDlError(sqlite3_vfs *, int n, char *out)
{
    root()->xDlError(root(), n, out);
}
void (*xDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return root()->xDlSym(root(), handle, symbol);
}
void xDlClose(sqlite3_vfs *, void *handle)
{
    root()->xDlClose(root(), handle);
}
int xGetLastError(sqlite3_vfs *, int n, char *out)
{
    return root()->xGetLastError ? root()->xGetLastError(root(), n, out) : 0;
}

sqlite3_vfs *vfs()
{
    static sqlite3_vfs *v = [] {
        static sqlite3_vfs own{};
        own.iVersion = 1;
        // Journals and temporary files are the system's own, in our place.
        own.szOsFile = std::max(int(sizeof(File)), root()->szOsFile);
        own.mxPathname = root()->mxPathname;
        own.zName = "orvane-write-behind";
        own.xOpen = xOpen;
        own.xDelete = xDelete;
        own.xAccess = xAccess;
        own.xFullPathname = xFullPathname;
        own.xDlOpen = xDlOpen;
        own.xDlError = xDlError;
        own.xDlSym = xDlSym;
        own.xDlClose = xDlClose;
        own.xRandomness = xRandomness;
        own.xSleep = xSleep;
        own.xCurrentTime = xCurrentTime;
        own.xGetLastError = xGetLastError;
        sqlite3_vfs_register(&own, 0);
        return &own;
    }();
    return v;
}

} // namespace

namespace WriteBehindVfs {

const char *name()
{
    return vfs()->zName;
}

} // namespace WriteBehindVfs

namespace {

Queue *queueOf(sqlite3 *db)
{
    sqlite3_file *pf = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &pf) != SQLITE_OK || !pf
        || pf->pMethods != &g_methods)
        return nullptr;
    return fileOf(pf)->queue;
}

} // namespace

namespace WriteBehindVfs {

std::size_t backlog(sqlite3 *db)
{
    Queue *q = queueOf(db);
    if (!q)
        return 0;
    const std::lock_guard<std::mutex> lock(q->mutex);
    return q->bytes;
}

int flush(sqlite3 *db)
{
    Queue *q = queueOf(db);
    if (!q)
        return SQLITE_OK;
    drain(*q);
    const std::lock_guard<std::mutex> lock(q->mutex);
    return q->error;
}

void discard(sqlite3 *db)
{
    if (Queue *q = queueOf(db)) {
        const std::lock_guard<std::mutex> lock(q->mutex);
        if (q->error == SQLITE_OK)
            q->error = SQLITE_ABORT;
    }
}

} // namespace WriteBehindVfs
