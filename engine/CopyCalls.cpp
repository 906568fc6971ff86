/*
 * Reads, copies, writes and syncs open files at explicit offsets, through Win32 calls on Windows
 * and Unix calls elsewhere, behind one table of function pointers. Each function returns 0 or the
 * system's own error code; those that move bytes also set done, which may be less than asked, so a
 * caller has to go on from there. copyCalls() gives the table last set with setCopyCalls(), or the
 * system's when there is none.
 */
#include "engine/CopyCalls.h"

#include <algorithm>
#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace purgeval::engine {

namespace {

using File = CopyCalls::File;

#ifdef _WIN32

// The most one ReadFile or WriteFile takes (a DWORD of bytes): a gigabyte at a time.
constexpr std::size_t kMostAtOnce = std::size_t(1) << 30;

OVERLAPPED at(std::uint64_t offset)
{
    // The offset goes in two 32-bit halves: 5 GiB (0x140000000) gives Offset 0x40000000 and
    // OffsetHigh 1.
    OVERLAPPED overlapped {};
    overlapped.Offset = DWORD(offset & 0xFFFFFFFFu);
    overlapped.OffsetHigh = DWORD(offset >> 32);
    return overlapped;
}

int systemRead(File file, void *buffer, std::size_t size, std::uint64_t offset, std::size_t &done)
{
    OVERLAPPED overlapped = at(offset);
    DWORD read = 0;
    done = 0;
    if (!ReadFile(file, buffer, DWORD(std::min(size, kMostAtOnce)), &read, &overlapped)) {
        DWORD error = GetLastError();
        // The end of the file is no error: done stays 0, as pread reports it on the other
        // platforms.
        return error == ERROR_HANDLE_EOF ? 0 : int(error);
    }
    done = read;
    return 0;
}

int systemCopy(File, File, std::uint64_t, std::size_t, std::size_t &done)
{
    done = 0;
    // Always refused here with nothing copied, so the bytes have to go through a read and a write.
    return ERROR_NOT_SUPPORTED;
}

int systemWrite(
    File file, const void *data, std::size_t size, std::uint64_t offset, std::size_t &done)
{
    OVERLAPPED overlapped = at(offset);
    DWORD written = 0;
    done = 0;
    if (!WriteFile(file, data, DWORD(std::min(size, kMostAtOnce)), &written, &overlapped))
        return int(GetLastError());
    done = written;
    return 0;
}

int systemSync(File file)
{
    return FlushFileBuffers(file) ? 0 : int(GetLastError());
}

#else

// Each call again when a signal interrupts it before it did anything.
template <typename Call> int withoutInterruption(std::size_t &done, Call call)
{
    for (;;) {
        ssize_t n = call();
        if (n >= 0) {
            done = std::size_t(n);
            return 0;
        }
        if (errno != EINTR) {
            done = 0;
            return errno;
        }
    }
}

int systemRead(File file, void *buffer, std::size_t size, std::uint64_t offset, std::size_t &done)
{
    return withoutInterruption(done, [&] { return ::pread(file, buffer, size, off_t(offset)); });
}

int systemCopy(File source, File target, std::uint64_t offset, std::size_t size, std::size_t &done)
{
    // Given local offsets, copy_file_range leaves the files' own positions alone, and a repeated
    // call starts from the same place.
    loff_t in = loff_t(offset), out = loff_t(offset);
    return withoutInterruption(
        done, [&] { return ::copy_file_range(source, &in, target, &out, size, 0); });
}

int systemWrite(
    File file, const void *data, std::size_t size, std::uint64_t offset, std::size_t &done)
{
    return withoutInterruption(done, [&] { return ::pwrite(file, data, size, off_t(offset)); });
}

int systemSync(File file)
{
    std::size_t unused = 0;
    return withoutInterruption(unused, [&] { return ssize_t(::fsync(file)); });
}

#endif

const CopyCalls kSystem {systemRead, systemCopy, systemWrite, systemSync};

std::atomic<const CopyCalls *> g_calls {nullptr};

} // namespace

const CopyCalls &systemCopyCalls()
{
    return kSystem;
}

void setCopyCalls(const CopyCalls *calls)
{
    // Only the pointer is kept: the table must outlive its use. Null brings the system's calls
    // back.
    g_calls.store(calls);
}

const CopyCalls &copyCalls()
{
    const CopyCalls *calls = g_calls.load();
    return calls ? *calls : kSystem;
}

} // namespace purgeval::engine
