#pragma once

// One practice database file, opened through the Engine. A Database is one SQLite connection;
// the Engine keeps one per file within a command and closes them all when the command ends.
//
// Writes are batched: the first write of a batch takes the file's write lock (BEGIN
// IMMEDIATE). A batch is committed at the first record boundary, of any file of the command,
// after kBatchTime; when the last record set open on its file closes; and when the command
// ends. A file whose work is over, or that the job writes seldom, is thus never held locked
// for long while the command works on another file. An error at record k leaves every record
// before k committed (the command runner ends the command, which commits) and k unwritten;
// after a kill the file holds a prefix, in the job's order, of what the job wrote. A file
// locked by another program is waited for up to 5 seconds, then is an Error naming it; the
// wait ends at once when the user asks to stop (Cancelled).
//
// A commit that fails (another program still reading the file after the wait, a full disk) is
// not tried again: the batch is abandoned, the file keeps what it held before it, and the
// failure is an Error, remembered for the end of the command when no caller could take it.
// What a batch changed is counted in the report only once the batch is committed, so that the
// report tells what the file holds.

#include "engine/LockTimes.h"
#include "engine/Monitor.h"
#include "engine/RecordSet.h"
#include "engine/RunReport.h"
#include "engine/Value.h"
#include "workstation/Error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace purgeval::engine {

class Connection;

class Database
{
public:
    static constexpr std::chrono::milliseconds kBatchTime = engine::kBatchTime;
    static constexpr int kBusyTimeoutMs = engine::kBusyTimeoutMs;

    // Opens an existing SQLite file; windowsPath is how errors name it. A lock wait ends early
    // when monitor (which may be null) is asked to stop; the monitor learns of the wait.
    Database(
        std::string windowsPath, const std::filesystem::path &file, Monitor *monitor = nullptr);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // A table name, or one SQL text with at most one bound parameter. A table name, or a
    // select over one table (not distinct, no grouping and no aggregate in it), gives a writable
    // set whose rows are those present at opening (a whole table's keys are read as its walk
    // goes: see RecordSet.h); any other text a read-only set.
    RecordSet openRecordset(const std::string &source, std::optional<Value> parameter = {});
    // A writable set on a table that is only appended to (AddNew, Update): it holds none of the
    // records present at opening, which are not read, so it starts at its end.
    RecordSet openToAppend(const std::string &table);

    const std::string &windowsPath() const;
    const std::filesystem::path &file() const;

    // Where record sets report their progress and find a stop asked by the user; may be null.
    void setMonitor(Monitor *monitor);
    Monitor *monitor() const;

    // Runs once, under the write lock, before the connection's first write (the backup taken
    // before a run changes the file). When it throws, nothing is written.
    void setBeforeFirstWrite(std::function<void(Database &)> hook);
    // The command whose report counts what this connection reads and writes (may be null): a
    // connection opened before the command began counts into it from then on. What a batch
    // writes is counted once the batch is committed.
    void setReport(CommandReport *report);
    // A commit that failed where no caller could be told (a record set closed by its
    // destructor); the end of the command throws it.
    const std::optional<workstation::Error> &lostBatch() const;

    // Commits the current batch, if any.
    void commit();
    // Abandons the current batch, if any (used only by an atomic scope that failed).
    void rollback();
    // Whether a commit of this connection changed a record of the file.
    bool changedFile() const;

    // An atomic scope: from begin to end, every write is one change of the file, committed by
    // endAtomic(true) and abandoned by endAtomic(false).
    void beginAtomic();
    void endAtomic(bool keep);

    // What a job reads of the file and keeps in memory instead of reading it again for every
    // record (the largest receipt number, the next being the last one given plus 1) holds only
    // while no other program can change the file. holdWriteLock() takes the file's write lock,
    // as a write would, before the job reads; what it then reads stays true while stillHeld()
    // says the same hold goes on. The hold ends with the batch (a commit at a record boundary,
    // or the last record set of the file closing), after which the job reads afresh.
    class LockHold
    {
        friend class Database;
        std::uint64_t m_batch = 0;
    };
    LockHold holdWriteLock();
    [[nodiscard]] bool stillHeld(LockHold hold) const;

private:
    friend class Engine;
    Connection &connection() { return *m_connection; }

    std::unique_ptr<Connection> m_connection;
};

} // namespace purgeval::engine
