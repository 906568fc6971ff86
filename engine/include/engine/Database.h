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

#include "engine/Column.h"
#include "engine/Monitor.h"
#include "engine/RecordSet.h"
#include "engine/RunReport.h"
#include "engine/Value.h"
#include "workstation/Error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_stmt;
struct sqlite3_value;

namespace purgeval::data {

struct ColumnInfo
{
    std::string name;
    ColumnKind kind = ColumnKind::AsStored;
};

struct TableInfo
{
    std::string name; // as the schema spells it
    std::vector<ColumnInfo> columns;
    // No index and no primary key: rewriting a column with its own value costs nothing more
    // than the rewrite of the record.
    bool plain = false;
    // Index of a column by name: the exact name, else the one equal without regard to ASCII
    // case, as Jet finds fields; nothing when the table lacks it.
    std::optional<std::size_t> find(std::string_view field) const;
};

class Database;

// The connections of one command, as the Engine keeps them: at a record boundary of any of
// them, every batch older than Database::kBatchTime is committed (an atomic scope's batch
// excepted: it ends with its scope).
class BatchGroup
{
public:
    void add(Database &database);
    void remove(Database &database);
    void batchBegan(std::chrono::steady_clock::time_point start);
    // A record boundary of one of the connections.
    void boundary();

private:
    std::vector<Database *> m_members;
    // When the oldest open batch began; the latest possible time when none is open.
    std::chrono::steady_clock::time_point m_oldest = std::chrono::steady_clock::time_point::max();
};

class Database
{
public:
    static constexpr std::chrono::milliseconds kBatchTime {200};
    static constexpr int kBusyTimeoutMs = 5000;

    // Opens an existing SQLite file; windowsPath is how errors name it. A lock wait ends early
    // when monitor (which may be null) is asked to stop; the monitor learns of the wait.
    Database(
        std::string windowsPath, const std::filesystem::path &file, Monitor *monitor = nullptr);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // A table name, or one SQL text with at most one bound parameter. A table name, or a
    // select over one table (not distinct, no grouping and no aggregate in it), gives a writable
    // set whose rows are those present at opening; any other text a read-only set.
    RecordSet openRecordset(const std::string &source, std::optional<Value> parameter = {});

    const std::string &windowsPath() const { return m_windowsPath; }
    const std::filesystem::path &file() const { return m_file; }

    // Where record sets report their progress and find a stop asked by the user; may be null.
    void setMonitor(Monitor *monitor) { m_monitor = monitor; }
    Monitor *monitor() const { return m_monitor; }

    // Runs once, under the write lock, before the connection's first write (the backup taken
    // before a run changes the file). When it throws, nothing is written.
    void setBeforeFirstWrite(std::function<void(Database &)> hook)
    {
        m_beforeFirstWrite = std::move(hook);
    }
    // The command's report, where record sets count what they read and write; may be null.
    // The command whose report counts what this connection writes: a connection opened before
    // the command began counts into it from then on.
    void setReport(CommandReport *report);
    // Where a record set counts a table: what it reads goes straight into the report; what it
    // writes goes into the batch's counts, added to the report when the batch is committed and
    // dropped when it is abandoned. Both null when there is no report.
    struct Counts
    {
        TableCounts *report = nullptr;
        TableCounts *batch = nullptr;
    };
    Counts counts(const TableInfo &table);
    // A commit that failed where no caller could be told (a record set closed by its
    // destructor); the end of the command throws it.
    const std::optional<Error> &lostBatch() const { return m_lostBatch; }

    // Commits the current batch, if any.
    void commit();
    // Whether a commit of this connection changed a record of the file.
    bool changedFile() const { return m_changedFile; }
    // Whether a batch is open and older than kBatchTime at now, outside an atomic scope.
    bool batchDue(std::chrono::steady_clock::time_point now) const
    {
        return m_inBatch && !m_atomic && now - m_batchStart >= kBatchTime;
    }
    bool inAtomic() const { return m_atomic; }
    std::chrono::steady_clock::time_point batchStart() const { return m_batchStart; }
    // Joins the connections of a command (see BatchGroup); may be null.
    void setBatchGroup(BatchGroup *group) { m_group = group; }
    // Abandons the current batch, if any (used only by an atomic scope that failed).
    void rollback();

    // An atomic scope: from begin to end, every write is one change of the file, committed by
    // endAtomic(true) and abandoned by endAtomic(false).
    void beginAtomic();
    void endAtomic(bool keep);

