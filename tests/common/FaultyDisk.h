#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <cstring>

// A disk that fails on demand, under every connection of the process: an SQLite file system
// (VFS) put in front of the real one as the default. While a fault is armed, every write (or
// sync, or read) of a file under `prefix` (a database and its journal) fails with the chosen
// code, as a full disk or a failing drive would answer. Armed for the lifetime of a scope.
class FaultyDisk
{
public:
    enum class Op { Write, Sync, Read };

    FaultyDisk(const QString &prefix, Op op, int code)
    {
        state().prefix = prefix.toUtf8();
        state().op = op;
        state().code = code;
        state().armed = false;
        state().failures = 0;
        install();
    }
    ~FaultyDisk() { state().armed = false; }
    FaultyDisk(const FaultyDisk &) = delete;
    FaultyDisk &operator=(const FaultyDisk &) = delete;

    // The files to fail, by the start of their path (also for files opened already).
    void watch(const QString &prefix) { state().prefix = prefix.toUtf8(); }
    void arm() { state().armed = true; }
    void disarm() { state().armed = false; }
    // Calls that failed since the disk was made.
    int failures() const { return state().failures; }

private:
    struct State
    {
        QByteArray prefix;
        Op op = Op::Write;
        int code = SQLITE_IOERR;
        bool armed = false;
        int failures = 0;
        sqlite3_vfs *real = nullptr;
        sqlite3_vfs vfs{};
        sqlite3_io_methods methods{};
    };
    struct File
    {
        sqlite3_file base;
        sqlite3_file *real;
        char *name; // the path it was opened under (a copy)
    };

    static State &state()
    {
        static State s;
        return s;
    }
    static sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }
    static bool fails(sqlite3_file *f, Op op)
    {
        State &s = state();
        const char *name = reinterpret_cast<File *>(f)->name;
        if (!s.armed || s.op != op || !name || s.prefix.isEmpty()
            || std::strncmp(name, s.prefix.constData(), size_t(s.prefix.size())) != 0)
            return false;
        ++s.failures;
        return true;
    }

    static int xClose(sqlite3_file *f)
    {
        const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
        sqlite3_free(real(f));
        sqlite3_free(reinterpret_cast<File *>(f)->name);
        return rc;
    }
    static int xRead(sqlite3_file *f, void *b, int n, sqlite3_int64 o)
    {
        return fails(f, Op::Read) ? state().code : real(f)->pMethods->xRead(real(f), b, n, o);
    }
    static int xWrite(sqlite3_file *f, const void *b, int n, sqlite3_int64 o)
    {
        return fails(f, Op::Write) ? state().code : real(f)->pMethods->xWrite(real(f), b, n, o);
    }
    static int xTruncate(sqlite3_file *f, sqlite3_int64 z) { return real(f)->pMethods->xTruncate(real(f), z); }
    static int xSync(sqlite3_file *f, int flags)
    {
        return fails(f, Op::Sync) ? state().code : real(f)->pMethods->xSync(real(f), flags);
    }
    static int xFileSize(sqlite3_file *f, sqlite3_int64 *z) { return real(f)->pMethods->xFileSize(real(f), z); }
    static int xLock(sqlite3_file *f, int l) { return real(f)->pMethods->xLock(real(f), l); }
    static int xUnlock(sqlite3_file *f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
    static int xCheckReservedLock(sqlite3_file *f, int *r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); }
    static int xFileControl(sqlite3_file *f, int op, void *a) { return real(f)->pMethods->xFileControl(real(f), op, a); }
    static int xSectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int xDeviceCharacteristics(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }

    static int xOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
    {
        State &s = state();
        auto *file = reinterpret_cast<File *>(f);
        file->base.pMethods = nullptr;
        file->name = nullptr;
        file->real = static_cast<sqlite3_file *>(sqlite3_malloc(s.real->szOsFile));
        if (!file->real)
            return SQLITE_NOMEM;
        std::memset(file->real, 0, size_t(s.real->szOsFile));
        const int rc = s.real->xOpen(s.real, name, file->real, flags, outFlags);
        if (rc != SQLITE_OK) {
            sqlite3_free(file->real);
            file->real = nullptr;
            return rc;
        }
        file->name = name ? sqlite3_mprintf("%s", name) : nullptr;
        file->base.pMethods = &s.methods;
        return SQLITE_OK;
    }

    static void install()
    {
        State &s = state();
        if (s.real)
            return;
        s.real = sqlite3_vfs_find(nullptr);
        s.vfs = *s.real;
        s.vfs.zName = "faulty-disk";
        s.vfs.szOsFile = int(sizeof(File));
        s.vfs.xOpen = &FaultyDisk::xOpen;
        s.methods.iVersion = 1;
        s.methods.xClose = &FaultyDisk::xClose;
        s.methods.xRead = &FaultyDisk::xRead;
        s.methods.xWrite = &FaultyDisk::xWrite;
        s.methods.xTruncate = &FaultyDisk::xTruncate;
        s.methods.xSync = &FaultyDisk::xSync;
        s.methods.xFileSize = &FaultyDisk::xFileSize;
        s.methods.xLock = &FaultyDisk::xLock;
        s.methods.xUnlock = &FaultyDisk::xUnlock;
        s.methods.xCheckReservedLock = &FaultyDisk::xCheckReservedLock;
        s.methods.xFileControl = &FaultyDisk::xFileControl;
        s.methods.xSectorSize = &FaultyDisk::xSectorSize;
        s.methods.xDeviceCharacteristics = &FaultyDisk::xDeviceCharacteristics;
        // Stays the default for the rest of the process; unarmed it only passes calls on.
        sqlite3_vfs_register(&s.vfs, 1);
    }
};
