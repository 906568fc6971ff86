#pragma once

// What a run did, command by command: per table of each file, the records read, changed,
// appended and deleted, and per field how many values changed; per source an import read (a
// workbook or a text file), the rows read and the rows skipped with their number and why.
//
// The record sets count as they go (a few increments per record, no lookup: each set finds its
// table's counts once, when it opens). A record is counted as changed when an update really
// changed one of its values; rewriting a value with itself is no change. Writes that an atomic
// scope abandons are taken back out of the counts.

#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::engine {

struct TableCounts
{
    std::string file; // the file's name, as "Actes.mdb"
    std::string table;
    std::int64_t read = 0;
    std::int64_t changed = 0;
    std::int64_t appended = 0;
    std::int64_t deleted = 0;
    std::vector<std::string> fieldNames; // by column
    std::vector<std::int64_t> fieldChanges; // by column
};

struct SkippedRow
{
    std::int64_t row = 0; // the row's number in the source (a sheet's row, a file's line)
    std::string why;
};

// A value of a source that the import told the user about with a message box and then took
// as best it could (the Kelvo import's "Ce n'est pas un chiffre"): the message names nothing, the
// report says where it was and what it held.
struct NotedValue
{
    std::int64_t row = 0; // the sheet's row
    std::string column; // the sheet's column letters
    std::string value; // the cell's text
    std::string message;
};

struct SourceReport
{
    std::string path; // the Windows path the import read
    std::int64_t rowsRead = 0;
    std::vector<SkippedRow> rowsSkipped;
    // Rows asked for that lie past the sheet's last row, and so were not read.
    std::int64_t rowsPastEnd = 0;
    std::vector<NotedValue> valuesNoted;

    SourceReport &rowRead()
    {
        ++rowsRead;
        return *this;
    }
    SourceReport &rowSkipped(std::int64_t row, std::string why)
    {
        rowsSkipped.push_back({row, std::move(why)});
        return *this;
    }
};

// A database file as the check of the practice files found it, or as the compaction left it:
// its size (before and after a compaction), its free space, what the check found wrong (nothing
// for a sound file) and, for a damaged file, the backup set whose copy of it is sound.
struct FileReport
{
    std::string path; // the Windows path
    bool present = true;
    std::uintmax_t bytes = 0;
    std::optional<std::uintmax_t> bytesAfter; // after a compaction
    std::int64_t freeBytes = 0;
    std::vector<std::string> problems;
    std::optional<std::string> soundBackup;
};

// The time now as the report gives it: ISO 8601, local time with its offset from UTC
// ("2026-12-16T14:03:22+01:00").
std::string reportTime();
std::string reportTime(std::time_t moment);

struct CommandReport
{
    std::string command; // the control name
    bool completed = false;
    // How the command ended: "completed", "error", "refused" or "cancelled" (empty until it
    // has), the status purgeval-batch exits with for it, and the error's or the refusal's text.
    std::string outcome;
    int exitStatus = 0;
    std::optional<std::string> error;
    std::string started; // reportTime() at its start and at its end
    std::string ended;
    std::deque<TableCounts> tables; // a deque: record sets keep pointers into it
    std::deque<SourceReport> sources;
    std::optional<std::string> backup; // the backup set's name, when the command wrote
    std::deque<FileReport> files; // the check's and the compaction's, in the order done

    // The counts of a table of a file, made on first use with the table's columns.
    TableCounts &table(
        std::string_view file, std::string_view table, const std::vector<std::string> &fieldNames);
    // The report of a source, by its path, made on first use.
    SourceReport &source(std::string_view path);

    // How the command ended, in French for a list: "terminée", "refusée", "arrêtée par une
    // erreur", "arrêtée à votre demande" ("arrêtée avant la fin" in a report that does not say
    // why).
    std::string howItEnded() const;
    // The report in French for a reader, on several lines: how the command ended (ran to its
    // end, refused, stopped by an error, stopped at the user's request) with the message that
    // said why, its backup set, each table's counts and the values changed per field, each
    // source's rows read, the rows skipped with why, the rows asked for past the sheet's end
    // and the values noted. title names the command ("" for its control name).
    std::string toText(std::string_view title = {}) const;
    // The part of toText after how the command ended and its backup set: each table's counts
    // with the values changed per field, each file checked or compacted, each source's rows.
    // Empty when the command counted nothing.
    std::string countsText() const;
};

struct RunReport
{
    // What the run worked on, for the JSON form.
    std::string program; // "purgeval-batch" and its version
    std::string version;
    bool dryRun = false;
    std::string prefix; // the Wine-like prefix, a Linux path
    std::string dataFolder; // the data folder's Windows path, and where it is on this machine
    std::string dataFolderHost;
    std::deque<CommandReport> commands;
    // How the run ended: the status the program exits with, and the text of what ended it
    // before or between its commands (the start-up's error, the empty base folder, the dry
    // run's copies that could not be made); a command's own end is in its report.
    int exitStatus = 0;
    std::optional<std::string> error;

    // A command's report, its start time stamped.
    CommandReport &begin(std::string command);
    // The JSON form, described with its schema in the manual page purgeval-batch(1): the run
    // (program, version, dry_run, prefix, data_folder, exit_status, error) and its commands,
    // each with its outcome, exit_status, error, times, tables, sources and backup; a field
    // appears under "fields" when a value of it changed.
    std::string toJson() const;
};

} // namespace purgeval::engine
