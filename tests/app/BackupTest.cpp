// Backups before writing: the copy a run takes before its first write to a file, its restore,
// and the pruning of the folder of backups.

#include "app/BatchRunner.h"
#include "backup/BackupSet.h"
#include "catalogue/Catalogue.h"
#include "support/BatchRun.h"
#include "support/Contents.h"
#include "support/Practice.h"
#include "support/ValuePrint.h"
#include "workstation/Error.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;
using data::BackupSet;

// Acts that "Validation des HN" validates, and a second table it never touches.
fs::path actsToValidate(Practice &practice)
{
    fs::path actes = practice.createFile(catalogue::kActes);
    // Two of the three acts fall in the command's selection, 'HN' and 'hn', since it compares
    // without case; 'AMO' stays at 0. The Null and the accented texts go through the content
    // comparisons too.
    practice.exec(catalogue::kActes,
        "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Détartrage'), "
        "('AMO', 0, 'Couronne'), ('hn', 0, NULL);"
        "CREATE TABLE Notes (Texte TEXT); INSERT INTO Notes VALUES ('gardée');");
    return actes;
}

// The backups lie in the practice's C:\Base, reached on disk through the dosdevices/c: folder of
// the prefix, beside the Fichiers folder that holds Actes.mdb.
fs::path backupsOf(const Practice &practice)
{
    return practice.prefix() / "dosdevices" / "c:" / "Base" / BackupSet::kFolder;
}

TEST(Backup, RestoreBringsBackTheExactContentOfEveryTable)
{
    Practice practice;
    fs::path actes = actsToValidate(practice);
    auto before = contentOf(actes);

    ASSERT_EQ(practice.run("ValideHN").status, CommandResult::Status::Completed);
    // These changes come after the backup: emptying Notes, which the command never touches, shows
    // that the restore brings back the whole file and not only the acts that the command wrote.
    practice.exec(
        catalogue::kActes, "DELETE FROM Notes; INSERT INTO Actes (CodeSecu) VALUES ('X')");
    auto after = contentOf(actes);
    // If the two contents were equal, the comparisons after each restore would prove nothing.
    ASSERT_NE(after, before);

    std::vector<data::BackupInfo> sets = BackupSet::list(backupsOf(practice));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(sets[0].name.ends_with("_ValideHN")) << sets[0].name;
    ASSERT_EQ(sets[0].files.size(), 1u);
    EXPECT_EQ(sets[0].files[0].windowsPath, "C:\\Base\\Fichiers\\Actes.mdb");
    // The run's report and the folder must name the same set, as the report is how a caller learns
    // which one to restore.
    EXPECT_EQ(practice.engine.report().commands.back().backup, sets[0].name);

    // The restore returns the name of the set in which it saved the file it was about to replace.
    std::string undo = BackupSet::restore(practice.engine, sets[0]);
    EXPECT_EQ(contentOf(actes), before);

    // The restore saved what it replaced: restoring that set undoes it.
    sets = BackupSet::list(backupsOf(practice));
    ASSERT_EQ(sets.size(), 2u);
    // The list runs from the newest set to the oldest, so the undo set comes before the one that
    // the command made.
    EXPECT_EQ(sets[0].name, undo);
    EXPECT_TRUE(undo.ends_with("_Restauration")) << undo;
    BackupSet::restore(practice.engine, sets[0]);
    EXPECT_EQ(contentOf(actes), after);
}

