// When a command's batches are committed, seen from another program: a file whose work is over,
// or that the command has not written for a while, is not left holding its write lock and its
// uncommitted records while the command works on another file.

#include "support/EngineConnection.h"
#include "support/Practice.h"
#include "support/ValuePrint.h"
#include "workstation/TextPath.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace purgeval::test {
namespace {

namespace cat = catalogue;
using data::Database;
using data::RecordSet;

// Another program's write, on a connection of its own that does not wait for a lock: the
// SQLite result code (SQLITE_BUSY while the command holds the file's batch).
int writeFromOutside(const std::filesystem::path &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(data::utf8FromPath(file).c_str(), &db);
    sqlite3_busy_timeout(db, 0);
    int rc = sqlite3_exec(
        db, ("BEGIN IMMEDIATE; " + sql + "; COMMIT").c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

// The fault: the batch of a file whose pass took less than the batch time (the cleanup's
// Param.mdb, a few records) stayed open, its write lock held, until the whole command ended;
// another program was locked out for the rest of the command, and a kill lost the file's
// finished work. Here the cleanup is stopped in the middle of its last pass (TabPat), in a
// process of its own: every file swept before takes another program's write, and after a kill
// it holds its sweep. Linux only (fork, kill; see tests/CMakeLists.txt).
#ifndef _WIN32
TEST(BatchCommit, FilesSweptBeforeAKillAreCommittedAndOpenToOthers)
{
    Practice practice;
    const std::string_view earlier[] = {
        cat::kActes, cat::kComptesBanques, cat::kFisoin, cat::kRecette, cat::kParam};
    for (std::string_view file : earlier)
        practice.createFile(file);
    practice.createFile(cat::kPatient);
    for (auto [file, table] :
        {std::pair {cat::kActes, cat::kTabActes}, {cat::kComptesBanques, cat::kComptes},
            {cat::kFisoin, cat::kFisoinParPrat}, {cat::kRecette, cat::kTabRecet},
            {cat::kParam, cat::kCabinet}, {cat::kParam, cat::kPraticien}})
        practice.exec(file, "INSERT INTO " + std::string(table) + " DEFAULT VALUES");
    practice.exec(cat::kPatient,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
        "INSERT INTO TabPat (Cptid) SELECT i FROM n");

    int reached[2], never[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(never), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The command, stopped for good at its first write to TabPat.
        ::close(reached[0]);
        ::close(never[1]);
        static int fds[2];
        fds[0] = reached[1];
        fds[1] = never[0];
        sqlite3_update_hook(
            engineConnection(practice.job, cat::kPatient),
            [](void *, int, const char *, const char *, sqlite3_int64) {
                char byte = 1;
                if (::write(fds[0], &byte, 1) == 1) {
                    // Blocks until the parent kills this process.
                    [[maybe_unused]] ssize_t got = ::read(fds[1], &byte, 1);
                }
            },
            nullptr);
        practice.run("cmdPurgeval");
        ::_exit(3);
    }
    ::close(reached[1]);
    ::close(never[0]);
    pollfd wait {reached[0], POLLIN, 0};
    char byte = 0;
    bool inLastPass = ::poll(&wait, 1, 60000) == 1 && ::read(reached[0], &byte, 1) == 1;

    for (std::string_view file : earlier) {
        SCOPED_TRACE(std::string(file));
        EXPECT_EQ(writeFromOutside(practice.dataFolder() / std::string(file),
                      "CREATE TABLE Dehors (x); DROP TABLE Dehors"),
            SQLITE_OK);
    }
    EXPECT_EQ(writeFromOutside(practice.dataFolder() / std::string(cat::kParam),
                  "UPDATE Cabinet SET raisonsociale = 'dehors'"),
        SQLITE_OK);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(reached[0]);
    ::close(never[1]);
    ASSERT_TRUE(inLastPass);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(practice.query(cat::kActes, "SELECT DateActe, Coefficient FROM Actes"),
        (std::vector<Row> {{"", "0"}}));
    EXPECT_EQ(practice.query(cat::kParam, "SELECT raisonsociale FROM Cabinet"),
        (std::vector<Row> {{"dehors"}}));
    EXPECT_EQ(practice.query(cat::kParam, "SELECT count(*) FROM Praticien WHERE codeprat IS NULL"),
        (std::vector<Row> {{std::int64_t(0)}}));
    EXPECT_EQ(practice.query(cat::kPatient, "SELECT count(*) FROM TabPat WHERE Nom IS NULL"),
        (std::vector<Row> {{std::int64_t(20)}}));
}
#endif

// Two files: A written once and its set kept open, then a long walk over B. Once A's batch is
// older than the batch time, the next record boundary of B commits it, while both sets are
// still open.
TEST(BatchCommit, AnOldBatchIsCommittedAtAnotherFilesRecordBoundary)
{
    Practice practice;
    for (const char *file : {"A.mdb", "B.mdb"})
        Practice::createDatabase(practice.dataFolder() / file,
            "CREATE TABLE W (N INTEGER); INSERT INTO W VALUES (1), (2), (3)");
    RecordSet a = practice.job.open("A.mdb").openRecordset("W");
    a.edit();
    a.setField("N", Value(10));
    a.update();
    EXPECT_EQ(writeFromOutside(practice.dataFolder() / "A.mdb", "DELETE FROM W WHERE N = 3"),
        SQLITE_BUSY);

    RecordSet b = practice.job.open("B.mdb").openRecordset("W");
    std::this_thread::sleep_for(Database::kBatchTime + std::chrono::milliseconds(50));
    b.moveNext(); // only reads: a record boundary of B all the same
    EXPECT_EQ(
        writeFromOutside(practice.dataFolder() / "A.mdb", "DELETE FROM W WHERE N = 3"), SQLITE_OK);
    EXPECT_EQ(practice.query("A.mdb", "SELECT N FROM W"),
        (std::vector<Row> {{std::int64_t(10)}, {std::int64_t(2)}}));

    // A later write to A begins a batch of its own, committed when A's set closes while B's
    // walk goes on.
    a.moveNext();
    a.edit();
    a.setField("N", Value(20));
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
    Practice practice;
    for (const char *file : {"A.mdb", "B.mdb"})
        Practice::createDatabase(practice.dataFolder() / file,
            "CREATE TABLE W (N INTEGER); INSERT INTO W VALUES (1), (2)");
    Database &a = practice.job.open("A.mdb");
    EXPECT_THROW(practice.job.atomic(a,
                     [&] {
                         RecordSet removed = a.openRecordset("W");
                         removed.deleteRow();
                         removed.close();
                         std::this_thread::sleep_for(
                             Database::kBatchTime + std::chrono::milliseconds(50));
                         RecordSet b = practice.job.open("B.mdb").openRecordset("W");
                         b.edit();
                         b.setField("N", Value(5));
                         b.update();
                         b.moveNext();
                         throw Error("arrêt");
                     }),
        Error);
    practice.engine.endCommand();
    EXPECT_EQ(practice.query("A.mdb", "SELECT N FROM W"),
        (std::vector<Row> {{std::int64_t(1)}, {std::int64_t(2)}}));
    EXPECT_EQ(practice.query("B.mdb", "SELECT N FROM W"),
        (std::vector<Row> {{std::int64_t(5)}, {std::int64_t(2)}}));
}

} // namespace
} // namespace purgeval::test
