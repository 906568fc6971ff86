/*
 * Puts a counter, strike(), in front of the reads, writes and syncs of both SQLite's default VFS
 * and the engine's copy calls. install() saves the current default in g_base and registers g_fault
 * over it; from then on faultOpen gives each opened file the kMethods table, whose functions
 * forward to the real file kept behind the wrapper. failAt() chooses one call by kind and number,
 * and count() only restarts the counts. The counts and the armed fault are process-wide and shared
 * by both routes, so arm or reset them before the operation under test starts.
 */
#include "support/FaultVfs.h"

#include "engine/CopyCalls.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace purgeval::test {

namespace {

// Set by install() before g_fault is registered, since the VFS functions below forward through it.
sqlite3_vfs *g_base = nullptr;
sqlite3_vfs g_fault;
// Indexed by FaultVfs::Op: reads at 0, writes at 1, syncs at 2.
std::int64_t g_counts[3] = {0, 0, 0};
// -1 matches no Op, so nothing fails until failAt() is called.
int g_armedOp = -1;
std::int64_t g_armedAt = 0;
bool g_fired = false;

// SQLite allocates szOsFile bytes per file and passes back a pointer to their start, so base must
// stay the first member for the casts to hold. The real VFS's own file structure lies in the same
// block, right after this one.
struct FaultFile
{
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<FaultFile *>(file)->real;
}

// Whether this call, of kind op, is the one to fail.
bool strike(FaultVfs::Op op)
{
    int kind = int(op);
    // Counting comes before the comparison, so the first call is number 1. After failAt(Op::Write,
    // 2), the first write brings the count to 1 and passes, the second brings it to 2 and fails,
    // the third brings it to 3 and passes: equality is what limits the fault to one call.
    std::int64_t n = ++g_counts[kind];
    if (kind != g_armedOp || n != g_armedAt)
        return false;
    g_fired = true;
    return true;
}

int faultClose(sqlite3_file *file)
{
    return real(file)->pMethods->xClose(real(file));
}
int faultRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    // The strike is decided before forwarding, so a failed read leaves the caller's buffer as it
    // was.
    if (strike(FaultVfs::Op::Read))
        return SQLITE_IOERR_READ;
    return real(file)->pMethods->xRead(real(file), out, amount, offset);
}
int faultWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    // A failed write is never partial: no byte of it reaches the real file.
    if (strike(FaultVfs::Op::Write))
        return SQLITE_FULL;
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}
// Truncation has no Op of its own, so it is neither counted nor failed.
int faultTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return real(file)->pMethods->xTruncate(real(file), size);
}
int faultSync(sqlite3_file *file, int flags)
{
    if (strike(FaultVfs::Op::Sync))
        return SQLITE_IOERR_FSYNC;
    return real(file)->pMethods->xSync(real(file), flags);
}
int faultFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}
int faultLock(sqlite3_file *file, int level)
{
    return real(file)->pMethods->xLock(real(file), level);
}
int faultUnlock(sqlite3_file *file, int level)
{
    return real(file)->pMethods->xUnlock(real(file), level);
}
int faultCheckReservedLock(sqlite3_file *file, int *out)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int faultFileControl(sqlite3_file *file, int op, void *arg)
{
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int faultSectorSize(sqlite3_file *file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}
int faultDeviceCharacteristics(sqlite3_file *file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
// The mapped region comes straight from the real VFS, so what SQLite then reads or writes in that
// shared memory is not counted.
int faultShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int faultShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void faultShmBarrier(sqlite3_file *file)
{
    real(file)->pMethods->xShmBarrier(real(file));
}
int faultShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}
// No memory-mapped pages: every read goes through xRead, where it is counted.
int faultFetch(sqlite3_file *, sqlite3_int64, int, void **pages)
{
    *pages = nullptr;
    // Success with a null page sends SQLite back to xRead; an error code here would fail the read
    // itself.
    return SQLITE_OK;
}
int faultUnfetch(sqlite3_file *, sqlite3_int64, void *)
{
    return SQLITE_OK;
}

// The initializers are positional and must follow the field order of sqlite3_io_methods. Version 3
// declares the shared-memory and fetch entries present.
const sqlite3_io_methods kMethods = {3, faultClose, faultRead, faultWrite, faultTruncate, faultSync,
    faultFileSize, faultLock, faultUnlock, faultCheckReservedLock, faultFileControl,
    faultSectorSize, faultDeviceCharacteristics, faultShmMap, faultShmLock, faultShmBarrier,
    faultShmUnmap, faultFetch, faultUnfetch};

int faultOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *p = reinterpret_cast<FaultFile *>(file);
    std::memset(p, 0, sizeof *p);
    // The first byte past the wrapper, in the extra room that install() reserves through szOsFile.
    p->real = reinterpret_cast<sqlite3_file *>(p + 1);
    int rc = g_base->xOpen(g_base, name, p->real, flags, outFlags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open. The wrapper
    // therefore takes its methods exactly when the real file has some, whatever rc says, so that
    // the real file gets closed.
    if (p->real->pMethods)
        p->base.pMethods = &kMethods;
    return rc;
}
int faultDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return g_base->xDelete(g_base, name, syncDir);
}
int faultAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return g_base->xAccess(g_base, name, flags, out);
}
int faultFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return g_base->xFullPathname(g_base, name, size, out);
}
int faultRandomness(sqlite3_vfs *, int size, char *out)
{
    return g_base->xRandomness(g_base, size, out);
}
int faultSleep(sqlite3_vfs *, int microseconds)
{
    return g_base->xSleep(g_base, microseconds);
}
int faultCurrentTime(sqlite3_vfs *, double *now)
{
    return g_base->xCurrentTime(g_base, now);
}
int faultGetLastError(sqlite3_vfs *, int size, char *out)
{
    return g_base->xGetLastError ? g_base->xGetLastError(g_base, size, out) : 0;
}
int faultCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *now)
{
    return g_base->xCurrentTimeInt64(g_base, now);
}

