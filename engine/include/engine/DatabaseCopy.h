#pragma once

// Whole copies of a database file: the backups taken before a run writes, their restore, and
// the working copies of a dry run. A copy is of the database image (the pages its header
// counts), taken byte for byte under the source's lock (a read transaction, so that no writer
// commits meanwhile; in the kernel on Linux, copy_file_range) through the calls of
// engine/CopyCalls.h, then synced when durable; a file in WAL mode, or one whose header that
// copy cannot take as it stands, is copied through SQLite's online backup API instead.
// windowsPath names the file in errors: "Disque plein" for a full disk.

#include <filesystem>
#include <memory>
#include <string>

namespace purgeval::engine {

class Monitor;
class SqliteConnection;

enum class CopySync {
    Durable, // synced to disk before the call returns
    Temporary // left to the system: a working copy that a crash may lose
};

// Copies the database file at source, opened for reading only, into a new file at target. A
// wait for another program's lock on source ends early (Cancelled) when monitor, which may be
// null, is asked to stop. A working copy (Temporary) of a file left with a hot journal by a
// killed writer is the file as last committed; source and its journal are only read.
void copyDatabaseFile(const std::filesystem::path &source, const std::filesystem::path &target,
    const std::string &windowsPath, CopySync sync = CopySync::Durable,
    const Monitor *monitor = nullptr);
// Puts the database file at source in place of the database at target (made when missing),
// in one step under target's write lock, through target's own journal.
void replaceDatabase(const std::filesystem::path &source, const std::filesystem::path &target,
    const std::string &windowsPath);

// A database file held for replacing, from its construction to its destruction, under its
// exclusive lock: no other program reads it or writes it meanwhile. A missing file is made
// (an empty database).
class HeldDatabase
{
public:
    // Waits for the lock as a write does (Database::kBusyTimeoutMs), then an Error naming the
    // file.
    HeldDatabase(const std::filesystem::path &file, std::string windowsPath);
    ~HeldDatabase();
    HeldDatabase(const HeldDatabase &) = delete;
    HeldDatabase &operator=(const HeldDatabase &) = delete;

    // Copies the file as it stands into a new file at target.
    void copyTo(const std::filesystem::path &target) const;
    // Puts the database file at source in its place, in one step through the file's own
    // journal: an error leaves it as it was.
    void replaceWith(const std::filesystem::path &source);
    // Whether the file holds the same pages as the database file at other, as
    // sameDatabasePages says, its bytes read through SQLite's own handle: reading the file
    // through a handle of its own, then closing it, would let go of the lock (on Linux, closing
    // any descriptor of a file lets go of every lock the process holds on it).
    [[nodiscard]] bool holdsSamePagesAs(const std::filesystem::path &other) const;
    // Whether the file holds no table (a file just made by the lock, or emptied).
    [[nodiscard]] bool holdsNoTable() const;
    // Rebuilds the file with SQLite's VACUUM, giving back the space of its free pages: through
    // the file's own journal, so that it is whole at every moment and an error or a kill leaves
    // it as it was.
    void vacuum();

    // For the tests: the SQLite VFS through which every HeldDatabase made from now on is
    // written (nullptr for the system's).
    static void setVfs(const char *vfs);

private:
    std::unique_ptr<SqliteConnection> m_connection;
    std::string m_windowsPath;
};

// Whether the file is an SQLite database that passes SQLite's quick_check.
[[nodiscard]] bool passesQuickCheck(const std::filesystem::path &file);
// Whether the database files at a and b hold the same pages: one is a whole copy of the other
// (copyDatabaseFile, HeldDatabase::copyTo or replaceWith), whatever was written to either since
// that a copy rewrites itself (the header's change counters, schema cookie and SQLite version).
// Only the database image counts: pages past the page count of a valid header (a kill between a
// commit that shrank the file and its truncation) are not compared. A file that cannot be read
// whole compares as different. Reads the files' bytes as they stand,
// through handles of its own: the caller keeps both files still (a copy that nothing writes, or
// a lock of another process's), and neither is a file that the process holds a lock on
// (HeldDatabase::holdsSamePagesAs compares such a file).
[[nodiscard]] bool sameDatabasePages(
    const std::filesystem::path &a, const std::filesystem::path &b);
// Whether the database file's write lock is free at this instant (no wait).
[[nodiscard]] bool writeLockFree(const std::filesystem::path &file);

} // namespace purgeval::engine
