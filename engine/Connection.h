#pragma once

// The engine's side of one practice database file: its SQLite connection, its batches of
// writes, the tables it has looked up and what its record sets count in the report. A Database
// is the interface that jobs see; this is what its record sets and the engine's own units work
// with. Nothing outside the engine includes this header (the layering test checks it).
//
// Batches follow the rules of Database.h. Beyond them, for the record sets:
// - A record set walking its keyset keeps a cursor statement stepping along the table while
//   the file's write lock is held; such a statement's SQL starts with kCursorMark, and every
//   commit or rollback resets them, so that no read lock outlives a batch. The batch number
//   changes whenever a batch begins or ends: a cursor positioned in one batch is trusted in
//   that batch only, and only while the connection's count of changed rows shows no write but
//   the set's own.
// - A statement writing many records may honour a stop asked by the user within its run with
//   "AND purgeval_stop_check(_rowid_, 1, c1, ..., cn)" in its where: once a stop is asked, the
//   statement fails at the next row it tests, and takeStopRow() gives that row (nothing when
//   the statement failed otherwise). It also counts, in stopCheckCounts() (which the caller
//   empties before the statement), the rows it passed where each condition ci holds, then
//   those where any of them does; the caller may size them for counts of its own (the fill
//   counts each value it writes there).
// - The engine's statements may call functions of their own, which the units that use them add
//   to the connection (addFunction).
//
// Invariants (checkInvariants): a batch is open exactly when its number is odd (each batch
// begins and ends with a new number); an atomic scope holds a batch open; outside a batch no
// cursor statement is stepping (none holds a read lock); the count of open record sets is never
// negative. That the write lock is held whenever a batch is open is not one of them: an I/O
// error may make SQLite end the transaction itself, which the next commit or rollback finds.

#include "BatchGroup.h"
#include "SqliteConnection.h"
#include "Statement.h"
#include "engine/Column.h"
#include "engine/LockTimes.h"
#include "engine/Monitor.h"
#include "engine/RunReport.h"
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

namespace purgeval::engine {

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
    [[nodiscard]] std::optional<std::size_t> find(std::string_view field) const;
};

class Connection final : public BatchGroup::Member
{
public:
    static constexpr std::string_view kCursorMark = "/* purgeval cursor */ ";
    static constexpr std::string_view kStopFunction = "purgeval_stop_check";

    // Opens an existing SQLite file; windowsPath is how errors name it (see Database).
    Connection(std::string windowsPath, const std::filesystem::path &file, Monitor *monitor);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const std::string &windowsPath() const { return m_windowsPath; }
    const std::filesystem::path &file() const { return m_file; }
    void setMonitor(Monitor *monitor) { m_monitor = monitor; }
    Monitor *monitor() const { return m_monitor; }
    void setBeforeFirstWrite(std::function<void()> hook) { m_beforeFirstWrite = std::move(hook); }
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
    const std::optional<workstation::Error> &lostBatch() const { return m_lostBatch; }

    void commit() override;
    void rollback();
    bool changedFile() const { return m_changedFile; }
    // Whether a batch is open and older than kBatchTime at now, outside an atomic scope.
    bool batchDue(std::chrono::steady_clock::time_point now) const override
    {
        return m_inBatch && !m_atomic && now - m_batchStart >= kBatchTime;
    }
    bool inAtomic() const override { return m_atomic; }
    std::chrono::steady_clock::time_point batchStart() const override { return m_batchStart; }
    void setBatchGroup(BatchGroup *group) override { m_group = group; }
    const BatchGroup *batchGroup() const override { return m_group; }
    void beginAtomic();
    void endAtomic(bool keep);

    std::uint64_t batchNumber() const { return m_batchNumber; }
    bool inBatch() const override { return m_inBatch; }
    std::int64_t totalChanges() const;
    [[nodiscard]] const TableInfo &tableInfo(const std::string &table);
    // The statement of sql; an Error (naming table) when SQLite refuses it.
    [[nodiscard]] Statement prepare(const std::string &sql, const std::string &table = {});
    // The statement of sql; an empty one when SQLite refuses it.
    [[nodiscard]] Statement tryPrepare(const std::string &sql);
    // A bind's result: anything but SQLITE_OK fails as fail() does.
    void check(
        int rc, const std::string &table = {}, const std::string &field = {}, long long row = 0);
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
    const std::shared_ptr<Connection *> &self() const { return m_self; }
    [[noreturn]] void fail(
        int code, const std::string &table = {}, const std::string &field = {}, long long row = 0);
    sqlite3 *handle() const { return m_handle.get(); }
    // Whether the file keeps its text in UTF-8 (SQLite's default; a file may use UTF-16).
    bool utf8() const { return m_utf8; }
    std::optional<std::int64_t> takeStopRow() { return std::exchange(m_stopRow, std::nullopt); }
    std::vector<std::int64_t> &stopCheckCounts() { return m_stopCounts; }
    // Makes one of the engine's own SQL functions callable from this connection's statements
    // (not from a file's schema), with the connection as its user data; the first call for a
    // name adds it, the next ones find it there. arguments: -1 for any number. SQLITE_OK, or
    // why SQLite refused it.
    int addFunction(const char *name, int arguments,
        void (*function)(sqlite3_context *, int, sqlite3_value **));
    // A statement of this connection may read the file of source, whose schema name this
    // gives: "main" for this connection's own file, else the name under which the file is
    // attached, read-only, until the last record set of this connection closes outside a batch.
    // Nothing when it cannot be read alongside (another text encoding, an atomic scope of the
    // source's own connection holding uncommitted changes); a batch of the source's connection
    // is committed first, so that the statement reads what the source's walk would.
    [[nodiscard]] std::optional<std::string> readingSchema(Connection &source);

private:
    void checkInvariants() const;
    static void stopFunction(sqlite3_context *context, int, sqlite3_value **arguments);
    void detachSources();
    static int busyHandler(void *self, int attempts);
    void execute(const char *sql);
    // Rolls the open transaction back (a batch given up).
    void abandonTransaction();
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
    SqliteConnection m_handle;
    Monitor *m_monitor = nullptr;
    std::function<void()> m_beforeFirstWrite;
    CommandReport *m_report = nullptr;
    std::map<const TableInfo *, TableCountsPair> m_counts;
    std::optional<workstation::Error> m_lostBatch;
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
    std::vector<std::string> m_functions; // added by addFunction
    std::vector<std::pair<std::filesystem::path, std::string>> m_attached; // file, schema
    std::shared_ptr<Connection *> m_self = std::make_shared<Connection *>(this);
};

} // namespace purgeval::engine