    // Internal to the record set.
    //
    // A record set walking its keyset keeps a cursor statement stepping along the table while
    // the file's write lock is held; such a statement's SQL starts with kCursorMark, and every
    // commit or rollback resets them, so that no read lock outlives a batch. The batch number
    // changes whenever a batch begins or ends: a cursor positioned in one batch is trusted in
    // that batch only, and only while the connection's count of changed rows shows no write
    // but the set's own.
    static constexpr std::string_view kCursorMark = "/* purgeval cursor */ ";
    std::uint64_t batchNumber() const { return m_batchNumber; }
    bool inBatch() const { return m_inBatch; }
    std::int64_t totalChanges() const;
    const TableInfo &tableInfo(const std::string &table);
    sqlite3_stmt *prepare(const std::string &sql, const std::string &table = {});
    // Takes the write lock (a batch begins) without writing yet: a record about to be edited
    // is read under the lock its write will hold. appending: the batch's writes only append
    // records (see lockForWrite's cache).
    void lockForWrite(bool appending = false);
    // Before a write: the write lock, and the backup before the connection's first write.
    void beginWrite(bool appending = false);
    // A record boundary: a record written, or a walk moving to the next record.
    void recordBoundary();
    // Record sets open on the connection. When the last one closes, its batch is committed.
    void setOpened() { ++m_openSets; }
    void setClosed();
    // What a record set holds to tell whether its connection is still open: a set may outlive
    // the command that opened it.
    const std::shared_ptr<Database *> &self() const { return m_self; }
    [[noreturn]] void fail(
        int code, const std::string &table = {}, const std::string &field = {}, long long row = 0);
    sqlite3 *handle() const { return m_db; }
    // Whether the file keeps its text in UTF-8 (SQLite's default; a file may use UTF-16).
    bool utf8() const { return m_utf8; }
    // A statement writing many records may honour a stop asked by the user within its run with
    // "AND purgeval_stop_check(_rowid_, 1, c1, ..., cn)" in its where: once a stop is asked,
    // the statement fails at the next row it tests, and takeStopRow() gives that row (nothing
    // when the statement failed otherwise). It also counts, in stopCheckCounts() (which the
    // caller empties before the statement), the rows it passed where each condition ci holds,
    // then those where any of them does.
    static constexpr std::string_view kStopFunction = "purgeval_stop_check";
    std::optional<std::int64_t> takeStopRow() { return std::exchange(m_stopRow, std::nullopt); }
    std::vector<std::int64_t> &stopCheckCounts() { return m_stopCounts; }
    // A statement of this connection may read the file of source, whose schema name this
    // gives: "main" for this connection's own file, else the name under which the file is
    // attached, read-only, until the last record set of this connection closes outside a batch.
    // Nothing when it cannot be read alongside (another text encoding, an atomic scope of the
    // source's own connection holding uncommitted changes); a batch of the source's connection
    // is committed first, so that the statement reads what the source's walk would.
    std::optional<std::string> readingSchema(Database &source);
    // "purgeval_appended(field, v1, ..., vn)": the value of a field that a record set appends
    // from the values read from another set's record (see RecordSet::appendFrom).
    static constexpr std::string_view kAppendedFunction = "purgeval_appended";

private:
    static void stopFunction(sqlite3_context *context, int, sqlite3_value **arguments);
    static void appendedFunction(sqlite3_context *context, int count, sqlite3_value **arguments);
    void detachSources();
    static int busyHandler(void *self, int attempts);
    void execute(const char *sql);
    void resetCursors();
    // Adds the batch's counts to the report (keep) or drops them.
    void settleCounts(bool keep);
    // The file's name as the report gives it ("Actes.mdb").
    std::string reportFileName() const
    {
        return m_windowsPath.substr(m_windowsPath.find_last_of("\\:") + 1);
    }
    struct TableCountsPair
    {
        TableCounts *report = nullptr;
        TableCounts batch;
    };

    std::string m_windowsPath;
    std::filesystem::path m_file;
    sqlite3 *m_db = nullptr;
    Monitor *m_monitor = nullptr;
    std::function<void(Database &)> m_beforeFirstWrite;
    CommandReport *m_report = nullptr;
    std::map<const TableInfo *, TableCountsPair> m_counts;
    std::optional<Error> m_lostBatch;
    std::chrono::steady_clock::time_point m_waitStart;
    std::map<std::string, TableInfo> m_tables;
    bool m_inBatch = false;
    bool m_atomic = false;
    std::int64_t m_changesAtBatchStart = 0;
    bool m_changedFile = false;
    std::uint64_t m_batchNumber = 0;
    std::chrono::steady_clock::time_point m_batchStart;
    bool m_utf8 = true;
    bool m_largeCache = false; // the cache of a file whose records are rewritten (lockForWrite)
    BatchGroup *m_group = nullptr;
    int m_openSets = 0;
    std::optional<std::int64_t> m_stopRow;
    std::vector<std::int64_t> m_stopCounts;
    std::vector<std::pair<std::filesystem::path, std::string>> m_attached; // file, schema
    std::shared_ptr<Database *> m_self = std::make_shared<Database *>(this);
};

} // namespace purgeval::data
