// When a command's batches are committed, seen from another program: a file whose work is over,
// or that the command has not written for a while, is not left holding its write lock and its
// uncommitted records while the command works on another file.

#include "support/EngineConnection.h"
#include "support/EnginePractice.h"
#include "support/ValuePrint.h"
#include "workstation/TextPath.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace purgeval::test {
namespace {

using engine::Database;
using engine::RecordSet;

// Another program's write, on a connection of its own that does not wait for a lock: the
// SQLite result code (SQLITE_BUSY while the command holds the file's batch).
int writeFromOutside(const std::filesystem::path &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(workstation::utf8FromPath(file).c_str(), &db);
    sqlite3_busy_timeout(db, 0);
    int rc = sqlite3_exec(
        db, ("BEGIN IMMEDIATE; " + sql + "; COMMIT").c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

// Two files: A written once and its set kept open, then a long walk over B. Once A's batch is
// older than the batch time, the next record boundary of B commits it, while both sets are
// still open.
TEST(BatchCommit, AnOldBatchIsCommittedAtAnotherFilesRecordBoundary)
{
    EnginePractice practice;
    for (const char *file : {"A.mdb", "B.mdb"})
        EnginePractice::createDatabase(practice.dataFolder() / file,
            "CREATE TABLE W (N INTEGER); INSERT INTO W VALUES (1), (2), (3)");
    engine::RecordSet a = practice.open("A.mdb").openRecordset("W");
    a.edit();
    a.setField("N", engine::Value(10));
    a.update();
    EXPECT_EQ(writeFromOutside(practice.dataFolder() / "A.mdb", "DELETE FROM W WHERE N = 3"),
        SQLITE_BUSY);

    engine::RecordSet b = practice.open("B.mdb").openRecordset("W");
    std::this_thread::sleep_for(engine::Database::kBatchTime + std::chrono::milliseconds(50));
    b.moveNext(); // only reads: a record boundary of B all the same
    EXPECT_EQ(
        writeFromOutside(practice.dataFolder() / "A.mdb", "DELETE FROM W WHERE N = 3"), SQLITE_OK);
    EXPECT_EQ(practice.query("A.mdb", "SELECT N FROM W"),
        (std::vector<Row> {{std::int64_t(10)}, {std::int64_t(2)}}));

    // A later write to A begins a batch of its own, committed when A's set closes while B's
    // walk goes on.
    a.moveNext();
    a.edit();
    a.setField("N", engine::Value(20));
    a.update();
    a.close();
    EXPECT_EQ(
        writeFromOutside(practice.dataFolder() / "A.mdb", "INSERT INTO W VALUES (4)"), SQLITE_OK);
    EXPECT_EQ(practice.query("A.mdb", "SELECT N FROM W"),
        (std::vector<Row> {{std::int64_t(10)}, {std::int64_t(20)}, {std::int64_t(4)}}));
    b.moveNext();
}

// An atomic scope stays one change whatever the boundaries of other files and the sets closed
// inside it.
TEST(BatchCommit, AnAtomicScopeIsNotCommittedPiecemeal)
{
    EnginePractice practice;
    for (const char *file : {"A.mdb", "B.mdb"})
        EnginePractice::createDatabase(practice.dataFolder() / file,
            "CREATE TABLE W (N INTEGER); INSERT INTO W VALUES (1), (2)");
    engine::Database &a = practice.open("A.mdb");
    // The scope as a job's atomic step opens it, ended by the body's error.
    auto body = [&] {
        engine::RecordSet removed = a.openRecordset("W");
        removed.deleteRow();
        removed.close();
        std::this_thread::sleep_for(engine::Database::kBatchTime + std::chrono::milliseconds(50));
        engine::RecordSet b = practice.open("B.mdb").openRecordset("W");
        b.edit();
        b.setField("N", engine::Value(5));
        b.update();
        b.moveNext();
        throw workstation::Error("arrêt");
    };
    a.beginAtomic();
    EXPECT_THROW(body(), workstation::Error);
    a.endAtomic(false);
    practice.engine.endCommand();
    EXPECT_EQ(practice.query("A.mdb", "SELECT N FROM W"),
        (std::vector<Row> {{std::int64_t(1)}, {std::int64_t(2)}}));
    EXPECT_EQ(practice.query("B.mdb", "SELECT N FROM W"),
        (std::vector<Row> {{std::int64_t(5)}, {std::int64_t(2)}}));
}

} // namespace
} // namespace purgeval::test