// A limit on file size makes the copy fail near its end. The run must then fail before its first
// write to the acts, and leave no partial set that could later be taken for a good one.
TEST(Backup, ACopyThatCannotBeWrittenWhollyStopsTheRunBeforeItWrites)
{
    Practice practice;
    // Enough acts that the copy is written out in several pieces.
    fs::path actes = actsToValidate(practice);
    // 2000 acts with a Libellé padded to 100 digits hold 200,000 bytes of text alone; the
    // assertion below wants a file of more than 262,144 bytes.
    practice.exec(catalogue::kActes,
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 2000) "
        "INSERT INTO Actes (CodeSecu, Validé, Libellé) SELECT 'HN', 0, printf('%0100d', k) FROM n");
    auto before = contentOf(actes);
    auto size = rlim_t(fs::file_size(actes));
    ASSERT_GT(size, 4 * 64 * 1024u);

    // Only the last piece of the copy fails to reach the disk (a full disk, a quota).
    struct FileSizeLimit
    {
        rlimit saved {};
        void (*handler)(int);
        // SIGXFSZ is ignored before the limit drops, because its default action ends the process;
        // once ignored, a write past the limit fails with an error that the code under test can
        // report.
        explicit FileSizeLimit(rlim_t limit)
        {
            getrlimit(RLIMIT_FSIZE, &saved);
            handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit lowered = saved;
            // Only the soft limit is lowered. The hard limit stays, so the destructor can raise
            // the soft one again without privileges.
            lowered.rlim_cur = limit;
            setrlimit(RLIMIT_FSIZE, &lowered);
        }
        // The limit goes back up before the signal gets its former handler, so no write meets the
        // low limit with the default action in force.
        ~FileSizeLimit()
        {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
    };
    CommandResult result;
    {
        // The limit applies to the whole process, so the block confines it to the run and lifts it
        // before the checks.
        FileSizeLimit limit(size - 1000);
        result = practice.run("ValideHN");
    }
    EXPECT_EQ(result.status, CommandResult::Status::Failed);
    EXPECT_NE(result.error.find("C:\\Base\\Fichiers\\Actes.mdb"), std::string::npos)
        << result.error;
    EXPECT_EQ(contentOf(actes), before);
    EXPECT_TRUE(BackupSet::list(backupsOf(practice)).empty());
    EXPECT_TRUE(fs::is_empty(backupsOf(practice))); // the incomplete copy and its folder went
}

// The only act is 'AMO', which the selection leaves out, so the command completes without a write.
// A backup belongs to the first write, not to the start of the run.
TEST(Backup, ARunThatWritesNothingMakesNoSet)
{
    Practice practice;
    practice.createFile(catalogue::kActes);
    practice.exec(catalogue::kActes, "INSERT INTO Actes (CodeSecu, Validé) VALUES ('AMO', 0)");

    ASSERT_EQ(practice.run("ValideHN").status, CommandResult::Status::Completed);

    EXPECT_TRUE(BackupSet::list(backupsOf(practice)).empty());
    EXPECT_EQ(practice.engine.report().commands.back().backup, std::nullopt);
}

TEST(Backup, RestoreIsRefusedWhileAnotherProgramHoldsTheFile)
{
    Practice practice;
    fs::path actes = actsToValidate(practice);
    ASSERT_EQ(practice.run("ValideHN").status, CommandResult::Status::Completed);
    auto validated = contentOf(actes);
    data::BackupInfo set = BackupSet::list(backupsOf(practice)).at(0);

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(actes.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would take none until the
    // first statement that needs it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        BackupSet::restore(practice.engine, set);
        // Reached only when the restore does not throw; the message then fails the test without
        // ending it, so the other connection is still closed below.
        ADD_FAILURE() << "the restore went through a write lock held elsewhere";
    } catch (const Error &error) {
        EXPECT_EQ(std::string(error.what()),
            "Base de données verrouillée par un autre programme - fichier "
            "C:\\Base\\Fichiers\\Actes.mdb");
    }
    // The lock is given up before the checks read the file through their own access.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(contentOf(actes), validated);
    EXPECT_EQ(BackupSet::list(backupsOf(practice)).size(), 1u); // no undo set either
}

