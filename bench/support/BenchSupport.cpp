/*
 * Starts programs as child processes and measures them, then helps judge what they left in SQLite
 * files. The four launchers below runProgram only choose arguments, environment and redirections;
 * runProgram does the fork, the wait and the figures. A failed fork or wait throws, while a
 * program's own failure comes back in Run::status, so the caller has to look at it. Sqlite, the
 * quoting functions and copyFiles prepare files, sameTable compares two of them, and Best folds
 * repeated runs into one.
 */
#include "BenchSupport.h"

#include "catalogue/Catalogue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace purgeval::bench {

Run runProgram(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
    const fs::path &input, const fs::path &output, const fs::path &errors)
{
    // Everything the child needs is made before the fork.
    std::vector<std::string> assignments = environment;
    // These pointers borrow from argv's strings, which must outlive the exec. The cast only
    // satisfies execvp's signature.
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    // execvp finds the end of the list by this null pointer.
    args.push_back(nullptr);
    std::string in = input.empty() ? "/dev/null" : input.string();
    std::string out = output.empty() ? "/dev/null" : output.string();
    std::string err = errors.string();

    // The clock starts before the fork, so the elapsed time includes creating the process and
    // loading the program.
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    // The child leaves this block only through exec or _exit. Returning or throwing would run the
    // caller's code twice, and exit would flush output buffers copied from the parent.
    if (child == 0) {
        // putenv keeps the pointer rather than a copy, so the strings must stay alive until the
        // exec. Set in the child, they leave the parent's environment alone.
        for (std::string &assignment : assignments)
            ::putenv(assignment.data());
        int inFd = ::open(in.c_str(), O_RDONLY);
        int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Sharing one descriptor keeps output and errors in the order they were written.
        int errFd = err.empty() ? outFd : ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // As in a shell, 126 means the set-up failed and 127 that the program could not be
        // started.
        if (inFd < 0 || outFd < 0 || errFd < 0 || ::dup2(inFd, STDIN_FILENO) < 0
            || ::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(errFd, STDERR_FILENO) < 0)
            ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // wait4 gives the usage of this child and the descendants it waited for, not a total over
    // earlier children.
    rusage usage {};
    if (::wait4(child, &status, 0, &usage) < 0)
        throw std::runtime_error("wait4 failed");
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakMiB = double(usage.ru_maxrss) / 1024; // kilobytes on Linux
    // A child killed by signal 9 gives 137. Without WUNTRACED, wait4 reports only children that
    // have ended, so the second case is a signal.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// With no errors path, error messages follow output; when output is empty both are thrown away and
// only the status tells of a failure.
Run runBatch(
    const fs::path &prefix, const std::vector<std::string> &arguments, const fs::path &output)
{
    std::vector<std::string> argv {PURGEVAL_BATCH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, {"WINEPREFIX=" + prefix.string()}, {}, output);
}

Run runJobWithoutBackup(
    const fs::path &prefix, const std::vector<std::string> &arguments, const fs::path &output)
{
    std::vector<std::string> argv {PURGEVAL_BENCH_JOB};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, {"WINEPREFIX=" + prefix.string()}, {}, output);
}

Run runShellScript(const fs::path &database, const fs::path &script, const fs::path &output)
{
    return runProgram({SQLITE3_SHELL, "-bail", database.string()}, {}, script, output);
}

// Standard input is /dev/null, so an empty command list ends at once instead of waiting at a
// prompt.
Run runShell(
    const fs::path &database, const std::vector<std::string> &commands, const fs::path &output)
{
    std::vector<std::string> argv {SQLITE3_SHELL, "-bail", database.string()};
    argv.insert(argv.end(), commands.begin(), commands.end());
    return runProgram(argv, {}, {}, output);
}

TempFolder::TempFolder(std::string_view name)
{
    // mkdtemp replaces the six X in place, so the string must be writable and afterwards holds the
    // real path.
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder " + pattern);
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    if (m_keep) {
        std::printf("kept: %s\n", m_path.c_str());
        return;
    }
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

// Each path is built from the one before, so the members must stay declared in this order.
Practice::Practice(const fs::path &root)
    : prefix(root / "prefix"), drive(prefix / "dosdevices" / "c:"),
      data(drive / "Base" / "Fichiers")
{
    fs::create_directories(data);
    Sqlite paths(drive / "CheminOrvane.mdb");
    // The INSERT names no columns: its values go by position to LeChemin and CheminBase, in the
    // catalogue's field order.
    paths.exec(catalogue::createTableSql(catalogue::pathDatabase().tables.front())
        + "; INSERT INTO Chemin VALUES ('C:\\Cab', 'C:\\Base');");
}

Sqlite::Sqlite(const fs::path &file)
{
    // sqlite3_open can hand back a handle even when it fails. It is closed here because the
    // destructor does not run after a constructor throws.
    if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) {
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + file.string());
    }
}

