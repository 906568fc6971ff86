// Whole copies of a database file: the database image of the file (the pages its header counts,
// none past them) byte for byte, taken under the file's lock, whatever the system's calls do
// short of failing; a file in WAL mode with what its WAL file holds. Whether a database file
// holds the same pages as a copy of it: what a restore's recovery reads to tell a file restored
// from one as it was before. A file whose commit shrank it and was killed before the truncation
// holds pages past its database; they are not part of it.

#include "engine/DatabaseCopy.h"

#include "engine/CopyCalls.h"
#include "engine/SqliteNames.h"
#include "support/EnginePractice.h"
#include "support/Workbooks.h"
#include "workstation/Error.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;

// Writes bytes at offset of file, the rest of it kept.
void overwrite(const fs::path &file, std::uintmax_t offset, const std::string &bytes)
{
    std::string content = readFileBytes(file);
    content.resize(std::max<std::size_t>(content.size(), std::size_t(offset) + bytes.size()));
    content.replace(std::size_t(offset), bytes.size(), bytes);
    writeFileBytes(file, content);
}

// Whether two files' bytes are the same; says where they differ.
::testing::AssertionResult sameBytes(const std::string &a, const std::string &b)
{
    if (a == b)
        return ::testing::AssertionSuccess();
    auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return ::testing::AssertionFailure()
        << a.size() << " and " << b.size() << " bytes, different from byte " << (left - a.begin());
}

// A file of 500 records, a few dozen pages.
void createFile(const fs::path &file)
{
    EnginePractice::createDatabase(file,
        "CREATE TABLE T (v TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM n WHERE i < 500) INSERT INTO T SELECT printf('%.100c', 'v') FROM n;");
}

