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
#include "workstation/Regional.h"
#include "workstation/TextPath.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;
using backup::BackupSet;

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

fs::path backupsOf(const Practice &practice)
{
    return practice.dataFolder().parent_path() / backup::BackupSet::kFolder;
}

std::string restore(Practice &practice, const backup::BackupInfo &set)
{
    return backup::BackupSet::restore(practice.engine, set, practice.job.folders().cheminFichiers);
}

TEST(Backup, RestoreBringsBackTheExactContentOfEveryTable)
{
    Practice practice;
    fs::path actes = actsToValidate(practice);
    auto before = contentOf(actes);

    ASSERT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);
    practice.exec(
        catalogue::kActes, "DELETE FROM Notes; INSERT INTO Actes (CodeSecu) VALUES ('X')");
    auto after = contentOf(actes);
    ASSERT_NE(after, before);

    std::vector<backup::BackupInfo> sets = backup::BackupSet::list(backupsOf(practice));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(sets[0].name.ends_with("_ValideHN")) << sets[0].name;
    ASSERT_EQ(sets[0].files.size(), 1u);
    EXPECT_EQ(sets[0].files[0].windowsPath, "C:\\Base\\Fichiers\\Actes.mdb");
    EXPECT_EQ(practice.engine.report().commands.back().backup, sets[0].name);

    std::string undo = restore(practice, sets[0]);
    EXPECT_EQ(contentOf(actes), before);

    // The restore saved what it replaced: restoring that set undoes it.
    sets = backup::BackupSet::list(backupsOf(practice));
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].name, undo);
    EXPECT_TRUE(undo.ends_with("_Restauration")) << undo;
    restore(practice, sets[0]);
    EXPECT_EQ(contentOf(actes), after);
}

// Linux only (the file size limit of setrlimit; see tests/CMakeLists.txt).
#ifndef _WIN32
TEST(Backup, ACopyThatCannotBeWrittenWhollyStopsTheRunBeforeItWrites)
{
    Practice practice;
    // Enough acts that the copy is written out in several pieces.
    fs::path actes = actsToValidate(practice);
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
        explicit FileSizeLimit(rlim_t limit)
        {
            getrlimit(RLIMIT_FSIZE, &saved);
            handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit lowered = saved;
            lowered.rlim_cur = limit;
            setrlimit(RLIMIT_FSIZE, &lowered);
        }
        ~FileSizeLimit()
        {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
    };
    job::CommandResult result;
    {
        FileSizeLimit limit(size - 1000);
        result = practice.run("ValideHN");
    }
    EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
    EXPECT_NE(result.error.find("C:\\Base\\Fichiers\\Actes.mdb"), std::string::npos)
        << result.error;
    EXPECT_EQ(contentOf(actes), before);
    EXPECT_TRUE(backup::BackupSet::list(backupsOf(practice)).empty());
    // The incomplete copy and its folder went; only the run's report is kept there.
    for (const fs::directory_entry &entry : fs::directory_iterator(backupsOf(practice)))
        EXPECT_TRUE(entry.is_regular_file() && entry.path().extension() == ".json") << entry.path();
}
#endif

TEST(Backup, ARunThatWritesNothingMakesNoSet)
{
    Practice practice;
    practice.createFile(catalogue::kActes);
    practice.exec(catalogue::kActes, "INSERT INTO Actes (CodeSecu, Validé) VALUES ('AMO', 0)");

    ASSERT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);

    EXPECT_TRUE(backup::BackupSet::list(backupsOf(practice)).empty());
    EXPECT_EQ(practice.engine.report().commands.back().backup, std::nullopt);
}

TEST(Backup, RestoreIsRefusedWhileAnotherProgramHoldsTheFile)
{
    Practice practice;
    fs::path actes = actsToValidate(practice);
    ASSERT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);
    auto validated = contentOf(actes);
    backup::BackupInfo set = backup::BackupSet::list(backupsOf(practice)).at(0);

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(workstation::utf8FromPath(actes).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        restore(practice, set);
        ADD_FAILURE() << "the restore went through a write lock held elsewhere";
    } catch (const workstation::Error &error) {
        EXPECT_EQ(std::string(error.what()),
            "Base de données verrouillée par un autre programme - fichier "
            "C:\\Base\\Fichiers\\Actes.mdb. Aucun fichier n'a été restauré.");
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(contentOf(actes), validated);
    EXPECT_EQ(backup::BackupSet::list(backupsOf(practice)).size(), 1u); // no undo set either
}

