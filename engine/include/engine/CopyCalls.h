#pragma once

// The system calls through which a whole copy of a database file (copyDatabaseFile,
// HeldDatabase::copyTo) reads its source, copies it, writes and syncs the copy: the system's
// own, or a test's in their place (the fault tests fail them as they fail SQLite's, the copy's
// tests cut them short). Each gives 0, or the system's error code (errno on Linux, GetLastError
// on Windows), and in done the bytes it read, copied or wrote, which may be fewer than asked
// (0 for a read at the end of the file).

#include <cstddef>
#include <cstdint>

namespace purgeval::engine {

struct CopyCalls
{
#ifdef _WIN32
    using File = void *; // a HANDLE
#else
    using File = int; // a file descriptor
#endif

    // pread: size bytes at offset of file.
    int (*read)(File file, void *buffer, std::size_t size, std::uint64_t offset, std::size_t &done);
    // copy_file_range: size bytes at offset of source to the same offset of target, in the
    // kernel. Linux only (never called elsewhere).
    int (*copy)(
        File source, File target, std::uint64_t offset, std::size_t size, std::size_t &done);
    // pwrite: size bytes of data at offset of file.
    int (*write)(
        File file, const void *data, std::size_t size, std::uint64_t offset, std::size_t &done);
    // fsync (FlushFileBuffers on Windows).
    int (*sync)(File file);
};

// The system's own calls.
[[nodiscard]] const CopyCalls &systemCopyCalls();
// The calls that the copies make from now on (calls must outlive them); nullptr puts the
// system's back.
void setCopyCalls(const CopyCalls *calls);
// The calls in use.
[[nodiscard]] const CopyCalls &copyCalls();

} // namespace purgeval::engine
