#pragma once

// Whole copies of a database file through SQLite's online backup API: the backups taken before
// a run writes, their restore, and the working copies of a dry run. windowsPath names the file
// in errors.

#include <filesystem>
#include <memory>
#include <string>

namespace purgeval {
class Monitor;
}

namespace purgeval::data {

class SqliteConnection;

enum class CopySync {
    Durable, // synced to disk before the call returns
    Temporary // left to the system: a working copy that a crash may lose
};

// Copies the database file at source, opened for reading only, into a new file at target. A
// wait for another program's lock on source ends early (Cancelled) when monitor, which may be
// null, is asked to stop.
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
// Whether the database file's write lock is free at this instant (no wait).
[[nodiscard]] bool writeLockFree(const std::filesystem::path &file);

} // namespace purgeval::data
