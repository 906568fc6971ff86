#pragma once

// SQLite's own check of a database file, with what the file holds: its size, its tables and
// their records, its free pages. The file is only read, in one read transaction, so that every
// figure is of the same state; a wait for another program's lock is the one a command's read
// makes (Database::kBusyTimeoutMs), then an Error naming the file, and ends early (Cancelled)
// when monitor is asked to stop.
//
// What is wrong with a damaged file is the check's finding, not an error: a file that is no
// SQLite database, or whose schema or pages cannot be read, is a file checked and found
// damaged, with SQLite's own words for it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace purgeval::engine {

class Monitor;

struct TableRecords
{
    std::string table;
    std::optional<std::int64_t> records; // nullopt when the table could not be read whole
};

struct FileCheck
{
    std::uintmax_t bytes = 0; // the file's size
    std::int64_t pageSize = 0;
    std::int64_t freePages = 0; // on the freelist: space a compaction gives back
    std::vector<TableRecords> tables; // in the order of their names
    // What integrity_check found wrong (at most kMaxProblems lines), or why the file could
    // not be checked; empty when the file is sound.
    std::vector<std::string> problems;

    static constexpr int kMaxProblems = 20;

    bool sound() const { return problems.empty(); }
    std::int64_t freeBytes() const { return freePages * pageSize; }
};

// Checks the database file at file (PRAGMA integrity_check) and counts the records of each of
// its tables unless countRecords is false. windowsPath names the file in errors.
FileCheck checkDatabaseFile(const std::filesystem::path &file, const std::string &windowsPath,
    const Monitor *monitor = nullptr, bool countRecords = true);

} // namespace purgeval::engine
