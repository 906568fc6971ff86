// A practice file that another program holds open with Windows share modes (read sharing only,
// or none) is locked by that program: the run waits for it as for any lock, then stops with the
// lock's error naming the file, and changes nothing; the restore refuses before changing
// anything.

#include "app/BatchRunner.h"
#include "backup/BackupSet.h"
#include "catalogue/Catalogue.h"
#include "support/BatchRun.h"
#include "support/Practice.h"
#include "workstation/WindowsPath.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <windows.h>

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;
namespace cat = catalogue;
using namespace std::chrono_literals;

// The path as the error messages spell it; the tests themselves reach the same file through the
// host path that createFile returns.
const std::string kActesPath = "C:\\Base\\Fichiers\\Actes.mdb";

// The sets lie under C:\Base itself, one level above Fichiers, and the practice's prefix turns
// that Windows path into a host folder.
fs::path backupsOf(const Practice &practice)
{
    return workstation::mapWindowsPath("C:\\Base", practice.prefix()) / backup::BackupSet::kFolder;
}

// file opened for reading and writing with the given sharing, as another program holds it;
// closed with the object.
class Hold
{
public:
    // OPEN_EXISTING makes a missing file a failure instead of creating it. A failed open throws
    // nothing and leaves INVALID_HANDLE_VALUE, so each test asserts held() before it counts on the
    // lock.
    Hold(const fs::path &file, DWORD share)
        : m_handle(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~Hold() { release(); }
    // A copy would close the same handle a second time.
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    bool held() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Resetting the handle lets the destructor run after an early release without closing twice.
    void release()
    {
        if (held())
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

struct Sharing
{
    const char *name;
    DWORD share;
};
// A share of 0 refuses even another program's open for reading; FILE_SHARE_READ refuses one that
// asks to write.
const Sharing kSharings[] = {{"read sharing only", FILE_SHARE_READ}, {"no sharing", 0}};

// Every file of the data folder, by its content's hash.
std::map<fs::path, std::size_t> dataFiles(const Practice &practice)
{
    // Keyed by path, so comparing two of these maps shows a file added or removed as well as one
    // rewritten.
    std::map<fs::path, std::size_t> files;
    for (const auto &entry : fs::recursive_directory_iterator(practice.dataFolder()))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            // A file that cannot be opened would count as empty text, so the tests call this only
            // while no Hold is open.
            files[entry.path()] =
                std::hash<std::string>()(std::string(std::istreambuf_iterator<char>(in), {}));
        }
    return files;
}

// The unvalidated HN act gives ValideHN something to write: its Validé goes from 0 to -1.
fs::path actsToValidate(Practice &practice)
{
    fs::path actes = practice.createFile(cat::kActes);
    practice.exec(cat::kActes,
        "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Détartrage')");
    return actes;
}

TEST(ShareModes, AHeldFileIsALockThatStopsTheCommandAfterOneWaitAndChangesNothing)
{
    for (const Sharing &sharing : kSharings) {
        SCOPED_TRACE(sharing.name);
        // A new practice for each sharing, since the run at the end of the loop validates the act.
        Practice practice;
        fs::path actes = actsToValidate(practice);
        auto before = dataFiles(practice);
        BatchRun run;
        std::chrono::steady_clock::duration waited;
        {
            // The block closes the file before the folder is hashed and the command is run again.
            Hold hold(actes, sharing.share);
            ASSERT_TRUE(hold.held());
            auto start = std::chrono::steady_clock::now();
            run = batch(practice, {"ValideHN"});
            waited = std::chrono::steady_clock::now() - start;
        }
        EXPECT_EQ(run.status, job::kExitError) << run.out;
        EXPECT_NE(run.err.find(
                      "Base de données verrouillée par un autre programme - fichier " + kActesPath),
            std::string::npos)
            << run.err;
        // The two bounds together prove one wait: at least 4.5 s means the run did wait, and two
        // such waits would take 9 s, past the limit of 7 s.
        EXPECT_GE(waited, 4500ms);
        EXPECT_LT(waited, 7s) << "waited more than once";
        // Nothing written, no backup kept.
        EXPECT_EQ(dataFiles(practice), before);
        EXPECT_TRUE(backup::BackupSet::list(backupsOf(practice)).empty());
        // Free again, the file is validated.
        EXPECT_EQ(batch(practice, {"ValideHN"}).status, job::kExitOk);
        EXPECT_EQ(practice.query(cat::kActes, "SELECT Validé FROM Actes"), std::vector<Row> {{-1}});
    }
}

TEST(ShareModes, AHoldEndedDuringTheWaitLetsTheCommandRun)
{
    for (const Sharing &sharing : kSharings) {
        SCOPED_TRACE(sharing.name);
        Practice practice;
        fs::path actes = actsToValidate(practice);
        Hold hold(actes, sharing.share);
        ASSERT_TRUE(hold.held());
        std::thread release([&] {
            // Half a second is well inside the wait of at least 4.5 s measured in the test above,
            // so the file is free before the run gives up.
            std::this_thread::sleep_for(500ms);
            hold.release();
        });
        BatchRun run = batch(practice, {"ValideHN"});
        // The thread uses hold by reference, so it must end before hold goes out of scope;
        // destroying a thread still joinable would also terminate the program.
        release.join();
        EXPECT_EQ(run.status, job::kExitOk) << run.err;
        EXPECT_EQ(practice.query(cat::kActes, "SELECT Validé FROM Actes"), std::vector<Row> {{-1}});
    }
}

TEST(ShareModes, TheRestoreOfAHeldFileRefusesBeforeChangingAnything)
{
    for (const Sharing &sharing : kSharings) {
        SCOPED_TRACE(sharing.name);
        Practice practice;
        fs::path actes = actsToValidate(practice);
        practice.createFile(cat::kParam);
        // This first run is what makes the backup set restored below.
        ASSERT_EQ(batch(practice, {"ValideHN"}).status, job::kExitOk);
        const fs::path backups = backupsOf(practice);
        std::vector<backup::BackupInfo> sets = backup::BackupSet::list(backups);
        ASSERT_EQ(sets.size(), 1u);
        // Added after the set was made, so the present state has two acts and the set has one; a
        // restore that took place can be told from one that did not.
        practice.exec(cat::kActes, "INSERT INTO Actes (CodeSecu, Libellé) VALUES ('AMO', 'x')");
        auto before = dataFiles(practice);
        BatchRun run;
        {
            Hold hold(actes, sharing.share);
            ASSERT_TRUE(hold.held());
            run = batch(practice, {"--restore", sets[0].name});
        }
        EXPECT_EQ(run.status, job::kExitError);
        // The whole error output is compared, so any further line would fail the test.
        EXPECT_EQ(run.err,
            "Base de données verrouillée par un autre programme - fichier " + kActesPath
                + ". Aucun fichier n'a été restauré.\n");
        EXPECT_EQ(dataFiles(practice), before);
        EXPECT_EQ(backup::BackupSet::list(backups).size(), 1u) << "no set of the state before";
        // Free again, the set restores.
        EXPECT_EQ(batch(practice, {"--restore", sets[0].name}).status, job::kExitOk);
        // Back to one act: the AMO one, added after the backup, is gone.
        EXPECT_EQ(
            practice.query(cat::kActes, "SELECT count(*) FROM Actes"), std::vector<Row> {{1}});
    }
}

} // namespace
} // namespace purgeval::test
#endif
