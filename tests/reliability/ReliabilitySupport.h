#pragma once

// What the reliability tests share: purgeval-batch started as a process of its own on a test
// practice (to be killed, or run to its end), the state of a practice file read back after a
// kill (opening it read-write, so that SQLite rolls back what a killed batch left in its
// journal), and another program holding a file's write lock.

#include "support/Practice.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace purgeval::test {

#ifndef _WIN32 // a process of its own, killed or signalled: Linux only (tests/CMakeLists.txt)

// The purgeval-batch program of this build (PURGEVAL_BINARY_DIR, which CTest sets).
std::filesystem::path batchProgram();

struct ProcessResult
{
    int status = -1; // the exit status; -1 when killed by a signal
    std::string out;
    std::string err;
};

// purgeval-batch run as a process with WINEPREFIX=prefix; its output goes to files under
// prefix's parent folder.
class BatchProcess
{
public:
    // environment: more NAME=value settings for the process (TMPDIR=...).
    BatchProcess(const std::filesystem::path &prefix, const std::vector<std::string> &args,
        const std::vector<std::string> &environment = {});
    ~BatchProcess();
    BatchProcess(const BatchProcess &) = delete;
    BatchProcess &operator=(const BatchProcess &) = delete;

    // SIGKILL, then reaped; whether the process was still running when killed.
    bool kill();
    // Sends a signal (SIGTERM, SIGINT, SIGHUP); whether the process was still running.
    bool signal(int number);
    // Waits at most timeout for the end: its status and output, or nothing (the process killed)
    // when it did not end in time.
    std::optional<ProcessResult> waitFor(std::chrono::milliseconds timeout);
    // Waits for the end and gives its status and output.
    ProcessResult wait();

private:
    // The status and output of the process, reaped with status.
    ProcessResult ended(int status);

    pid_t m_pid = -1;
    std::filesystem::path m_out;
    std::filesystem::path m_err;
};

// Runs purgeval-batch to its end.
ProcessResult runBatch(const std::filesystem::path &prefix, const std::vector<std::string> &args);
#endif

// "ok", or what PRAGMA integrity_check reports. Opens the file read-write, rolling back a
// journal left by a killed writer first.
std::string integrityCheck(const std::filesystem::path &file);

// Every record of a table, row id first, in row-id order.
std::vector<Row> tableRows(const std::filesystem::path &file, std::string_view table);

// Copies every file of from's prefix (drives and their folders) into to's prefix.
void copyPrefix(const Practice &from, const Practice &to);
// Copies every file and folder under from into to (made when missing).
void copyFolder(const std::filesystem::path &from, const std::filesystem::path &to);

// Another program holding a practice file's lock until release(): its write lock (BEGIN
// IMMEDIATE: others may read, not write), a read transaction (others may write in their cache,
// not commit), or the exclusive lock (others may not even read).
class Locker
{
public:
    enum class Kind { Write, Read, Exclusive };
    explicit Locker(const std::filesystem::path &file, Kind kind = Kind::Write);
    ~Locker();
    Locker(const Locker &) = delete;
    Locker &operator=(const Locker &) = delete;
    void release();
    // Releases the lock after delay, from a thread of its own.
    void releaseAfter(std::chrono::milliseconds delay);

private:
    sqlite3 *m_db = nullptr;
    std::thread m_releaser;
};

// SQL inserting count rows into table, row i (1-based) taking the values of columns, each an
// SQL expression over i ("i || '.5'", "CASE WHEN i % 3 = 0 THEN NULL ELSE i END").
std::string insertNumbered(std::string_view table, int count,
    const std::vector<std::pair<std::string, std::string>> &columns);

} // namespace purgeval::test