TEST(Backup, PruningKeepsTheThirtyMostRecentMarkedSetsAndNothingElseIsDeleted)
{
    Practice practice;
    fs::path root = backupsOf(practice);
    auto makeSet = [&](const std::string &name, const std::string &marker) {
        fs::create_directories(root / name);
        std::ofstream(root / name / "Actes.mdb") << "copie";
        std::ofstream(root / name / backup::BackupSet::kMarker)
            << marker << "\nActes.mdb\tC:\\Base\\Fichiers\\Actes.mdb\n";
    };
    for (int day = 1; day <= 31; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "2000-01-%02d_10-00-00_ValideHN", day);
        makeSet(name, std::string(backup::BackupSet::kMarkerTitle));
    }
    // The oldest marked set also holds a file of someone else's.
    std::ofstream(root / "2000-01-01_10-00-00_ValideHN" / "notes.txt") << "à garder";
    makeSet("1999-01-01_00-00-00_Mes copies", "Mes sauvegardes à moi");
    fs::create_directories(root / "1999-06-01_Dossier");
    std::ofstream(root / "1999-06-01_Dossier" / "Actes.mdb") << "à garder";

    // A run that writes adds the 32nd set: the two oldest marked ones go.
    actsToValidate(practice);
    ASSERT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);

    std::vector<backup::BackupInfo> sets = backup::BackupSet::list(root);
    ASSERT_EQ(sets.size(), backup::BackupSet::kKept);
    EXPECT_TRUE(sets.front().name.ends_with("_ValideHN"));
    EXPECT_EQ(sets.back().name, "2000-01-03_10-00-00_ValideHN");
    EXPECT_FALSE(fs::exists(root / "2000-01-02_10-00-00_ValideHN"));
    // Of the oldest only what its marker listed went; the other file and its folder stay.
    EXPECT_TRUE(fs::exists(root / "2000-01-01_10-00-00_ValideHN" / "notes.txt"));
    EXPECT_FALSE(fs::exists(root / "2000-01-01_10-00-00_ValideHN" / "Actes.mdb"));
    EXPECT_TRUE(fs::exists(root / "1999-01-01_00-00-00_Mes copies" / "Actes.mdb"));
    EXPECT_TRUE(fs::exists(root / "1999-06-01_Dossier" / "Actes.mdb"));
}

// Writes a set's folder the way a run leaves it: a marker with its time stamp, the lines
// given, and a file for each name listed.
void leaveSet(const fs::path &folder, long long stamp, const std::vector<std::string> &lines,
    const std::vector<std::string> &files)
{
    fs::create_directories(folder);
    std::ofstream marker(folder / backup::BackupSet::kMarker);
    marker << backup::BackupSet::kMarkerTitle << "\nHorodatage\t" << stamp << '\n';
    for (const std::string &line : lines)
        marker << line << '\n';
    for (const std::string &file : files)
        std::ofstream(folder / file) << std::string(100000, 'c');
}

long long nanosecondsFromNow(std::chrono::hours offset)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        (std::chrono::system_clock::now() + offset).time_since_epoch())
        .count();
}

