#pragma once

// A VFS for the fault tests, over the system's default VFS and made the default itself: every
// file SQLite opens (a practice file, its journal, a backup copy through the copy VFS, which
// takes the default as its own) goes through it. Beside it, the calls through which the engine
// copies a database file byte for byte (engine/CopyCalls.h): its reads, its copies in the
// kernel and writes, its syncs. It counts the reads, writes and syncs of both, and when armed
// fails the k-th of one kind: a write (or a copy) as a full disk, a sync or a read as an I/O
// error. Only that one call fails; the next ones go through, as when space comes back.
//
// install() must run before the copy VFS is first used in the process (it wraps whatever VFS
// is the default then); tests using it run in a process of their own, as CTest runs each test.

#include <cstdint>

namespace purgeval::test {

class FaultVfs
{
public:
    enum class Op { Read, Write, Sync };

    static void install();
    // Counts from zero, failing nothing.
    static void count();
    // Counts from zero and fails the k-th (1-based) call of op.
    static void failAt(Op op, std::int64_t k);
    static std::int64_t counted(Op op);
    // Whether the armed fault has been injected since failAt.
    static bool fired();
};

} // namespace purgeval::test
