/*
 * Registers two SQLite VFSes, layered on the system one, that gather a main database's small
 * consecutive writes and read ahead for its small reads, in one 64 KiB buffer per open file. The
 * buffer holds either read-ahead data or writes not yet made, and flush() empties it before the
 * file is locked, unlocked, resized, synced or accessed outside the buffer. The two VFSes differ
 * in xSync alone: the durable one passes it on, the working one stops after the flush. Files of
 * other kinds go straight to the system VFS. copyVfs() sets up the globals that everything else
 * here relies on.
 */
#include "CopyVfs.h"

#include "SqliteConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace purgeval::engine {

namespace {

// Bytes read ahead, or gathered into one write: the most the system VFS takes in one call
// on every platform (the Unix one reads and writes under 128 KiB at a time).
constexpr int kPiece = 64 * 1024;

sqlite3_vfs *g_system = nullptr;
// Static because SQLite links the registered objects themselves into its list and goes on using
// them.
sqlite3_vfs g_durable;
sqlite3_vfs g_working;

// SQLite allocates szOsFile bytes for each file: this, then the system VFS's own file.
struct CopyFile
{
    sqlite3_file base;
    sqlite3_file *real;
    bool durable;
    bool wal; // its shared memory is mapped: no read-ahead
    bool pendingWrites; // the buffer holds writes not yet made, else read-ahead data
    int length; // bytes of the buffer in use
    sqlite3_int64 start; // the file offset of the buffer's first byte
    unsigned char *buffer; // kPiece bytes
};

CopyFile *self(sqlite3_file *file)
{
    return reinterpret_cast<CopyFile *>(file);
}

const sqlite3_io_methods *realMethods(CopyFile *p)
{
    return p->real->pMethods;
}

// Leaves the buffer empty whatever happens. The state is cleared before the write, so a failed
// write is not tried again: its error goes to the operation that caused the flush, though the
// xWrite calls that filled the buffer had already returned SQLITE_OK.
int flush(CopyFile *p)
{
    if (!p->pendingWrites) {
        p->length = 0; // read-ahead data is no longer to be trusted
        return SQLITE_OK;
    }
    p->pendingWrites = false;
    int length = p->length;
    p->length = 0;
    return realMethods(p)->xWrite(p->real, p->buffer, length, p->start);
}

int copyClose(sqlite3_file *file)
{
    CopyFile *p = self(file);
    // A failed flush does not stop the close, or the system's file and the buffer would leak; its
    // error is still the one returned.
    int rc = flush(p);
    int closed = realMethods(p)->xClose(p->real);
    sqlite3_free(p->buffer);
    p->buffer = nullptr;
    return rc != SQLITE_OK ? rc : closed;
}

int copyRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    CopyFile *p = self(file);
    // The whole range must lie in the buffer. With start 8192 and length 65536, 4096 bytes at
    // 69632 end exactly at 73728 and are served; the same read at 73728 is not.
    if (!p->pendingWrites && p->length > 0 && offset >= p->start
        && offset + amount <= p->start + p->length) {
        std::memcpy(out, p->buffer + (offset - p->start), std::size_t(amount));
        return SQLITE_OK;
    }
    // Pending writes must reach the file before it is read, or the read would miss them.
    int rc = flush(p);
    if (rc != SQLITE_OK)
        return rc;
    // In WAL mode another connection's checkpoint may write the database file with no lock call on
    // this one to drop the read-ahead, so nothing is kept.
    if (p->wal || amount >= kPiece)
        return realMethods(p)->xRead(p->real, out, amount, offset);
    sqlite3_int64 size = 0;
    rc = realMethods(p)->xFileSize(p->real, &size);
    if (rc != SQLITE_OK)
        return rc;
    // A read past the end is the system VFS's to answer (a short read, zero-filled).
    if (offset + amount > size)
        return realMethods(p)->xRead(p->real, out, amount, offset);
    // Stops at the end of the file, so that reading ahead never causes a short read SQLite did not
    // ask for: in a file of 102400 bytes, a read at 81920 fetches 20480.
    int length = int(std::min<sqlite3_int64>(kPiece, size - offset));
    rc = realMethods(p)->xRead(p->real, p->buffer, length, offset);
    if (rc != SQLITE_OK)
        return rc;
    // Set only once the read has succeeded: after a failure, length is still 0 from the flush and
    // the buffer's content is not served.
    p->start = offset;
    p->length = length;
    std::memcpy(out, p->buffer, std::size_t(amount));
    return SQLITE_OK;
}

int copyWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    CopyFile *p = self(file);
    // Only a write that starts where the last one ended joins the buffer. Sixteen consecutive
    // pages of 4096 bytes fill it; the seventeenth flushes them as one write and starts the next
    // piece.
    if (p->pendingWrites && offset == p->start + p->length && p->length + amount <= kPiece) {
        std::memcpy(p->buffer + p->length, data, std::size_t(amount));
        p->length += amount;
        return SQLITE_OK;
    }
    // Keeps writes in the order SQLite made them, and drops read-ahead data that this write may
    // make out of date.
    int rc = flush(p);
    if (rc != SQLITE_OK)
        return rc;
    if (p->wal || amount >= kPiece)
        return realMethods(p)->xWrite(p->real, data, amount, offset);
    std::memcpy(p->buffer, data, std::size_t(amount));
    p->start = offset;
    p->length = amount;
    p->pendingWrites = true;
    return SQLITE_OK;
}

int copyTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    CopyFile *p = self(file);
    int rc = flush(p);
    return rc != SQLITE_OK ? rc : realMethods(p)->xTruncate(p->real, size);
}

// On the working VFS the bytes are handed to the system but nothing forces them to the disk, and
// success is reported all the same.
int copySync(sqlite3_file *file, int flags)
{
    CopyFile *p = self(file);
    int rc = flush(p);
    if (rc != SQLITE_OK || !p->durable)
        return rc;
    return realMethods(p)->xSync(p->real, flags);
}

int copyFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    CopyFile *p = self(file);
    int rc = flush(p);
    return rc != SQLITE_OK ? rc : realMethods(p)->xFileSize(p->real, size);
}

// Data read ahead before the lock may have been changed since by another process, so it must not
// be served under the new lock.
int copyLock(sqlite3_file *file, int level)
{
    CopyFile *p = self(file);
    int rc = flush(p);
    return rc != SQLITE_OK ? rc : realMethods(p)->xLock(p->real, level);
}

// Buffered writes must be in the file before others can lock it. The unlock goes ahead even when
// the flush fails, so that the lock is not left held; the flush's error is returned first.
int copyUnlock(sqlite3_file *file, int level)
{
    CopyFile *p = self(file);
    int rc = flush(p);
    int unlocked = realMethods(p)->xUnlock(p->real, level);
    return rc != SQLITE_OK ? rc : unlocked;
}

int copyCheckReservedLock(sqlite3_file *file, int *out)
{
    CopyFile *p = self(file);
    return realMethods(p)->xCheckReservedLock(p->real, out);
}

int copyFileControl(sqlite3_file *file, int op, void *arg)
{
    CopyFile *p = self(file);
    // An operation may act on the real file's size or content, so the buffer must not hold
    // anything back.
    int rc = flush(p);
    return rc != SQLITE_OK ? rc : realMethods(p)->xFileControl(p->real, op, arg);
}

int copySectorSize(sqlite3_file *file)
{
    CopyFile *p = self(file);
    return realMethods(p)->xSectorSize(p->real);
}

int copyDeviceCharacteristics(sqlite3_file *file)
{
    CopyFile *p = self(file);
    return realMethods(p)->xDeviceCharacteristics(p->real);
}

int copyShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    CopyFile *p = self(file);
    int rc = flush(p);
    // Stays set until the file is closed, even if the mapping fails or is undone later. With the
    // buffer just flushed, every later read and write goes directly to the system.
    p->wal = true;
    return rc != SQLITE_OK ? rc : realMethods(p)->xShmMap(p->real, region, size, extend, out);
}

int copyShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    CopyFile *p = self(file);
    return realMethods(p)->xShmLock(p->real, offset, n, flags);
}

void copyShmBarrier(sqlite3_file *file)
{
    CopyFile *p = self(file);
    realMethods(p)->xShmBarrier(p->real);
}

int copyShmUnmap(sqlite3_file *file, int deleteFlag)
{
    CopyFile *p = self(file);
    return realMethods(p)->xShmUnmap(p->real, deleteFlag);
}

// No memory-mapped reads (xFetch gives nothing, SQLite then reads).
int copyFetch(sqlite3_file *, sqlite3_int64, int, void **pages)
{
    *pages = nullptr;
    return SQLITE_OK;
}

// copyFetch never hands out a page, so there is none to release.
int copyUnfetch(sqlite3_file *, sqlite3_int64, void *)
{
    return SQLITE_OK;
}

// Version 3 is what makes SQLite look at the shared-memory methods (from 2) and the fetch methods
// (from 3). Both VFSes share this table; the file's durable flag tells them apart.
const sqlite3_io_methods kMethods = {3, copyClose, copyRead, copyWrite, copyTruncate, copySync,
    copyFileSize, copyLock, copyUnlock, copyCheckReservedLock, copyFileControl, copySectorSize,
    copyDeviceCharacteristics, copyShmMap, copyShmLock, copyShmBarrier, copyShmUnmap, copyFetch,
    copyUnfetch};