// The fault: with 30 sets named after today (a clock that was ahead, then corrected), a run
// pruned its own new set as soon as it was marked, then cleaned with no backup left; a linked
// set had its target's files deleted. Pruning follows no link and removes only regular files;
// sets whose marker gives no number (made before numbers) come after every numbered one, by the
// time their marker gives, whatever their name says.
TEST(Backup, PruningKeepsTheRunsOwnSetsAndFollowsNoLink)
{
    Practice practice;
    fs::path root = backupsOf(practice);
    const std::string actesLine = "Actes.mdb\tC:\\Base\\Fichiers\\Actes.mdb";
    for (int day = 1; day <= 30; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "2099-01-%02d_10-00-00_ValideHN", day);
        leaveSet(root / name, nanosecondsFromNow(std::chrono::hours(24 * day)), {actesLine},
            {"Actes.mdb"});
    }
    // Named after today, made long ago: the oldest by its marker.
    leaveSet(root / "2098-01-01_10-00-00_ValideHN", 1000, {actesLine}, {"Actes.mdb"});
    // A linked set, and a set listing a link and a folder: what they point at stays.
    fs::path outside = practice.root() / "ailleurs";
    fs::path odd = root / "2000-01-02_10-00-00_ValideHN";
    leaveSet(odd, 2, {"Lien.mdb\tC:\\Base\\Fichiers\\Lien.mdb", "Dossier\tC:\\Base\\Dossier"}, {});
    if (kSymbolicLinks) {
        leaveSet(outside, 1, {actesLine}, {"Actes.mdb"});
        fs::create_directory_symlink(outside, root / "2000-01-01_10-00-00_Lien");
        std::ofstream(practice.root() / "victime.mdb") << "à garder";
        fs::create_symlink(practice.root() / "victime.mdb", odd / "Lien.mdb");
    }
    fs::create_directory(odd / "Dossier");
    std::ofstream(odd / "Dossier" / "Actes.mdb") << "à garder";

    // Two commands of one run, each writing: neither prunes the other's set, nor its own.
    fs::path actes = actsToValidate(practice);
    ASSERT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);
    practice.exec(catalogue::kActes, "INSERT INTO Actes (CodeSecu, Validé) VALUES ('HN', 0)");
    ASSERT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);

    std::vector<backup::BackupInfo> sets = backup::BackupSet::list(root);
    ASSERT_EQ(sets.size(), kSymbolicLinks ? 31u : 30u); // 30 kept, the linked one
    for (std::size_t i : {0u, 1u}) {
        EXPECT_EQ(sets[i].command(), "ValideHN");
        EXPECT_EQ(sets[i].number, static_cast<long long>(2 - i));
        ASSERT_EQ(sets[i].files.size(), 1u);
        EXPECT_TRUE(fs::is_regular_file(sets[i].folder / "Actes.mdb"));
    }
    // The 28 furthest ahead by their marker, then the linked one, never removed.
    for (std::size_t i = 2; i < 30; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2099-01-%02d_10-00-00_ValideHN", int(32 - i));
        EXPECT_EQ(sets[i].name, name);
    }
    for (const char *gone : {"2099-01-01_10-00-00_ValideHN", "2099-01-02_10-00-00_ValideHN",
             "2098-01-01_10-00-00_ValideHN"})
        EXPECT_FALSE(fs::exists(root / gone)) << gone;
    EXPECT_FALSE(fs::exists(odd / backup::BackupSet::kMarker));
    if (kSymbolicLinks) {
        EXPECT_TRUE(sets[30].linked);
        EXPECT_TRUE(fs::exists(outside / "Actes.mdb"));
        EXPECT_TRUE(fs::exists(outside / backup::BackupSet::kMarker));
        EXPECT_TRUE(fs::exists(practice.root() / "victime.mdb"));
    }
    EXPECT_TRUE(fs::exists(odd / "Dossier" / "Actes.mdb"));
    EXPECT_EQ(practice.query(catalogue::kActes, "SELECT count(*) FROM Actes WHERE Validé = -1"),
        (std::vector<Row> {{3}}));
}

