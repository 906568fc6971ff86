// The check and the compaction of the practice files: a damaged file is named with what is
// wrong and the newest set whose copy of it is sound is offered; the compaction gives back the
// space of deleted records, keeps every record and the files' state before it in a backup set,
// and changes nothing while another program holds a file.

#include "app/BatchRunner.h"
#include "app/Maintenance.h"
#include "backup/BackupSet.h"
#include "catalogue/Catalogue.h"
#include "engine/Database.h"
#include "support/BatchRun.h"
#include "support/Practice.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;
namespace cat = catalogue;

// The Windows path under which the program reports a practice file. It serves to match results and
// messages; the file on disk is reached through practice.dataFolder() instead.
std::string inData(std::string_view file)
{
    return "C:\\Base\\Fichiers\\" + std::string(file);
}

// Acts with a long wording each, so that deleting some frees whole pages.
void addActs(Practice &practice, int count)
{
    // The recursive query counts from 1 to count, and printf pads the wording with 300 x's. Dates
    // stay within January 2024: i = 27 gives 20240128 and i = 28 starts again at 20240101.
    practice.exec(cat::kActes,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + std::to_string(count)
            + ") INSERT INTO Actes (CodeSecu, Libellé, DateActe) SELECT 'SC', 'Soin ' || i || ' "
              "' || printf('%.300c', 'x'), 20240101 + i % 28 FROM n");
}

// A set holding the file as it is now, taken the way a command takes it before writing.
std::string backUp(Practice &practice, std::string_view file, std::string_view control)
{
    // The write lock comes before the copy so that no other program can change the file while it
    // is added to the set. The rollback then gives the lock up with nothing written, and the name
    // returned is what --restore takes.
    engine::Database database(inData(file), practice.dataFolder() / file);
    database.holdWriteLock();
    backup::BackupSet set(std::chrono::system_clock::now(), control, practice.prefix());
    set.add(database);
    database.rollback();
    return set.name();
}

// The last leaf page of records of the file made unreadable behind SQLite's back: its page type
// cleared.
void damage(const fs::path &file)
{
    // Opening for both reading and writing keeps the existing contents; opening for output alone
    // would empty the file.
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[100] = {};
    ASSERT_TRUE(bytes.read(reinterpret_cast<char *>(header), sizeof header));
    // The SQLite header stores the page size at offset 16, high byte first: 0x10 0x00 gives 4096.
    std::size_t pageSize = header[16] << 8 | header[17];
    // Pages are numbered from 1, so page 5 of 4096 bytes starts at 16384. The search goes
    // backwards and stops before page 1, which begins with the file header instead of a page type.
    for (std::size_t page = fs::file_size(file) / pageSize; page >= 2; --page) {
        char type = 0;
        bytes.seekg(std::streamoff((page - 1) * pageSize));
        // 0x0D marks a leaf page of a table's b-tree, the kind that holds records.
        if (bytes.get(type) && type == 0x0D) {
            // Reading the type moved the position one byte on, and a file stream needs a seek
            // between a read and a write.
            bytes.seekp(std::streamoff((page - 1) * pageSize));
            bytes.put(0);
            // The byte has to reach the file before SQLite opens it again. A failed assertion
            // leaves only this function, and the calling test goes on.
            ASSERT_TRUE(bytes.flush());
            return;
        }
    }
    FAIL() << "no leaf page in " << file;
}

// Returns a reference into the caller's vector, so the vector must outlive it. A missing name is
// recorded as a failure, and a static empty entry is returned so that the reference stays valid.
const backup::CheckedFile &found(
    const std::vector<backup::CheckedFile> &files, std::string_view name)
{
    for (const backup::CheckedFile &file : files)
        if (file.where.windowsPath == inData(name))
            return file;
    ADD_FAILURE() << name << " not checked";
    static const backup::CheckedFile none;
    return none;
}

