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
// locked by another program is waited for up to 5 seconds, then is an Error naming it.

#include "engine/Column.h"
#include "engine/Monitor.h"
#include "engine/RecordSet.h"
#include "engine/RunReport.h"
#include "engine/Value.h"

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

    // Opens an existing SQLite file; windowsPath is how errors name it.
    Database(std::string windowsPath, const std::filesystem::path &file);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // A table name, or one SQL text with at most one bound parameter. A table name, or a
    // select over one table (not distinct, not grouped), gives a writable set whose rows are
    // those present at opening; any other text a read-only set.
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
    void setReport(CommandReport *report) { m_report = report; }
    // The counts of a table in the report, or nullptr when there is no report.
    TableCounts *counts(const TableInfo &table);

    // Commits the current batch, if any.
    void commit();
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
    void beginWrite();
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

private:
    static void stopFunction(sqlite3_context *context, int, sqlite3_value **arguments);
    void execute(const char *sql);
    void resetCursors();

    std::string m_windowsPath;
    std::filesystem::path m_file;
    sqlite3 *m_db = nullptr;
    Monitor *m_monitor = nullptr;
    std::function<void(Database &)> m_beforeFirstWrite;
    CommandReport *m_report = nullptr;
    std::map<const TableInfo *, TableCounts *> m_counts;
    std::vector<std::pair<TableCounts *, TableCounts>> m_countsBeforeAtomic;
    std::map<std::string, TableInfo> m_tables;
    bool m_inBatch = false;
    bool m_atomic = false;
    std::uint64_t m_batchNumber = 0;
    std::chrono::steady_clock::time_point m_batchStart;
    bool m_utf8 = true;
    BatchGroup *m_group = nullptr;
    int m_openSets = 0;
    std::optional<std::int64_t> m_stopRow;
    std::vector<std::int64_t> m_stopCounts;
    std::shared_ptr<Database *> m_self = std::make_shared<Database *>(this);
};

} // namespace purgeval::data