// With 30 sets made while the clock was a year ahead, a run with the right time once pruned
// the set the run before had just made; with sets made while it was ten years behind, a recent
// set was pruned and an old one kept. Each set takes a number above every set
// present, and sets go by it: whatever the clock said, the 30 kept are the 30 made last, and
// their list is in the order they were made (sets made within one second too).
TEST(Backup, SetsGoByTheOrderTheyWereMadeWhateverTheClock)
{
    Practice practice;
    fs::path root = backupsOf(practice);
    actsToValidate(practice);
    engine::Database &actes = practice.engine.openDatabase("C:\\Base\\Fichiers\\Actes.mdb");
    const auto now = std::chrono::system_clock::now();
    const auto year = std::chrono::hours(24 * 365);
    std::vector<std::string> made;
    auto make = [&](std::chrono::system_clock::time_point when, int count) {
        for (int i = 0; i < count; ++i) {
            backup::BackupSet set(when, i % 2 ? "cmdPurgeval" : "ValideHN", practice.prefix());
            set.add(actes);
            made.insert(made.begin(), set.name());
        }
    };
    make(now + year, 30);
    make(now, 2);
    make(now - 10 * year, 4);
    make(now, 1);
    practice.engine.endCommand();

    std::vector<backup::BackupInfo> sets = backup::BackupSet::list(root);
    std::vector<std::string> listed;
    for (const backup::BackupInfo &set : sets)
        listed.push_back(set.name);
    made.resize(backup::BackupSet::kKept);
    EXPECT_EQ(listed, made);
    EXPECT_EQ(sets.front().number, 37);
    // The time is the clock's, shown as it was.
    backup::BackupInfo behind = sets.at(1);
    EXPECT_EQ(behind.when().substr(6, 4),
        std::to_string(
            workstation::regional::localTime(std::chrono::system_clock::to_time_t(now - 10 * year))
                .tm_year
            + 1900));
}

// A set's folder is named by making it: a name already taken, by a folder or by anything else
// (another program's set made at the same moment, a file), gives the next name.
TEST(Backup, ANameTakenGivesTheNextOne)
{
    Practice practice;
    fs::path root = backupsOf(practice);
    actsToValidate(practice);
    engine::Database &actes = practice.engine.openDatabase("C:\\Base\\Fichiers\\Actes.mdb");
    const auto when = std::chrono::system_clock::now();
    std::vector<std::string> names;
    auto make = [&] {
        backup::BackupSet set(when, "ValideHN", practice.prefix());
        set.add(actes);
        names.push_back(set.name());
    };
    make();
    std::ofstream(root / (names[0] + "-2")) << "un fichier";
    make();
    practice.engine.endCommand();
    EXPECT_EQ(names[1], names[0] + "-3");
    EXPECT_EQ(backup::BackupSet::list(root).size(), 2u);
}

// A run killed during its first copy leaves a set whose marker names only the copy in progress;
// it was once listed, and restoring it said it held no file. Such a set, and a restore's
// set of the state before whose copies were never all made, are not offered; the next run that
// writes removes them.
TEST(Backup, ASetWithNoWholeCopyIsNotOfferedAndTheNextRunRemovesIt)
{
    Practice practice;
    fs::path root = backupsOf(practice);
    fs::path cut = root / "2026-01-01_10-00-00_cmdPurgeval";
    leaveSet(cut, 1,
        {std::string(backup::BackupSet::kInProgress)
            + "\tActes.mdb\tC:\\Base\\Fichiers\\Actes.mdb"},
        {"Actes.mdb"});
    std::ofstream(cut / "Purgeval-Sauvegarde.txt.tmp") << backup::BackupSet::kMarkerTitle << "\n";
    fs::path unfinished = root / "2026-01-02_10-00-00_Restauration";
    leaveSet(unfinished, 2,
        {"Inachevée\tcopies d'avant une restauration", "Actes.mdb\tC:\\Base\\Fichiers\\Actes.mdb"},
        {"Actes.mdb"});
    actsToValidate(practice);

    EXPECT_TRUE(backup::BackupSet::list(root).empty());
    EXPECT_EQ(batch(practice, {"--list-backups"}).out, "");
    for (const char *name :
        {"2026-01-01_10-00-00_cmdPurgeval", "2026-01-02_10-00-00_Restauration"}) {
        BatchRun restore = batch(practice, {"--restore", name});
        EXPECT_EQ(restore.status, job::kExitRefused);
        EXPECT_TRUE(restore.err.starts_with("purgeval-batch : sauvegarde introuvable"))
            << restore.err;
    }

    ASSERT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);
    EXPECT_FALSE(fs::exists(cut));
    EXPECT_FALSE(fs::exists(unfinished));
    EXPECT_EQ(backup::BackupSet::list(root).size(), 1u);
}