int copyOpen(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    // Any other file is the system VFS's alone: opened in place, with its own methods.
    if (!(flags & SQLITE_OPEN_MAIN_DB))
        return g_system->xOpen(g_system, name, file, flags, outFlags);
    CopyFile *p = self(file);
    // Zeroing leaves base.pMethods null, so that SQLite does not call xClose on a file whose
    // buffer could not be allocated.
    std::memset(p, 0, sizeof *p);
    // The system's file lies just after this one, in the extra room that describe() asks for in
    // szOsFile.
    p->real = reinterpret_cast<sqlite3_file *>(p + 1);
    p->durable = vfs == &g_durable;
    p->buffer = static_cast<unsigned char *>(sqlite3_malloc(kPiece));
    if (!p->buffer)
        return SQLITE_NOMEM;
    int rc = g_system->xOpen(g_system, name, p->real, flags, outFlags);
    // SQLite closes a file whose methods are set, even when its opening failed.
    if (p->real->pMethods)
        p->base.pMethods = &kMethods;
    else {
        // No xClose will come for this file, so the buffer is freed here.
        sqlite3_free(p->buffer);
        p->buffer = nullptr;
    }
    return rc;
}

// The rest is the system VFS's, called with its own object.
int copyDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return g_system->xDelete(g_system, name, syncDir);
}
int copyAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return g_system->xAccess(g_system, name, flags, out);
}
int copyFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return g_system->xFullPathname(g_system, name, size, out);
}
void *copyDlOpen(sqlite3_vfs *, const char *name)
{
    return g_system->xDlOpen(g_system, name);
}
void copyDlError(sqlite3_vfs *, int size, char *out)
{
    g_system->xDlError(g_system, size, out);
}
void (*copyDlSym(sqlite3_vfs *, void *library, const char *symbol))(void)
{
    return g_system->xDlSym(g_system, library, symbol);
}
void copyDlClose(sqlite3_vfs *, void *library)
{
    g_system->xDlClose(g_system, library);
}
int copyRandomness(sqlite3_vfs *, int size, char *out)
{
    return g_system->xRandomness(g_system, size, out);
}
int copySleep(sqlite3_vfs *, int microseconds)
{
    return g_system->xSleep(g_system, microseconds);
}
int copyCurrentTime(sqlite3_vfs *, double *now)
{
    return g_system->xCurrentTime(g_system, now);
}
int copyGetLastError(sqlite3_vfs *, int size, char *out)
{
    return g_system->xGetLastError ? g_system->xGetLastError(g_system, size, out) : 0;
}
int copyCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *now)
{
    return g_system->xCurrentTimeInt64(g_system, now);
}

// Needs g_system already set: sizes and limits are taken from it.
void describe(sqlite3_vfs &vfs, const char *name)
{
    vfs = sqlite3_vfs {};
    vfs.iVersion = 2;
    // Room for both objects; a file opened in place by the system VFS fits in it too.
    vfs.szOsFile = int(sizeof(CopyFile)) + g_system->szOsFile;
    vfs.mxPathname = g_system->mxPathname;
    vfs.zName = name;
    vfs.xOpen = copyOpen;
    vfs.xDelete = copyDelete;
    vfs.xAccess = copyAccess;
    vfs.xFullPathname = copyFullPathname;
    vfs.xDlOpen = copyDlOpen;
    vfs.xDlError = copyDlError;
    vfs.xDlSym = copyDlSym;
    vfs.xDlClose = copyDlClose;
    vfs.xRandomness = copyRandomness;
    vfs.xSleep = copySleep;
    vfs.xCurrentTime = copyCurrentTime;
    vfs.xGetLastError = copyGetLastError;
    // Left null when the system VFS lacks it; SQLite then falls back on xCurrentTime.
    if (g_system->iVersion >= 2 && g_system->xCurrentTimeInt64)
        vfs.xCurrentTimeInt64 = copyCurrentTimeInt64;
}

} // namespace

const char *copyVfs(bool durable)
{
    static std::once_flag registered;
    // Safe to call from several threads: the first registers both, the others wait until it is
    // done. g_system comes first, as describe() reads it.
    std::call_once(registered, [] {
        g_system = sqlite3_vfs_find(systemVfs());
        describe(g_durable, "purgeval-copy");
        describe(g_working, "purgeval-copy-working");
        // The 0 keeps SQLite's default VFS as it is: a connection gets one of these only by asking
        // for its name.
        sqlite3_vfs_register(&g_durable, 0);
        sqlite3_vfs_register(&g_working, 0);
    });
    return durable ? g_durable.zName : g_working.zName;
}

} // namespace purgeval::engine
