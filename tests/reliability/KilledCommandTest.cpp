// A command killed in the middle of its work, seen from another program: every file whose
// work was over is committed and open to others' writes, and keeps that work after the kill.

#include "support/EngineConnection.h"
#include "support/Practice.h"
#include "support/ValuePrint.h"
#include "workstation/TextPath.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#ifndef _WIN32
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace purgeval::test {
namespace {

namespace cat = catalogue;

#ifndef _WIN32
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

// The fault: the batch of a file whose pass took less than the batch time (the cleanup's
// Param.mdb, a few records) stayed open, its write lock held, until the whole command ended;
// another program was locked out for the rest of the command, and a kill lost the file's
// finished work. Here the cleanup is stopped in the middle of its last pass (TabPat), in a
// process of its own: every file swept before takes another program's write, and after a kill
// it holds its sweep. Linux only (fork, kill; see tests/CMakeLists.txt).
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

} // namespace
} // namespace purgeval::test