// A 300 MB marker line once took 7 s and 528 MB to list. A marker larger than any Purgeval
// writes is not Purgeval's: not listed, refused by a restore, never read whole.
TEST(Backup, AMarkerLargerThanAnyPurgevalWritesIsNotRead)
{
    Practice practice;
    actsToValidate(practice);
    ASSERT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);
    backup::BackupInfo set = backup::BackupSet::list(backupsOf(practice)).at(0);
    // One line that never ends (the file's end left sparse where the system can).
    fs::path marker = set.folder / backup::BackupSet::kMarker;
    std::ofstream(marker, std::ios::app) << "Actes.mdb\tC:\\Base\\Fichiers\\";
    fs::resize_file(marker, 300u << 20);

    EXPECT_TRUE(backup::BackupSet::list(backupsOf(practice)).empty());
    try {
        restore(practice, set);
        ADD_FAILURE() << "restored";
    } catch (const workstation::Refusal &refusal) {
        EXPECT_EQ(std::string(refusal.what()),
            "Sauvegarde " + set.name
                + " refusée, rien n'a été restauré : son fichier Purgeval-Sauvegarde.txt est plus "
                  "grand que tous ceux que Purgeval écrit.");
    }
    // A run that writes passes it over too, and leaves it.
    practice.exec(catalogue::kActes, "INSERT INTO Actes (CodeSecu, Validé) VALUES ('HN', 0)");
    ASSERT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);
    EXPECT_EQ(fs::file_size(marker), 300u << 20);
}

// The fault: a run killed during a copy left an unmarked folder with a partial copy, never
// listed nor removed. Now the marker names the copy in progress before it is made, and the next
// run removes what killed runs left, and only that.
TEST(Backup, ARunRemovesTheCopiesKilledRunsLeftAndOnlyThose)
{
    Practice practice;
    fs::path root = backupsOf(practice);
    auto inProgress = [](const char *file) {
        return std::string(backup::BackupSet::kInProgress) + "\t" + file + "\tC:\\Base\\Fichiers\\"
            + file;
    };
    fs::path cut = root / "2026-01-01_10-00-00_cmdPurgeval";
    leaveSet(cut, 1, {inProgress("Actes.mdb")}, {"Actes.mdb"});
    fs::path halfDone = root / "2026-01-02_10-00-00_cmdPurgeval";
    leaveSet(halfDone, 2,
        {"Patient.mdb\tC:\\Base\\Fichiers\\Patient.mdb", inProgress("Recette.mdb")},
        {"Patient.mdb", "Recette.mdb"});
    fs::path unmarked = root / "2026-01-03_10-00-00_ValideHN";
    fs::create_directories(unmarked);
    fs::path markedHalfWay = root / "2026-01-04_10-00-00_ValideHN";
    fs::create_directories(markedHalfWay);
    std::ofstream(markedHalfWay / "Purgeval-Sauvegarde.txt.tmp") << backup::BackupSet::kMarkerTitle;
    // Not Purgeval's: an unmarked folder with a file, an undated empty one.
    fs::path foreign = root / "2026-01-05_10-00-00_Mes copies";
    fs::create_directories(foreign);
    std::ofstream(foreign / "Actes.mdb") << "à garder";
    fs::create_directories(root / "Vide");
    // A copy in progress right now: its file's write lock is held (by another program here).
    fs::path live = root / "2026-01-06_10-00-00_ValideHN";
    leaveSet(live, 6, {inProgress("Param.mdb")}, {"Param.mdb"});
    practice.createFile(catalogue::kParam);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(
                  workstation::utf8FromPath(practice.dataFolder() / "Param.mdb").c_str(), &other),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    actsToValidate(practice);
    ASSERT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);

    EXPECT_FALSE(fs::exists(cut));
    EXPECT_FALSE(fs::exists(halfDone / "Recette.mdb"));
    EXPECT_TRUE(fs::exists(halfDone / "Patient.mdb"));
    std::ifstream marker(halfDone / backup::BackupSet::kMarker);
    std::string text((std::istreambuf_iterator<char>(marker)), {});
    EXPECT_EQ(text,
        std::string(backup::BackupSet::kMarkerTitle)
            + "\nHorodatage\t2\nPatient.mdb\tC:\\Base\\Fichiers\\Patient.mdb\n");
    EXPECT_FALSE(fs::exists(unmarked));
    EXPECT_FALSE(fs::exists(markedHalfWay));
    EXPECT_TRUE(fs::exists(foreign / "Actes.mdb"));
    EXPECT_TRUE(fs::exists(root / "Vide"));
    EXPECT_TRUE(fs::exists(live / "Param.mdb"));

    // Once no one holds the file, the next run removes that one too.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    practice.exec(catalogue::kActes, "INSERT INTO Actes (CodeSecu, Validé) VALUES ('HN', 0)");
    ASSERT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);
    EXPECT_FALSE(fs::exists(live));
    EXPECT_EQ(backup::BackupSet::list(root).size(), 3u); // the half-done one and the two runs'
}