// A connection of the test's own to a file.
class Connection
{
public:
    explicit Connection(const fs::path &file)
    {
        if (sqlite3_open_v2(engine::sqliteFileName(file).c_str(), &m_db,
                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, engine::systemVfs())
            != SQLITE_OK)
            ADD_FAILURE() << sqlite3_errmsg(m_db);
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    int exec(const std::string &sql)
    {
        return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
    }

private:
    sqlite3 *m_db = nullptr;
};

// The copy calls of the tests: the system's, cut short to at most so many bytes a call, the
// kernel's copy refused or a call failed as a case asks, and counted; during is called at each
// copy and write.
namespace calls {

using File = engine::CopyCalls::File;
enum Kind { kRead, kCopy, kWrite, kSync };

struct Settings
{
    std::size_t most[3] = {0, 0, 0}; // read, copy, write; 0: as asked
    int error[4] = {0, 0, 0, 0}; // the error each kind of call gives, 0 for none
    std::function<void()> during;
};
Settings g_settings;
int g_counts[4] = {0, 0, 0, 0};

std::size_t cut(Kind kind, std::size_t size)
{
    return g_settings.most[kind] ? std::min(size, g_settings.most[kind]) : size;
}

int read(File file, void *buffer, std::size_t size, std::uint64_t offset, std::size_t &done)
{
    ++g_counts[kRead];
    done = 0;
    if (g_settings.error[kRead])
        return g_settings.error[kRead];
    return engine::systemCopyCalls().read(file, buffer, cut(kRead, size), offset, done);
}
int copy(File source, File target, std::uint64_t offset, std::size_t size, std::size_t &done)
{
    ++g_counts[kCopy];
    done = 0;
    if (g_settings.during)
        g_settings.during();
    if (g_settings.error[kCopy])
        return g_settings.error[kCopy];
    return engine::systemCopyCalls().copy(source, target, offset, cut(kCopy, size), done);
}
int write(File file, const void *data, std::size_t size, std::uint64_t offset, std::size_t &done)
{
    ++g_counts[kWrite];
    done = 0;
    if (g_settings.during)
        g_settings.during();
    if (g_settings.error[kWrite])
        return g_settings.error[kWrite];
    return engine::systemCopyCalls().write(file, data, cut(kWrite, size), offset, done);
}
int sync(File file)
{
    ++g_counts[kSync];
    if (g_settings.error[kSync])
        return g_settings.error[kSync];
    return engine::systemCopyCalls().sync(file);
}

const engine::CopyCalls kCalls {read, copy, write, sync};

// The test's calls in place for the object's life, with these settings, counted from zero.
struct InPlace
{
    explicit InPlace(Settings settings = {})
    {
        g_settings = std::move(settings);
        std::fill(std::begin(g_counts), std::end(g_counts), 0);
        engine::setCopyCalls(&kCalls);
    }
    ~InPlace()
    {
        engine::setCopyCalls(nullptr);
        g_settings = {};
    }
    InPlace(const InPlace &) = delete;
    InPlace &operator=(const InPlace &) = delete;
};

} // namespace calls

// The file's database image, byte for byte, the header's bytes included (the backup API would
// write a change counter of its own), in each way a copy is taken; the durable ones synced.
TEST(DatabaseCopy, ACopyIsTheFilesDatabaseImageByteForByte)
{
    struct Case
    {
        const char *name;
        void (*change)(const fs::path &file);
        bool wholeFile; // the image is the whole file, pages added included
    };
    // clang-format off
    const std::vector<Case> cases {
        {"AFile",              [](const fs::path &) {},                                false},
        {"PagesPastTheImage",  [](const fs::path &f) {
                                   overwrite(f, fs::file_size(f), std::string(8192, 'x'));
                               },                                                      false},
        // With its version-valid-for number off, SQLite takes the file's size for the
        // database's: every page of the file is the database's.
        {"NoValidPageCount",   [](const fs::path &f) {
                                   overwrite(f, 92, std::string(4, '\x7f'));
                                   overwrite(f, fs::file_size(f), std::string(8192, 'x'));
                               },                                                      true },
    };
    // clang-format on
    enum class Way { Durable, Temporary, Held };
    for (const Case &c : cases) {
        for (Way way : {Way::Durable, Way::Temporary, Way::Held}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(int(way)));
            TemporaryFolder folder;
            fs::path file = folder.path() / "T.mdb", copy = folder.path() / "copie.mdb";
            createFile(file);
            const std::uintmax_t image = fs::file_size(file);
            c.change(file);
            calls::InPlace counted;
            if (way == Way::Held) {
                engine::HeldDatabase(file, "C:\\T.mdb").copyTo(copy);
            } else {
                engine::copyDatabaseFile(file, copy, "C:\\T.mdb",
                    way == Way::Durable ? engine::CopySync::Durable : engine::CopySync::Temporary);
            }
            // As the file is now (a HeldDatabase of a file without a valid page count writes
            // the file's change counter as it takes its lock).
            const std::string bytes = readFileBytes(file);
            EXPECT_TRUE(
                sameBytes(readFileBytes(copy), c.wholeFile ? bytes : bytes.substr(0, image)));
            EXPECT_EQ(calls::g_counts[calls::kSync], way == Way::Temporary ? 0 : 1);
        }
    }
}

// Committed records that are in the WAL file only: the copy holds them.
TEST(DatabaseCopy, AFileInWalModeIsCopiedWithWhatItsWalFileHolds)
{
    TemporaryFolder folder;
    fs::path file = folder.path() / "T.mdb", copy = folder.path() / "copie.mdb";
    createFile(file);
    Connection writer(file);
    ASSERT_EQ(writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                          "INSERT INTO T SELECT v FROM T"),
        SQLITE_OK);
    fs::path wal = file;
    wal += "-wal";
    ASSERT_GT(fs::file_size(wal), 0u);

    engine::copyDatabaseFile(file, copy, "C:\\T.mdb");

    EXPECT_EQ(
        EnginePractice::queryAt(copy, "SELECT count(*) FROM T").at(0).at(0), engine::Value(1000));
    EXPECT_EQ(
        EnginePractice::queryAt(copy, "PRAGMA integrity_check").at(0).at(0), engine::Value("ok"));
}