// Takes every column in rowid order, so two snapshots are equal only if the same records hold the
// same values.
std::vector<Row> everyAct(const Practice &practice)
{
    return practice.query(cat::kActes, "SELECT * FROM Actes ORDER BY rowid");
}

TEST(FileCheck, SoundFilesGiveTheirRecordsAndFreeSpaceAndExitZero)
{
    Practice practice;
    practice.createFile(cat::kActes);
    practice.createFile(cat::kParam);
    addActs(practice, 400);
    // 300 of the 400 acts go, each with over 300 characters of wording: some 90,000 bytes, well
    // over the 50,000 expected free below.
    practice.exec(cat::kActes, "DELETE FROM Actes WHERE rowid > 100");
    practice.exec(cat::kParam, "INSERT INTO Praticien (Nom) VALUES ('Durlac'), ('Merlo')");

    std::vector<backup::CheckedFile> files;
    job::CommandResult result = app::runCheck(practice.engine, practice.job.folders(), files);
    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    const backup::CheckedFile &actes = found(files, cat::kActes);
    EXPECT_TRUE(actes.present);
    EXPECT_TRUE(actes.check.sound());
    ASSERT_EQ(actes.check.tables.size(), 1u);
    EXPECT_EQ(actes.check.tables[0].records, 100);
    EXPECT_GT(actes.check.freeBytes(), 50'000);
    EXPECT_EQ(actes.check.bytes, fs::file_size(practice.dataFolder() / cat::kActes));
    // A file that was never created still has an entry, marked as not present.
    EXPECT_FALSE(found(files, cat::kPatient).present);
    EXPECT_TRUE(files.back().check.sound()) << "the path database";
    EXPECT_EQ(files.back().where.windowsPath, cat::kPathDatabase);

    BatchRun run = batch(practice, {"--verifier"});
    EXPECT_EQ(run.status, job::kExitOk) << run.err;
    EXPECT_NE(run.out.find("Actes : 100 enregistrements"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Praticien : 2 enregistrements"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(inData(cat::kPatient) + " : absent"), std::string::npos) << run.out;
    // Three are the two files created and the path database; absent files are not counted.
    EXPECT_NE(run.out.find("3 fichiers vérifiés, tous intègres."), std::string::npos) << run.out;
}

TEST(FileCheck, ADamagedFileIsNamedAndTheNewestSoundSetIsOffered)
{
    Practice practice;
    fs::path actes = practice.createFile(cat::kActes);
    practice.createFile(cat::kRecette);
    addActs(practice, 300);
    // An older sound set, then the newest sound one, then the damage, then a set taken after
    // it, whose copy is as damaged as the file.
    backUp(practice, cat::kActes, "Command2");
    // Makes the two sound sets differ, 300 acts against 250, so the comparison after the restore
    // also tells which one was used.
    practice.exec(cat::kActes, "DELETE FROM Actes WHERE rowid > 250");
    // The snapshot has to be taken before the damage, as it is what the restored file is compared
    // with.
    std::vector<Row> sound = everyAct(practice);
    std::string mending = backUp(practice, cat::kActes, "ValideHN");
    damage(actes);
    backUp(practice, cat::kActes, "cmdPurgeval");

    std::vector<backup::CheckedFile> files;
    job::CommandResult result = app::runCheck(practice.engine, practice.job.folders(), files);
    // Completed means that the check ran to its end, even with a damaged file among the results.
    // The damage shows in the exit status of the command's report, checked below.
    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    const backup::CheckedFile &checked = found(files, cat::kActes);
    EXPECT_FALSE(checked.check.sound());
    ASSERT_FALSE(checked.check.problems.empty());
    // btreeInitPage comes from SQLite's own wording for a page whose type it cannot make out,
    // which ties the problem to the byte cleared by damage().
    EXPECT_NE(checked.check.problems[0].find("btreeInitPage"), std::string::npos)
        << checked.check.problems[0];
    ASSERT_TRUE(checked.soundSet);
    EXPECT_EQ(checked.soundSet->name, mending);
    EXPECT_TRUE(found(files, cat::kRecette).check.sound());
    EXPECT_EQ(practice.engine.report().commands.back().exitStatus, job::kExitError);

    BatchRun run = batch(practice, {"--verifier"});
    EXPECT_EQ(run.status, job::kExitError);
    EXPECT_NE(run.out.find(inData(cat::kActes) + " : "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ENDOMMAGÉ"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("purgeval-batch --restore " + mending), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 endommagé."), std::string::npos) << run.out;

    // The set offered mends the file.
    BatchRun restored = batch(practice, {"--restore", mending});
    ASSERT_EQ(restored.status, job::kExitOk) << restored.err;
    EXPECT_EQ(everyAct(practice), sound);
    EXPECT_EQ(batch(practice, {"--verifier"}).status, job::kExitOk);
}

TEST(FileCheck, FilesThatAreNoDatabaseOrHaveNoSoundCopyAreDamaged)
{
    Practice practice;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // check reads it.
    std::ofstream(practice.dataFolder() / cat::kActes) << "Standard Jet DB, not SQLite at all";
    fs::path recette = practice.createFile(cat::kRecette);
    practice.exec(cat::kRecette,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO TabRecet (RNordre) SELECT i FROM n");
    damage(recette);

    std::vector<backup::CheckedFile> files;
    job::CommandResult result = app::runCheck(practice.engine, practice.job.folders(), files);
    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    const backup::CheckedFile &actes = found(files, cat::kActes);
    ASSERT_EQ(actes.check.problems.size(), 1u);
    EXPECT_EQ(
        actes.check.problems[0], "Ce fichier n'est pas une base de données Purgeval (SQLite)");
    // No set was taken in this test, so there is no copy to offer for either file.
    EXPECT_FALSE(actes.soundSet);
    EXPECT_FALSE(found(files, cat::kRecette).check.sound());
    EXPECT_EQ(app::mendingText(found(files, cat::kRecette), ""),
        "Aucune sauvegarde ne contient de copie saine de ce fichier.");
}

TEST(FileCheck, AFileAnotherProgramKeepsFromReadersIsAnErrorNamingItAfterTheWait)
{
    Practice practice;
    fs::path actes = practice.createFile(cat::kActes);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(actes.string().c_str(), &other), SQLITE_OK);
    // An exclusive transaction shuts out readers too. The check only reads, so the IMMEDIATE lock
    // used in the compaction test would not stop it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto start = std::chrono::steady_clock::now();
    BatchRun run = batch(practice, {"--verifier"});
    auto waited = std::chrono::steady_clock::now() - start;
    // The lock is released only once the batch run has returned, so the run meets it for its whole
    // wait.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(run.status, job::kExitError);
    EXPECT_EQ(run.out, "") << "no finding for files that were not all checked";
    EXPECT_NE(run.err.find("verrouillée par un autre programme - fichier " + inData(cat::kActes)),
        std::string::npos)
        << run.err;
    EXPECT_GE(waited, std::chrono::milliseconds(engine::Database::kBusyTimeoutMs));
}

TEST(Compaction, GivesBackTheSpaceOfDeletedRecordsAndKeepsEveryRecord)
{
    Practice practice;
    fs::path actes = practice.createFile(cat::kActes);
    practice.createFile(cat::kParam);
    addActs(practice, 2000);
    std::vector<Row> before = everyAct(practice);
    // Removes 666 of the 2000 acts, spread over the whole file. The gaps lie inside pages still in
    // use, so the records must be packed again to give the space back.
    practice.exec(cat::kActes, "DELETE FROM Actes WHERE rowid % 3 = 0");
    std::vector<Row> kept = everyAct(practice);
    // Measured after the deletion, because SQLite keeps freed space in the file until it is
    // compacted.
    const std::uintmax_t bigger = fs::file_size(actes);

    std::vector<backup::CompactedFile> files;
    job::CommandResult result = app::runCompaction(practice.engine, practice.job.folders(), files);
    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    ASSERT_EQ(files.size(), 2u) << "the files present";
    EXPECT_EQ(files[0].where.windowsPath, inData(cat::kActes));
    EXPECT_EQ(files[0].bytesBefore, bigger);
    EXPECT_EQ(files[0].bytesAfter, fs::file_size(actes));
    // About two thirds of the records remain, so the file should fall below three quarters of its
    // size, with some margin for pages not quite full.
    EXPECT_LT(fs::file_size(actes), bigger * 3 / 4);
    EXPECT_EQ(everyAct(practice), kept);
    EXPECT_EQ(practice.query(cat::kActes, "PRAGMA freelist_count"),
        std::vector<Row> {{engine::Value(0)}});
    EXPECT_FALSE(fs::exists(actes.string() + "-journal"));

    // The state before, deleted records' pages and all, is in the compaction's set.
    const engine::CommandReport &report = practice.engine.report().commands.back();
    ASSERT_TRUE(report.backup);
    std::vector<backup::BackupInfo> sets =
        backup::BackupSet::list(backup::BackupSet::rootOf(actes));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].name, *report.backup);
    EXPECT_EQ(sets[0].command(), backup::kCompactionName);
    EXPECT_EQ(sets[0].files.size(), 2u);
    // The copy has the full size from before the compaction, while its count of 1334 acts shows
    // that it was taken after the deletion.
    EXPECT_EQ(fs::file_size(sets[0].folder / cat::kActes), bigger);
    EXPECT_EQ(Practice::queryAt(sets[0].folder / cat::kActes, "SELECT count(*) FROM Actes"),
        std::vector<Row> {{engine::Value(std::int64_t(kept.size()))}});
    ASSERT_EQ(report.files.size(), 2u);
    EXPECT_EQ(report.files[0].bytesAfter, fs::file_size(actes));
    // Guards the test itself: had the deletion removed nothing, the comparisons above would prove
    // little.
    EXPECT_NE(before.size(), kept.size());
}

TEST(Compaction, AFileAnotherProgramHoldsStopsItBeforeAnythingChanges)
{
    Practice practice;
    fs::path actes = practice.createFile(cat::kActes);
    fs::path param = practice.createFile(cat::kParam);
    addActs(practice, 500);
    // Leaves space to give back, so that an unchanged size at the end really means Actes.mdb was
    // not compacted.
    practice.exec(cat::kActes, "DELETE FROM Actes WHERE rowid % 2 = 0");
    const std::uintmax_t size = fs::file_size(actes);

    // Another program in the middle of a write to Param.mdb, which comes after Actes.mdb.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(param.string().c_str(), &other), SQLITE_OK);
    // An immediate transaction holds the write lock without changing anything, which is enough to
    // refuse the compaction its own lock.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto start = std::chrono::steady_clock::now();
    BatchRun run = batch(practice, {"--compacter"});
    auto waited = std::chrono::steady_clock::now() - start;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(run.status, job::kExitError);
    EXPECT_NE(run.err.find("verrouillée par un autre programme"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("fichier " + inData(cat::kParam)), std::string::npos) << run.err;
    EXPECT_GE(waited, std::chrono::milliseconds(engine::Database::kBusyTimeoutMs));
    // Holds only if the lock on Param.mdb is sought before Actes.mdb is rewritten; handling the
    // files one after the other would have shrunk the first already.
    EXPECT_EQ(fs::file_size(actes), size) << "Actes.mdb compacted all the same";
    // The refusal must also come before the backup, so no set is left behind for a compaction that
    // did not take place.
    EXPECT_TRUE(backup::BackupSet::list(backup::BackupSet::rootOf(actes)).empty());
}

} // namespace
} // namespace purgeval::test
