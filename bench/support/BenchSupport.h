#pragma once

// What every benchmark does around the work it times: a practice in a temporary folder with
// its own Wine-like prefix, purgeval-batch and the sqlite3 shell run as child processes with
// their elapsed and processor times and peak memory, and the check that two runs left the same
// records. Nothing outside the temporary folder is touched.

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::bench {

// A child process's figures.
struct Run
{
    double seconds = 0; // elapsed
    double cpuSeconds = 0; // user and system: what the run cost, whatever runs beside it
    double peakMiB = 0; // maximum resident set
    int status = 0; // exit status, or 128 + the signal that ended it
};

// Runs argv (argv[0] looked for on PATH) with the extra environment assignments, its standard
// input from input (or /dev/null) and its standard output appended to output (or thrown away);
// its standard error goes with the output, or is appended to errors when that is given.
Run runProgram(const std::vector<std::string> &argv,
    const std::vector<std::string> &environment = {}, const std::filesystem::path &input = {},
    const std::filesystem::path &output = {}, const std::filesystem::path &errors = {});

// purgeval-batch with the arguments, WINEPREFIX set to prefix.
Run runBatch(const std::filesystem::path &prefix, const std::vector<std::string> &arguments,
    const std::filesystem::path &output = {});

// purgeval-bench-job with the arguments, WINEPREFIX set to prefix: the same commands as
// purgeval-batch runs them, without the backup taken before a command's first write.
Run runJobWithoutBackup(const std::filesystem::path &prefix,
    const std::vector<std::string> &arguments, const std::filesystem::path &output = {});

// The sqlite3 shell on database, stopping at the first error: running the script file, or the
// commands (SQL or dot-commands) given on its command line.
Run runShellScript(const std::filesystem::path &database, const std::filesystem::path &script,
    const std::filesystem::path &output = {});
Run runShell(const std::filesystem::path &database, const std::vector<std::string> &commands,
    const std::filesystem::path &output = {});

// A temporary folder of its own, removed at the end unless kept (then its path is printed).
class TempFolder
{
public:
    explicit TempFolder(std::string_view name);
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::filesystem::path &path() const { return m_path; }
    void keep() { m_keep = true; }

private:
    std::filesystem::path m_path;
    bool m_keep = false;
};

// A Wine-like prefix at root/prefix whose path database points the data folder at
// C:\Base\Fichiers, created empty.
struct Practice
{
    explicit Practice(const std::filesystem::path &root);
    std::filesystem::path prefix;
    std::filesystem::path drive; // C:
    std::filesystem::path data; // the data folder
};

// A connection for making and checking files; throws on any failure.
class Sqlite
{
public:
    explicit Sqlite(const std::filesystem::path &file);
    ~Sqlite();
    Sqlite(const Sqlite &) = delete;
    Sqlite &operator=(const Sqlite &) = delete;
    void exec(const std::string &sql);
    sqlite3_stmt *prepare(const std::string &sql);
    void step(sqlite3_stmt *statement); // a statement that returns no row
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

// Copies every file of a folder into another, replacing what is there.
void copyFiles(const std::filesystem::path &from, const std::filesystem::path &to);

// A text as an SQL literal; a name as an SQL identifier.
std::string sqlText(std::string_view text);
std::string sqlName(std::string_view name);

// Whether a table holds the same records, value for value and kind for kind, in the same row
// order, in two files, leaving out the columns named in ignored (a time of day written by the
// run); prints the first difference.
bool sameTable(const std::filesystem::path &a, const std::filesystem::path &b,
    std::string_view table, const std::vector<std::string> &ignored = {});

// The best of several runs of one side: the least elapsed and processor times, the largest
// peak memory.
struct Best
{
    Run run {1e300, 1e300, 0, 0};
    void add(const Run &one);
};

} // namespace purgeval::bench