TEST(Backup, PruningKeepsTheThirtyMostRecentMarkedSetsAndNothingElseIsDeleted)
{
    Practice practice;
    fs::path root = backupsOf(practice);
    auto makeSet = [&](const std::string &name, const std::string &marker) {
        fs::create_directories(root / name);
        std::ofstream(root / name / "Actes.mdb") << "copie";
        // A marker holds its title on the first line, then a line per file: the name in the set, a
        // tab and the Windows path it came from.
        std::ofstream(root / name / BackupSet::kMarker)
            << marker << "\nActes.mdb\tC:\\Base\\Fichiers\\Actes.mdb\n";
    };
    // The days are padded to two digits, so the names sort in the order of their dates.
    for (int day = 1; day <= 31; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "2000-01-%02d_10-00-00_ValideHN", day);
        makeSet(name, std::string(BackupSet::kMarkerTitle));
    }
    // The oldest marked set also holds a file of someone else's.
    std::ofstream(root / "2000-01-01_10-00-00_ValideHN" / "notes.txt") << "à garder";
    // The name is shaped like a set's, but the marker's first line is not the expected title, so
    // the pruning must pass it by. The next folder has no marker at all.
    makeSet("1999-01-01_00-00-00_Mes copies", "Mes sauvegardes à moi");
    fs::create_directories(root / "1999-06-01_Dossier");
    std::ofstream(root / "1999-06-01_Dossier" / "Actes.mdb") << "à garder";

    // A run that writes adds the 32nd set: the two oldest marked ones go.
    actsToValidate(practice);
    ASSERT_EQ(practice.run("ValideHN").status, CommandResult::Status::Completed);

    std::vector<data::BackupInfo> sets = BackupSet::list(root);
    ASSERT_EQ(sets.size(), BackupSet::kKept);
    EXPECT_TRUE(sets.front().name.ends_with("_ValideHN"));
    // 31 prepared sets and the new one make 32; with 30 kept, those of 1 and 2 January drop out
    // and 3 January is the oldest left.
    EXPECT_EQ(sets.back().name, "2000-01-03_10-00-00_ValideHN");
    EXPECT_FALSE(fs::exists(root / "2000-01-02_10-00-00_ValideHN"));
    // Of the oldest only what its marker listed went; the other file and its folder stay.
    EXPECT_TRUE(fs::exists(root / "2000-01-01_10-00-00_ValideHN" / "notes.txt"));
    EXPECT_FALSE(fs::exists(root / "2000-01-01_10-00-00_ValideHN" / "Actes.mdb"));
    EXPECT_TRUE(fs::exists(root / "1999-01-01_00-00-00_Mes copies" / "Actes.mdb"));
    EXPECT_TRUE(fs::exists(root / "1999-06-01_Dossier" / "Actes.mdb"));
}

// Both answers are read from the folder's name alone. A name without the full date, time and
// command gives an empty date and comes back whole as the command.
TEST(Backup, NameTellsWhenAndWhichCommand)
{
    struct Case
    {
        const char *name, *when, *command;
    };
    // The command starts after the second underscore, so the one inside "cmd_RécupKelvo" belongs
    // to it, while a trailing "-2" is dropped. With nothing after that underscore, the name does
    // not count as a set's.
    const Case cases[] = {
        {"2026-12-16_14-03-22_cmdPurgeval", "16/12/2026 14:03:22", "cmdPurgeval"},
        {"2026-12-16_14-03-22_ValideHN-2", "16/12/2026 14:03:22", "ValideHN"},
        {"2026-12-16_14-03-22_cmd_RécupKelvo", "16/12/2026 14:03:22", "cmd_RécupKelvo"},
        {"Mes copies", "", "Mes copies"},
        {"2026-12-16_14-03-22_", "", "2026-12-16_14-03-22_"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        data::BackupInfo info;
        info.name = c.name;
        EXPECT_EQ(info.when(), c.when);
        EXPECT_EQ(info.command(), c.command);
    }
}

TEST(Backup, BatchListsAndRestoresTheSets)
{
    Practice practice;
    fs::path actes = actsToValidate(practice);
    auto before = contentOf(actes);
    ASSERT_EQ(batch(practice, {"ValideHN"}).status, kExitOk);
    std::string name = BackupSet::list(backupsOf(practice)).at(0).name;

    BatchRun list = batch(practice, {"--list-backups"});
    EXPECT_EQ(list.status, kExitOk);
    EXPECT_EQ(list.out, name + "\tC:\\Base\\Fichiers\\Actes.mdb\n");

    BatchRun restore = batch(practice, {"--restore", name});
    EXPECT_EQ(restore.status, kExitOk) << restore.err;
    EXPECT_TRUE(restore.out.starts_with("Sauvegarde " + name + " restaurée."));
    EXPECT_EQ(contentOf(actes), before);

    // A well-formed request for a set that does not exist is an error, with an exit code distinct
    // from that of a misused command line.
    BatchRun unknown = batch(practice, {"--restore", "2000-01-01_00-00-00_Rien"});
    EXPECT_EQ(unknown.status, kExitError);
    EXPECT_EQ(unknown.err, "purgeval-batch : sauvegarde introuvable 2000-01-01_00-00-00_Rien\n");

    // The three misuses are a missing set name, an argument too many and a restore combined with a
    // dry run. The first list spells out its type because the loop deduces the element type from
    // it.
    for (std::vector<std::string> args : {std::vector<std::string> {"--restore"},
             {"--list-backups", "ValideHN"}, {"--restore", name, "--dry-run"}}) {
        BatchRun usage = batch(practice, args);
        EXPECT_EQ(usage.status, kExitUsage);
        EXPECT_NE(usage.err.find("Usage"), std::string::npos);
    }
    EXPECT_EQ(contentOf(actes), before);
}

} // namespace
} // namespace purgeval::test