// Calls that do less than they are asked, and a kernel that refuses to copy: the copy is whole.
TEST(DatabaseCopy, CallsThatDoLessThanAskedStillMakeAWholeCopy)
{
    struct Case
    {
        const char *name;
        int refusal; // of the kernel's copy (0: it copies, at most 1000 bytes a call)
    };
#ifdef _WIN32
    // Read and written (Windows has no copy in the kernel).
    const std::vector<Case> cases {{"ReadAndWritten", 0}};
#else
    const std::vector<Case> cases {{"ShortCopies", 0}, {"CopyRefusedEXDEV", EXDEV},
        {"CopyRefusedEINVAL", EINVAL}, {"CopyRefusedENOSYS", ENOSYS},
        {"CopyRefusedEOPNOTSUPP", EOPNOTSUPP}};
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        fs::path file = folder.path() / "T.mdb", copy = folder.path() / "copie.mdb";
        createFile(file);
        calls::Settings settings;
        settings.most[calls::kRead] = 2800; // four writes a read
        settings.most[calls::kCopy] = 1000;
        settings.most[calls::kWrite] = 700;
        settings.error[calls::kCopy] = c.refusal;
        calls::InPlace cut(settings);

        engine::copyDatabaseFile(file, copy, "C:\\T.mdb");

        EXPECT_TRUE(sameBytes(readFileBytes(copy), readFileBytes(file)));
        const auto size = int(fs::file_size(file));
#ifdef _WIN32
        const bool inKernel = false;
#else
        const bool inKernel = c.refusal == 0;
        EXPECT_EQ(calls::g_counts[calls::kCopy], inKernel ? (size + 999) / 1000 : 1);
#endif
        EXPECT_EQ(calls::g_counts[calls::kWrite], inKernel ? 0 : (size + 699) / 700);
    }
}