Sqlite::~Sqlite()
{
    // Unlike sqlite3_close, the v2 form accepts statements not yet finalized and frees the
    // connection after the last of them.
    sqlite3_close_v2(m_db);
}

void Sqlite::exec(const std::string &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(m_db);
        sqlite3_free(message);
        throw std::runtime_error(text + "\n" + sql);
    }
}

// The caller owns the statement and must finalize it. Only the first statement in sql is compiled.
sqlite3_stmt *Sqlite::prepare(const std::string &sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(m_db)) + "\n" + sql);
    return statement;
}

void Sqlite::step(sqlite3_stmt *statement)
{
    int rc = sqlite3_step(statement);
    // Resetting at once makes the statement ready for another run; its bindings stay.
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(std::string(sqlite3_errmsg(m_db)) + "\n" + sqlite3_sql(statement));
}

void copyFiles(const fs::path &from, const fs::path &to)
{
    fs::create_directories(to);
    for (const fs::directory_entry &entry : fs::directory_iterator(from))
        if (entry.is_regular_file())
            fs::copy_file(
                entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
}

// Doubles each single quote, so d'or becomes 'd''or'.
std::string sqlText(std::string_view text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string sqlName(std::string_view name)
{
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The row number is selected first and compared like any column, so equal records under different
// row numbers count as different.
bool sameTable(const fs::path &a, const fs::path &b, std::string_view table,
    const std::vector<std::string> &ignored)
{
    Sqlite dbA(a), dbB(b);
    std::string sql = "SELECT _rowid_, * FROM " + sqlName(table) + " ORDER BY _rowid_";
    sqlite3_stmt *left = dbA.prepare(sql);
    sqlite3_stmt *right = dbB.prepare(sql);
    std::string difference;
    for (long long row = 1; difference.empty(); ++row) {
        int l = sqlite3_step(left), r = sqlite3_step(right);
        if (l != r) {
            difference = "one file has fewer records";
            break;
        }
        if (l != SQLITE_ROW)
            break;
        for (int c = 0; c < sqlite3_column_count(left) && difference.empty(); ++c) {
            if (std::find(ignored.begin(), ignored.end(), sqlite3_column_name(left, c))
                != ignored.end())
                continue;
            // The type is read before any value, as reading a value may convert it. An integer 1,
            // a real 1.0 and a text '1' therefore all differ.
            int type = sqlite3_column_type(left, c);
            bool same = type == sqlite3_column_type(right, c);
            if (same && type == SQLITE_INTEGER)
                same = sqlite3_column_int64(left, c) == sqlite3_column_int64(right, c);
            else if (same && type == SQLITE_FLOAT)
                same = sqlite3_column_double(left, c) == sqlite3_column_double(right, c);
            else if (same && type != SQLITE_NULL)
                same = std::string_view(static_cast<const char *>(sqlite3_column_blob(left, c)),
                           std::size_t(sqlite3_column_bytes(left, c)))
                    == std::string_view(static_cast<const char *>(sqlite3_column_blob(right, c)),
                        std::size_t(sqlite3_column_bytes(right, c)));
            if (!same)
                difference =
                    "record " + std::to_string(row) + ", column " + sqlite3_column_name(left, c);
        }
    }
    sqlite3_finalize(left);
    sqlite3_finalize(right);
    if (!difference.empty())
        std::cerr << table << " differs: " << difference << '\n';
    return difference.empty();
}

// Each figure is folded separately: 2.0 s with 50 MiB and 1.5 s with 60 MiB give 1.5 s and 60 MiB.
// The highest status is kept, so one failed run stays visible.
void Best::add(const Run &one)
{
    run.seconds = std::min(run.seconds, one.seconds);
    run.cpuSeconds = std::min(run.cpuSeconds, one.cpuSeconds);
    run.peakMiB = std::max(run.peakMiB, one.peakMiB);
    run.status = std::max(run.status, one.status);
}

} // namespace purgeval::bench
