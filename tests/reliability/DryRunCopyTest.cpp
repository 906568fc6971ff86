// A dry run's copies of the practice's files: taken from a file that a killed writer left with a
// hot journal as the file was last committed, and, when the dry run is killed, removed by the
// next run of the program, and nothing else of the temporary folder with them.

#include "ReliabilitySupport.h"
#include "support/BatchRun.h"
#include "support/Workbooks.h"
#include "workstation/TextPath.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace purgeval::test {
namespace {

namespace cat = catalogue;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kActs = 3000;

void hnActs(Practice &practice)
{
    practice.createFile(cat::kActes);
    practice.exec(cat::kActes,
        insertNumbered("Actes", kActs,
            {{"CodeSecu", "'HN'"}, {"Validé", "0"}, {"Libellé", "printf('%.200c', 'x')"}}));
}

// Leaves the practice's Actes.mdb as a writer killed in the middle of a transaction leaves it:
// the file with some of the transaction's pages written, and its hot journal. Made on a copy
// of the file while the transaction is open, the copy then put in the file's place.
void leaveHotJournal(Practice &practice)
{
    fs::path actes = practice.dataFolder() / std::string(cat::kActes);
    fs::path journal = actes;
    journal += "-journal";
    TemporaryFolder scratch;
    fs::path writing = scratch.path() / "Actes.mdb";
    fs::copy_file(actes, writing);
    sqlite3 *writer = nullptr;
    ASSERT_EQ(sqlite3_open(workstation::utf8FromPath(writing).c_str(), &writer), SQLITE_OK);
    // A cache of a few pages: the update spills its pages into the file before any commit.
    ASSERT_EQ(sqlite3_exec(writer,
                  "PRAGMA cache_size = 2; BEGIN; UPDATE Actes SET CodeSecu = 'XX', Validé = -1",
                  nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(writer);
    fs::path writingJournal = writing;
    writingJournal += "-journal";
    // Removed, then copied: the MinGW library refuses to copy over an existing file ("File
    // exists") whatever the options say.
    fs::remove(actes);
    fs::remove(journal);
    fs::copy_file(writing, actes);
    fs::copy_file(writingJournal, journal);
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    // The file itself holds uncommitted changes, which only the journal undoes.
    sqlite3 *look = nullptr;
    std::string uri = "file:" + workstation::utf8FromPath(actes) + "?immutable=1";
    ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &look, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
        SQLITE_OK);
    sqlite3_stmt *count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  look, "SELECT count(*) FROM Actes WHERE CodeSecu = 'XX'", -1, &count, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_GT(sqlite3_column_int(count, 0), 0) << "the writer wrote no page into the file";
    sqlite3_finalize(count);
    sqlite3_close(look);
}

TEST(DryRunCopy, AFileWithAHotJournalIsCopiedAsLastCommittedAndLeftAsItIs)
{
    Practice practice;
    hnActs(practice);
    leaveHotJournal(practice);
    fs::path actes = practice.dataFolder() / std::string(cat::kActes);
    fs::path journal = actes;
    journal += "-journal";
    const std::string fileBytes = readFileBytes(actes), journalBytes = readFileBytes(journal);

    fs::path report = practice.root() / "rapport.json";
    BatchRun run =
        batch(practice, {"--dry-run", "--report", workstation::utf8FromPath(report), "ValideHN"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Every act as committed is an HN act not validated yet: the dry run validates them all.
    std::string json = readFileBytes(report);
    EXPECT_NE(json.find("\"changed\": " + std::to_string(kActs)), std::string::npos) << json;
    EXPECT_EQ(readFileBytes(actes), fileBytes) << "the dry run wrote to the file";
    EXPECT_EQ(readFileBytes(journal), journalBytes) << "the dry run touched the journal";
    // A real run rolls the file back first, as any writer does, and validates the same acts.
    run = batch(practice, {"ValideHN"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(practice
                  .query(cat::kActes,
                      "SELECT count(*) FROM Actes WHERE Validé = -1 AND "
                      "CodeSecu = 'HN'")
                  .at(0)
                  .at(0)
                  .integer(),
        kActs);
}

#ifndef _WIN32 // a process of its own, killed (tests/CMakeLists.txt)

// Copies of a dry run killed while it copied stay in the temporary folder; the next run of the
// program removes them, and only what a dry run whose process is gone left there: no folder of a
// running process, of another user, of another name, nor a link or a plain file of that name.
TEST(DryRunCopy, TheNextRunRemovesOnlyTheCopiesOfDryRunsWhoseProcessIsGone)
{
    Practice practice;
    hnActs(practice);
    fs::path temporary = practice.root() / "tmp";
    fs::create_directories(temporary);
    const std::vector<std::string> environment {"TMPDIR=" + temporary.string()};
    fs::path killedCopies;
    {
        // The copy of Actes.mdb waits for the lock that another program holds.
        Locker locker(practice.dataFolder() / std::string(cat::kActes), Locker::Kind::Exclusive);
        BatchProcess dryRun(practice.prefix(), {"--dry-run", "ValideHN"}, environment);
        for (auto until = std::chrono::steady_clock::now() + 10s;
             killedCopies.empty() && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(20ms);
            for (const fs::directory_entry &entry : fs::directory_iterator(temporary))
                killedCopies = entry.path();
        }
        ASSERT_FALSE(killedCopies.empty()) << "the dry run made no folder of copies";
        ASSERT_TRUE(dryRun.kill()) << "the dry run ended before it was killed";
    }
    std::ofstream(killedCopies / "1-Actes.mdb") << "a copy of the practice's acts";
    const std::string name = killedCopies.filename().string();
    const std::string gone = name.substr(0, name.rfind('-')); // "purgeval-essai-<pid>"
    ASSERT_TRUE(gone.starts_with("purgeval-essai-")) << name;

    // What must stay.
    fs::path elsewhere = practice.root() / "ailleurs";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "garde.txt") << "kept";
    struct Kept
    {
        const char *name;
        std::string entry;
    };
    const std::vector<Kept> kept {
        {"ARunningProcess", "purgeval-essai-" + std::to_string(::getpid()) + "-0123456789abcdef"},
        {"NoProcessInTheName", "purgeval-essai-0123456789abcdef"},
        {"AnotherName", "autre-essai-" + gone.substr(15) + "-0123456789abcdef"},
        {"APlainFile", gone + "-00000000000000aa"},
        {"ALinkToAFolder", gone + "-00000000000000bb"},
        {"AnotherUsersFolder", gone + "-00000000000000cc"},
    };
    for (const Kept &entry : kept) {
        fs::path path = temporary / entry.entry;
        if (entry.name == std::string("APlainFile"))
            std::ofstream(path) << "not a folder";
        else if (entry.name == std::string("ALinkToAFolder"))
            fs::create_directory_symlink(elsewhere, path);
        else
            fs::create_directories(path / "inside");
    }
    fs::path otherUser = temporary / kept.back().entry;
    // Only root can give a folder to another user; elsewhere the case is left out.
    bool otherUserMade = ::geteuid() == 0 && ::chown(otherUser.c_str(), 65534, 65534) == 0;
    if (!otherUserMade)
        fs::remove_all(otherUser);

    ProcessResult next = BatchProcess(practice.prefix(), {"ValideHN"}, environment).wait();
    ASSERT_EQ(next.status, 0) << next.err;

    EXPECT_FALSE(fs::exists(killedCopies)) << "the killed dry run's copies are still there";
    for (const Kept &entry : kept) {
        SCOPED_TRACE(entry.name);
        if (entry.name == std::string("AnotherUsersFolder") && !otherUserMade)
            continue;
        EXPECT_TRUE(fs::exists(fs::symlink_status(temporary / entry.entry)));
    }
    EXPECT_TRUE(fs::exists(elsewhere / "garde.txt"));
}
#endif

} // namespace
} // namespace purgeval::test