// A call that fails stops the copy: an error naming the file, "Disque plein" for a full disk.
TEST(DatabaseCopy, AFailedCallIsAnErrorNamingTheFile)
{
#ifdef _WIN32
    constexpr int kFull = ERROR_DISK_FULL, kFailed = ERROR_IO_DEVICE, kRefused = 0;
#else
    constexpr int kFull = ENOSPC, kFailed = EIO, kRefused = EXDEV;
#endif
    struct Case
    {
        const char *name;
        calls::Kind kind;
        int error;
        bool full;
    };
    const std::vector<Case> cases {
#ifndef _WIN32
        {"AFullDiskAsTheKernelCopies", calls::kCopy, kFull, true},
#endif
        {"AFullDiskAsTheCopyIsWritten", calls::kWrite, kFull, true},
        {"AWriteThatFails", calls::kWrite, kFailed, false},
        {"AReadThatFails", calls::kRead, kFailed, false},
        {"ASyncThatFails", calls::kSync, kFailed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        fs::path file = folder.path() / "T.mdb", copy = folder.path() / "copie.mdb";
        createFile(file);
        calls::Settings settings;
        settings.error[c.kind] = c.error;
        if (c.kind == calls::kWrite)
            settings.error[calls::kCopy] = kRefused;
        calls::InPlace failing(settings);
        try {
            engine::copyDatabaseFile(file, copy, "C:\\T.mdb");
            ADD_FAILURE() << "copied";
        } catch (const workstation::Error &e) {
            EXPECT_EQ(e.file(), "C:\\T.mdb");
            if (c.full) {
                EXPECT_EQ(e.text(), "Disque plein");
            } else {
                EXPECT_TRUE(e.text().starts_with("La base de données n'a pas pu être copiée ("))
                    << e.text();
            }
        }
    }
}

// While the copy is taken, another connection's commit waits: what the copy holds is what was
// committed before it.
TEST(DatabaseCopy, NoOtherCommitHappensWhileTheCopyIsTaken)
{
    TemporaryFolder folder;
    fs::path file = folder.path() / "T.mdb", copy = folder.path() / "copie.mdb";
    createFile(file);
    Connection writer(file);
    ASSERT_EQ(writer.exec("BEGIN IMMEDIATE; INSERT INTO T VALUES ('w')"), SQLITE_OK);
    int tried = 0;
    calls::Settings settings;
    settings.during = [&] {
        if (tried++ == 0) {
            EXPECT_EQ(writer.exec("COMMIT"), SQLITE_BUSY);
        }
    };
    {
        calls::InPlace watched(settings);
        engine::copyDatabaseFile(file, copy, "C:\\T.mdb");
    }
    EXPECT_EQ(tried, 1);
    EXPECT_EQ(writer.exec("COMMIT"), SQLITE_OK);
    EXPECT_EQ(
        EnginePractice::queryAt(copy, "SELECT count(*) FROM T").at(0).at(0), engine::Value(500));
    EXPECT_EQ(
        EnginePractice::queryAt(file, "SELECT count(*) FROM T").at(0).at(0), engine::Value(501));
}

// Linux only (fork; see tests/CMakeLists.txt).
#ifndef _WIN32
// Whether another process finds the byte of file at offset write-locked (SQLite's write lock is
// the byte after the pending byte, 0x40000001; its exclusive lock, the shared range after it).
bool lockedForAnotherProcess(const fs::path &file, off_t offset)
{
    pid_t child = ::fork();
    if (child == 0) {
        int fd = ::open(file.c_str(), O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = offset;
        lock.l_len = 1;
        ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_WRLCK ? 0 : 1);
    }
    int status = 0;
    return child != -1 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
}

// The copy reads the file without letting go of the locks that the process holds on it (a
// descriptor of the file closed lets go of all of them): another process still finds the write
// lock of a run that takes its backup.
TEST(DatabaseCopy, TheProcesssLocksOnTheFileOutliveTheCopy)
{
    TemporaryFolder folder;
    fs::path file = folder.path() / "T.mdb", copy = folder.path() / "copie.mdb";
    createFile(file);
    Connection run(file);
    ASSERT_EQ(run.exec("BEGIN IMMEDIATE"), SQLITE_OK);

    engine::copyDatabaseFile(file, copy, "C:\\T.mdb");

    EXPECT_TRUE(lockedForAnotherProcess(file, 0x40000001)) << "the write lock was let go";
    EXPECT_EQ(run.exec("ROLLBACK"), SQLITE_OK);
}

// The same for a file held for a restore, its copy taken and compared with it: a restore
// compares the files it holds with the set's copies, and its lock must keep every other
// program out until it lets go.
TEST(DatabaseCopy, AHeldFilesLockOutlivesItsCopyAndItsComparison)
{
    TemporaryFolder folder;
    fs::path file = folder.path() / "T.mdb", copy = folder.path() / "copie.mdb";
    createFile(file);
    engine::HeldDatabase held(file, "C:\\T.mdb");

    held.copyTo(copy);
    EXPECT_TRUE(held.holdsSamePagesAs(copy));
    EnginePractice::execAt(copy, "UPDATE T SET v = 'autre' WHERE rowid = 7");
    EXPECT_FALSE(held.holdsSamePagesAs(copy));

    EXPECT_TRUE(lockedForAnotherProcess(file, 0x40000002)) << "the exclusive lock was let go";
}
#endif

TEST(DatabaseCopy, SamePagesComparesTheDatabaseImageOnly)
{
    struct Case
    {
        const char *name;
        void (*change)(const fs::path &copy);
        bool same;
    };
    // clang-format off
    const std::vector<Case> cases {
        {"AWholeCopy",            [](const fs::path &) {},                                  true },
        {"PagesPastTheImage",     [](const fs::path &c) {
                                      overwrite(c, fs::file_size(c), std::string(8192, 'x'));
                                  },                                                        true },
        {"ARecordChanged",        [](const fs::path &c) {
                                      EnginePractice::execAt(c, "UPDATE T SET v = 'autre' WHERE rowid = 7");
                                  },                                                        false},
        // With its version-valid-for number off, the header's page count is not to be
        // trusted: the whole file is the database, pages past the count included.
        {"PastAnInvalidCount",    [](const fs::path &c) {
                                      overwrite(c, 92, std::string(4, '\x7f'));
                                      overwrite(c, fs::file_size(c), std::string(8192, 'x'));
                                  },                                                        false},
        {"ATruncatedCopy",        [](const fs::path &c) {
                                      fs::resize_file(c, fs::file_size(c) - 4096);
                                  },                                                        false},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        fs::path file = folder.path() / "T.mdb", copy = folder.path() / "copie.mdb";
        createFile(file);
        engine::copyDatabaseFile(file, copy, "C:\\T.mdb");
        c.change(copy);
        EXPECT_EQ(engine::sameDatabasePages(file, copy), c.same);
        EXPECT_EQ(engine::sameDatabasePages(copy, file), c.same);
    }
}

} // namespace
} // namespace purgeval::test