// The copies' own calls, counted with SQLite's and failed as they are: a copy made in the
// kernel as a write.
#ifdef _WIN32
constexpr int kFull = ERROR_DISK_FULL, kReadError = ERROR_READ_FAULT, kSyncError = ERROR_IO_DEVICE;
#else
// The copy calls report system error codes, where the VFS functions return SQLITE_ codes.
constexpr int kFull = ENOSPC, kReadError = EIO, kSyncError = EIO;
#endif

using File = engine::CopyCalls::File;

int faultCopyRead(
    File file, void *buffer, std::size_t size, std::uint64_t offset, std::size_t &done)
{
    // Cleared before the strike, so an injected failure reports no bytes done.
    done = 0;
    if (strike(FaultVfs::Op::Read))
        return kReadError;
    return engine::systemCopyCalls().read(file, buffer, size, offset, done);
}
int faultCopy(File source, File target, std::uint64_t offset, std::size_t size, std::size_t &done)
{
    done = 0;
    // Counts as one write and no read, although it also reads the source; failAt(Op::Write, k) can
    // thus land on a kernel copy, a plain write or a write by SQLite.
    if (strike(FaultVfs::Op::Write))
        return kFull;
    return engine::systemCopyCalls().copy(source, target, offset, size, done);
}
int faultCopyWrite(
    File file, const void *data, std::size_t size, std::uint64_t offset, std::size_t &done)
{
    done = 0;
    if (strike(FaultVfs::Op::Write))
        return kFull;
    return engine::systemCopyCalls().write(file, data, size, offset, done);
}
int faultCopySync(File file)
{
    if (strike(FaultVfs::Op::Sync))
        return kSyncError;
    return engine::systemCopyCalls().sync(file);
}

const engine::CopyCalls kCopyCalls {faultCopyRead, faultCopy, faultCopyWrite, faultCopySync};

} // namespace

void FaultVfs::install()
{
    static std::once_flag installed;
    // A second pass would find g_fault as the default and make it its own base, and each call
    // would then forward to itself without end.
    std::call_once(installed, [] {
        engine::setCopyCalls(&kCopyCalls);
        // Must come before the registration below, while the default is still the system's VFS.
        g_base = sqlite3_vfs_find(nullptr);
        g_fault = sqlite3_vfs {};
        // Version 2 reaches as far as xCurrentTimeInt64; SQLite does not look at the version 3
        // system-call entries, which stay null.
        g_fault.iVersion = 2;
        g_fault.szOsFile = int(sizeof(FaultFile)) + g_base->szOsFile;
        g_fault.mxPathname = g_base->mxPathname;
        g_fault.zName = "purgeval-fault";
        g_fault.xOpen = faultOpen;
        g_fault.xDelete = faultDelete;
        g_fault.xAccess = faultAccess;
        g_fault.xFullPathname = faultFullPathname;
        g_fault.xRandomness = faultRandomness;
        g_fault.xSleep = faultSleep;
        g_fault.xCurrentTime = faultCurrentTime;
        g_fault.xGetLastError = faultGetLastError;
        g_fault.xCurrentTimeInt64 = faultCurrentTimeInt64;
        // The 1 makes it the default, so connections opened without naming a VFS use it.
        sqlite3_vfs_register(&g_fault, 1);
    });
}

void FaultVfs::count()
{
    // Resets the counts and the fired flag; the next line then disarms. Position 0 would match no
    // call anyway, as numbering starts at 1.
    failAt(Op::Read, 0);
    g_armedOp = -1;
}

void FaultVfs::failAt(Op op, std::int64_t k)
{
    // All three kinds restart together, so k is relative to this call and not to the start of the
    // process.
    g_counts[0] = g_counts[1] = g_counts[2] = 0;
    g_armedOp = int(op);
    g_armedAt = k;
    g_fired = false;
}

std::int64_t FaultVfs::counted(Op op)
{
    // Includes the call that was failed, since strike() counts before it decides.
    return g_counts[int(op)];
}

bool FaultVfs::fired()
{
    // Stays false when the operation made fewer than k calls of the armed kind, so a test that
    // raises k step by step can stop there.
    return g_fired;
}

} // namespace purgeval::test
