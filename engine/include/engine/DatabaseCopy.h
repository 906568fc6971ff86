#pragma once

// Whole copies of a database file through SQLite's online backup API: the backups taken before
// a run writes, their restore, and the working copies of a dry run. windowsPath names the file
// in errors.

#include <filesystem>
#include <string>

struct sqlite3;

namespace purgeval::data {

enum class CopySync {
    Durable, // synced to disk before the call returns
    Temporary // left to the system: a working copy that a crash may lose
};

// Copies the database open on source into a new file at target.
void copyDatabase(sqlite3 *source, const std::filesystem::path &target,
    const std::string &windowsPath, CopySync sync = CopySync::Durable);
// Copies the database file at source, opened for reading only, into a new file at target.
void copyDatabaseFile(const std::filesystem::path &source, const std::filesystem::path &target,
    const std::string &windowsPath, CopySync sync = CopySync::Durable);
// Puts the database file at source in place of the database at target (made when missing),
// in one step under target's write lock, through target's own journal.
void replaceDatabase(const std::filesystem::path &source, const std::filesystem::path &target,
    const std::string &windowsPath);

} // namespace purgeval::data