// The fault: a base folder that does not resolve (a character Windows refuses in a name)
// aborted the batch runner's backup options (an uncaught error, exit 134). Every option reports
// it as a command's error.
TEST(Backup, ABadDataFolderIsAnErrorOfEveryOption)
{
    Practice practice;
    actsToValidate(practice);
    Practice::execAt(
        practice.hostPath("C:\\CheminOrvane.mdb"), "UPDATE Chemin SET CheminBase = 'C:\\Ba|se'");
    for (std::vector<std::string> args :
        {std::vector<std::string> {"--list-backups"}, {"--restore", "2026-01-01_10-00-00_ValideHN"},
            {"ValideHN"}, {"--dry-run", "ValideHN"}}) {
        SCOPED_TRACE(args.front());
        BatchRun run = batch(practice, args);
        EXPECT_EQ(run.status, job::kExitError);
        bool command = args.back() == "ValideHN";
        EXPECT_EQ(run.err,
            "Nom de chemin non valide - fichier C:\\Ba|se\\Fichiers"
                + std::string(command ? "\\Actes.mdb\nLa commande n'avait encore rien écrit : "
                                        "aucun fichier n'a changé."
                                      : "")
                + "\n");
    }
}

TEST(Backup, NameTellsWhenAndWhichCommand)
{
    struct Case
    {
        const char *name, *when, *command;
    };
    const Case cases[] = {
        {"2026-12-16_14-03-22_cmdPurgeval", "16/12/2026 14:03:22", "cmdPurgeval"},
        {"2026-12-16_14-03-22_ValideHN-2", "16/12/2026 14:03:22", "ValideHN"},
        {"2026-12-16_14-03-22_cmd_RécupKelvo", "16/12/2026 14:03:22", "cmd_RécupKelvo"},
        {"Mes copies", "", "Mes copies"},
        {"2026-12-16_14-03-22_", "", "2026-12-16_14-03-22_"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backup::BackupInfo info;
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
    ASSERT_EQ(batch(practice, {"ValideHN"}).status, job::kExitOk);
    std::string name = backup::BackupSet::list(backupsOf(practice)).at(0).name;

    BatchRun list = batch(practice, {"--list-backups"});
    EXPECT_EQ(list.status, job::kExitOk);
    EXPECT_EQ(list.out, name + "\tC:\\Base\\Fichiers\\Actes.mdb\n");

    BatchRun restore = batch(practice, {"--restore", name});
    EXPECT_EQ(restore.status, job::kExitOk) << restore.err;
    EXPECT_TRUE(restore.out.starts_with("Sauvegarde " + name + " restaurée."));
    EXPECT_EQ(contentOf(actes), before);

    BatchRun unknown = batch(practice, {"--restore", "2000-01-01_00-00-00_Rien"});
    EXPECT_EQ(unknown.status, job::kExitRefused);
    EXPECT_TRUE(unknown.err.starts_with(
        "purgeval-batch : sauvegarde introuvable 2000-01-01_00-00-00_Rien"));

    for (std::vector<std::string> args : {std::vector<std::string> {"--restore"},
             {"--list-backups", "ValideHN"}, {"--restore", name, "--dry-run"}}) {
        BatchRun usage = batch(practice, args);
        EXPECT_EQ(usage.status, app::kExitUsage);
        EXPECT_NE(usage.err.find("Usage"), std::string::npos);
    }
    EXPECT_EQ(contentOf(actes), before);
}

} // namespace
} // namespace purgeval::test
