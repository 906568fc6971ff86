/*
 * Starts purgeval-batch as a child process, holds SQLite locks on a practice file from a separate
 * connection, and reads or copies practice files for comparison. A BatchProcess has one child from
 * its constructor until that child is reaped: m_pid is positive until then and -1 once kill(),
 * waitFor() or wait() has finished with it. The child writes its output to two files, which
 * ended() reads only after the exit. A Locker keeps a transaction open on its own connection until
 * release(), called directly, by the timer thread or by the destructor.
 */
#include "ReliabilitySupport.h"

#include "workstation/TextPath.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace purgeval::test {

namespace fs = std::filesystem;

#ifndef _WIN32

fs::path batchProgram()
{
    const char *binaryDir = std::getenv("PURGEVAL_BINARY_DIR");
    // An empty value would give the relative path "purgeval-batch", looked up in the current
    // folder.
    if (!binaryDir || !*binaryDir)
        throw std::runtime_error("PURGEVAL_BINARY_DIR is not set");
    return fs::path(binaryDir) / "purgeval-batch";
}

BatchProcess::BatchProcess(const fs::path &prefix, const std::vector<std::string> &args,
    const std::vector<std::string> &more)
    : m_out(prefix.parent_path() / "batch-stdout.txt"),
      m_err(prefix.parent_path() / "batch-stderr.txt")
{
    std::string program = batchProgram().string();
    std::vector<std::string> argv {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string wineprefix = "WINEPREFIX=" + prefix.string();
    // Everything the child needs is made before the fork: it only redirects and executes.
    std::vector<char *> arguments;
    // By reference, since the pointers must lead into argv's own strings; argv must not grow after
    // this. execve needs the closing null.
    for (std::string &argument : argv)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    // The child does not inherit the test's environment: it gets these settings, the caller's and
    // PATH.
    std::vector<std::string> environment {wineprefix, "LANG=C.UTF-8"};
    environment.insert(environment.end(), more.begin(), more.end());
    if (const char *path = std::getenv("PATH"))
        environment.push_back(std::string("PATH=") + path);
    std::vector<char *> variables;
    for (std::string &variable : environment)
        variables.push_back(variable.data());
    variables.push_back(nullptr);
    int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0)
        throw std::runtime_error("cannot create the output files of purgeval-batch");
    // When execve fails, the child leaves with 127, which wait() then reports as its status. _exit
    // skips the exit handlers and stream buffers copied from the test process.
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(arguments[0], arguments.data(), variables.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    if (m_pid < 0)
        throw std::runtime_error("cannot start purgeval-batch");
}

BatchProcess::~BatchProcess()
{
    if (m_pid > 0)
        kill();
}

bool BatchProcess::kill()
{
    int status = 0;
    // 0 means still running. If the child has already ended, this call reaps it, and a second
    // waitpid would find nothing.
    bool running = ::waitpid(m_pid, &status, WNOHANG) == 0;
    if (running) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    }
    // Keeps the destructor from signalling a process id that the system may since have given to
    // another process.
    m_pid = -1;
    return running;
}

bool BatchProcess::signal(int number)
{
    int status = 0;
    // The check on m_pid comes first because -1 would make waitpid reap any child and kill address
    // every process it may signal.
    if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) != 0)
        return false; // a status taken here would be lost to wait(): the test sees it fail
    return ::kill(m_pid, number) == 0;
}

std::optional<ProcessResult> BatchProcess::waitFor(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // The end is tested before the deadline, so a process that has already ended gives its result
    // even with a zero timeout.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended(status);
}

ProcessResult BatchProcess::ended(int status)
{
    m_pid = -1;
    ProcessResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ostringstream out, err;
    // An empty output file only sets the string stream's fail bit; str() still gives an empty
    // string.
    out << std::ifstream(m_out).rdbuf();
    err << std::ifstream(m_err).rdbuf();
    result.out = out.str();
    result.err = err.str();
    return result;
}

ProcessResult BatchProcess::wait()
{
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    return ended(status);
}

ProcessResult runBatch(const fs::path &prefix, const std::vector<std::string> &args)
{
    return BatchProcess(prefix, args).wait();
}
#endif

namespace {

struct Connection
{
    explicit Connection(const fs::path &file)
    {
        if (sqlite3_open_v2(
                workstation::utf8FromPath(file).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK) {
            // A failed open usually still leaves a handle to close, and the destructor does not
            // run when the constructor throws. The message is copied first because closing frees
            // it.
            std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error("cannot open " + file.string() + ": " + message);
        }
    }
    ~Connection() { sqlite3_close(db); }
    sqlite3 *db = nullptr;
};

} // namespace

std::string integrityCheck(const fs::path &file)
{
    Connection connection(file);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(connection.db, "PRAGMA integrity_check", -1, &statement, nullptr)
        != SQLITE_OK)
        return sqlite3_errmsg(connection.db);
    std::string report;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        report += (report.empty() ? "" : "\n")
            + std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    if (rc != SQLITE_DONE)
        report += sqlite3_errmsg(connection.db);
    sqlite3_finalize(statement);
    return report;
}

std::vector<Row> tableRows(const fs::path &file, std::string_view table)
{
    Connection connection(file); // rolls back a journal left behind, before the read-only look
    return Practice::queryAt(
        file, "SELECT _rowid_, * FROM \"" + std::string(table) + "\" ORDER BY _rowid_");
}

void copyPrefix(const Practice &from, const Practice &to)
{
    copyFolder(from.prefix(), to.prefix());
}

void copyFolder(const fs::path &from, const fs::path &to)
{
    fs::create_directories(to);
    // Entry by entry: mingw's std::filesystem refuses to copy a folder onto one that exists.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(from)) {
        // A folder is visited before its contents, so each file's target folder exists by then.
        // Files found only in the destination stay.
        fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory())
            fs::create_directories(target);
        else
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
}

Locker::Locker(const fs::path &file, Kind kind)
{
    sqlite3_open_v2(workstation::utf8FromPath(file).c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    // A plain BEGIN takes no lock; the SELECT takes the shared lock, which the open transaction
    // then keeps.
    const char *sql = kind == Kind::Write ? "BEGIN IMMEDIATE"
        : kind == Kind::Exclusive         ? "BEGIN EXCLUSIVE"
                                          : "BEGIN; SELECT count(*) FROM sqlite_schema";
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot lock " + file.string());
}

Locker::~Locker()
{
    // Joined before release() so that the two threads never use m_db at once; destruction
    // therefore waits out any remaining delay.
    if (m_releaser.joinable())
        m_releaser.join();
    release();
}

void Locker::release()
{
    if (!m_db)
        return;
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(m_db);
    m_db = nullptr;
}

void Locker::releaseAfter(std::chrono::milliseconds delay)
{
    // Call at most once per Locker: assigning to a thread that is still joinable terminates the
    // program.
    m_releaser = std::thread([this, delay] {
        std::this_thread::sleep_for(delay);
        release();
    });
}

std::string insertNumbered(std::string_view table, int count,
    const std::vector<std::pair<std::string, std::string>> &columns)
{
    std::string names, values;
    for (const auto &[name, expression] : columns) {
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
        values += (values.empty() ? "" : ", ") + expression;
    }
    // With count 2 and the column {"NumPatient", "i"}, n yields 1, then 2, where i < 2 stops it,
    // and two rows are inserted. A count of 0 still inserts one, as the first SELECT has no
    // condition. Expressions go in unquoted, so text needs its own SQL quotes.
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        + std::to_string(count) + ") INSERT INTO \"" + std::string(table) + "\" (" + names
        + ") SELECT " + values + " FROM n;";
}

} // namespace purgeval::test
