// The restore of a backup set: it writes only the practice files of the set's own data folder,
// checks the set whole before writing, and puts back every file or none.

#include "app/BatchRunner.h"
#include "backup/BackupSet.h"
#include "catalogue/Catalogue.h"
#include "engine/DatabaseCopy.h"
#include "support/BatchRun.h"
#include "support/Contents.h"
#include "support/Practice.h"
#include "workstation/Error.h"
#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;
using backup::BackupSet;

// A VFS over the system's whose one armed fault fails a write to the main database file of
// that name opened after it is armed (the first, or the one after g_skip): a disk error in the
// middle of putting a file back.
namespace faulty {

sqlite3_vfs *g_system = nullptr;
std::string g_armed; // a file name; cleared when the fault fires
int g_skip = 0;
int g_fired = 0;

struct File
{
    sqlite3_file base;
    sqlite3_file *real;
    bool watched;
};

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file)->real;
}

int close(sqlite3_file *f)
{
    return real(f)->pMethods->xClose(real(f));
}
int read(sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int write(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    if (reinterpret_cast<File *>(f)->watched && !g_armed.empty() && g_skip-- == 0) {
        g_armed.clear();
        ++g_fired;
        return SQLITE_IOERR_WRITE;
    }
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int truncate(sqlite3_file *f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int sync(sqlite3_file *f, int flags)
{
    return real(f)->pMethods->xSync(real(f), flags);
}
int fileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int lock(sqlite3_file *f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}
int unlock(sqlite3_file *f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}
int checkReservedLock(sqlite3_file *f, int *out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int fileControl(sqlite3_file *f, int op, void *arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int sectorSize(sqlite3_file *f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int deviceCharacteristics(sqlite3_file *f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

const sqlite3_io_methods kMethods = {1, close, read, write, truncate, sync, fileSize, lock, unlock,
    checkReservedLock, fileControl, sectorSize, deviceCharacteristics, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr};

int open(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = reinterpret_cast<File *>(f);
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    file->watched = name && (flags & SQLITE_OPEN_MAIN_DB) && !g_armed.empty()
        && fs::path(name).filename() == g_armed;
    int rc = g_system->xOpen(g_system, name, file->real, flags, outFlags);
    f->pMethods = file->real->pMethods ? &kMethods : nullptr;
    return rc;
}

const char *name()
{
    static sqlite3_vfs vfs = [] {
        g_system = sqlite3_vfs_find(nullptr);
        sqlite3_vfs v = *g_system;
        v.zName = "purgeval-test-faulty";
        v.szOsFile = int(sizeof(File)) + g_system->szOsFile;
        v.xOpen = open;
        v.pNext = nullptr;
        return v;
    }();
    static const int registered = sqlite3_vfs_register(&vfs, 0);
    (void)registered;
    return vfs.zName;
}

} // namespace faulty

fs::path backupsOf(const Practice &practice, const char *base = "Base")
{
    return workstation::mapWindowsPath("C:\\" + std::string(base), practice.prefix())
        / backup::BackupSet::kFolder;
}

std::string restore(Practice &practice, const backup::BackupInfo &set)
{
    return backup::BackupSet::restore(practice.engine, set, practice.job.folders().cheminFichiers);
}

// A set made the way a run makes one: a copy of each file and a marker listing it.
backup::BackupInfo makeSet(const fs::path &root, const std::string &name,
    const std::vector<std::pair<fs::path, std::string>> &files)
{
    fs::path folder = root / name;
    fs::create_directories(folder);
    std::ofstream marker(folder / backup::BackupSet::kMarker);
    marker << backup::BackupSet::kMarkerTitle << "\nHorodatage\t1000\n";
    for (const auto &[file, windowsPath] : files) {
        fs::copy_file(file, folder / file.filename());
        marker << file.filename().string() << '\t' << windowsPath << '\n';
    }
    marker.close();
    for (const backup::BackupInfo &set : backup::BackupSet::list(root))
        if (set.name == name)
            return set;
    ADD_FAILURE() << "set " << name << " not listed";
    return {};
}

fs::path actsToValidate(Practice &practice)
{
    fs::path actes = practice.createFile(catalogue::kActes);
    practice.exec(catalogue::kActes,
        "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Détartrage'), "
        "('AMO', 0, 'Couronne')");
    return actes;
}

// The fault: a line added to a set's marker made the restore overwrite any SQLite file (the
// path database, a file of another program), create files where the line said, and put the
// undo copies in folders never listed. Now the set is checked whole, and anything but the
// practice files of its data folder refuses it before anything is written.
TEST(Restore, WritesOnlyThePracticeFilesOfTheSetsDataFolder)
{
    struct Case
    {
        const char *name;
        std::string line; // added to the marker; empty for a damage of the set itself
        std::string why; // in the refusal
        std::function<void(Practice &, const backup::BackupInfo &)> damage;
        bool link = false; // the damage makes a symbolic link
    };
    const std::string actesLine = "Actes.mdb\tC:\\Base\\Fichiers\\Actes.mdb";
    const Case cases[] = {
        {"AnotherProgramsFile", "Param.mdb\tC:\\victim.db", "ligne 5 ", {}},
        {"ThePathDatabase", "CheminOrvane.mdb\tC:\\CheminOrvane.mdb", "ligne 5 ", {}},
        {"AFolderThatDoesNotExist", "Param.mdb\tC:\\Ailleurs\\Param.mdb", "ligne 5 ", {}},
        {"AnotherDataFolder", "Param.mdb\tC:\\Autre\\Fichiers\\Param.mdb", "ligne 5 ", {}},
        {"TheDosFileFromTheDataFoldersSet", "Fisoin.mdb\tC:\\OrvaneMERLO\\Fichiers\\Fisoin.mdb",
            "ligne 5 ", {}},
        {"AFileNamedTwice", actesLine, "ligne 5 ", {}},
        {"ACopyNamedAfterAnotherFile", "Actes.mdb\tC:\\Base\\Fichiers\\Param.mdb", "ligne 5 ", {}},
        {"ASeparatorInTheCopysName", "..\\Param.mdb\tC:\\Base\\Fichiers\\Param.mdb", "ligne 5 ",
            {}},
        {"ASlashInThePath", "Param.mdb\tC:\\Base/..\\Fichiers\\Param.mdb", "ligne 5 ", {}},
        {"ALineOfSomeoneElse", "Remarque : copie du lundi", "ligne 5 ", {}},
        {"ALinkedSetFolder", "", "lien symbolique",
            [](Practice &practice, const backup::BackupInfo &set) {
                fs::path elsewhere = practice.root() / "ailleurs";
                fs::rename(set.folder, elsewhere);
                fs::create_directory_symlink(elsewhere, set.folder);
            },
            true},
        {"AMissingCopy", "", "la copie Actes.mdb manque",
            [](Practice &, const backup::BackupInfo &set) {
                fs::remove(set.folder / "Actes.mdb");
            }},
        {"ADamagedCopy", "", "la copie Actes.mdb est endommagée",
            [](Practice &, const backup::BackupInfo &set) {
                // Page 2 onwards overwritten: the header still reads as SQLite's.
                std::fstream copy(set.folder / "Actes.mdb", std::ios::in | std::ios::out);
                copy.seekp(4096);
                copy << std::string(4096, 'x');
            }},
        {"ACopyThatIsALink", "", "la copie Actes.mdb manque",
            [](Practice &practice, const backup::BackupInfo &set) {
                fs::path elsewhere = practice.root() / "Actes-ailleurs.mdb";
                fs::rename(set.folder / "Actes.mdb", elsewhere);
                fs::create_symlink(elsewhere, set.folder / "Actes.mdb");
            },
            true},
    };
    for (const Case &c : cases) {
        if (c.link && !kSymbolicLinks)
            continue;
        SCOPED_TRACE(c.name);
        Practice practice;
        fs::path actes = actsToValidate(practice);
        // Plenty of rows, so that the copy has more than one page to damage.
        practice.exec(catalogue::kActes,
            "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 300) "
            "INSERT INTO Actes (CodeSecu, Libellé) SELECT 'AMO', printf('%080d', k) FROM n");
        fs::path param = practice.createFile(catalogue::kParam);
        fs::path victim = practice.hostPath("C:\\victim.db");
        Practice::createDatabase(victim, "CREATE TABLE t (x); INSERT INTO t VALUES ('intact')");
        ASSERT_EQ(batch(practice, {"ValideHN"}).status, job::kExitOk);
        backup::BackupInfo set = backup::BackupSet::list(backupsOf(practice)).at(0);
        if (!c.line.empty())
            std::ofstream(set.folder / backup::BackupSet::kMarker, std::ios::app) << c.line << '\n';
        else
            c.damage(practice, set);
        auto validated = contentOf(actes);
        auto files = [&] {
            return std::vector {contentOf(actes), contentOf(param), contentOf(victim),
                contentOf(practice.hostPath("C:\\CheminOrvane.mdb"))};
        };
        auto before = files();

        BatchRun run = batch(practice, {"--restore", set.name});

        EXPECT_EQ(run.status, job::kExitRefused) << run.err;
        EXPECT_TRUE(run.out.starts_with("Sauvegarde " + set.name + " refusée")) << run.out;
        EXPECT_NE(run.out.find(c.why), std::string::npos) << run.out;
        EXPECT_EQ(files(), before);
        EXPECT_FALSE(fs::exists(practice.driveC() / "Ailleurs"));
        // No undo set either, beside the data folder or anywhere else.
        EXPECT_EQ(backup::BackupSet::list(backupsOf(practice)).size(), 1u);
        for (const char *elsewhere : {"", "Autre", "OrvaneMERLO", "Ailleurs"})
            EXPECT_FALSE(fs::exists(practice.driveC() / elsewhere / backup::BackupSet::kFolder))
                << elsewhere;
        // The untouched set still restores.
        if (c.line == actesLine || c.line.empty())
            continue;
        std::ofstream(set.folder / backup::BackupSet::kMarker)
            << backup::BackupSet::kMarkerTitle << "\nHorodatage\t1\n"
            << actesLine << '\n';
        EXPECT_EQ(batch(practice, {"--restore", set.name}).status, job::kExitOk);
        EXPECT_NE(contentOf(actes), validated);
    }
}

TEST(Restore, TheDosImportsFileGoesBackFromTheSetBesideIt)
{
    Practice practice;
    fs::path fisoin = practice.hostPath(std::string(catalogue::kDosFisoinDatabase));
    Practice::createDatabase(fisoin,
        "CREATE TABLE Fisoin (Code TEXT); INSERT INTO Fisoin "
        "VALUES ('avant')");
    auto before = contentOf(fisoin);
    backup::BackupInfo set = makeSet(backupsOf(practice, "OrvaneMERLO"), "2026-01-01_10-00-00_x",
        {{fisoin, std::string(catalogue::kDosFisoinDatabase)}});
    Practice::execAt(fisoin, "UPDATE Fisoin SET Code = 'après'");

    restore(practice, set);

    EXPECT_EQ(contentOf(fisoin), before);
}

// The fault: with another program reading one file, or a copy failing, the restore had already
// put back the files before it. Now every file is locked first, readers kept out, the current
// state saved, and a failure puts back what was already replaced: every file, or none.
TEST(Restore, PutsBackEveryFileOrNone)
{
    Practice practice;
    const std::vector<std::string_view> names = {
        catalogue::kActes, catalogue::kPatient, catalogue::kParam, catalogue::kRecette};
    std::vector<fs::path> files;
    std::vector<std::pair<fs::path, std::string>> listed;
    for (std::string_view name : names) {
        files.push_back(practice.createFile(name));
        listed.push_back({files.back(), "C:\\Base\\Fichiers\\" + std::string(name)});
    }
    practice.exec(catalogue::kActes, "INSERT INTO Actes (Libellé) VALUES ('dans la sauvegarde')");
    practice.exec(catalogue::kParam, "INSERT INTO Cabinet (raisonsociale) VALUES ('Cabinet A')");
    backup::BackupInfo set =
        makeSet(backupsOf(practice), "2026-01-01_10-00-00_cmdPurgeval", listed);
    auto contents = [&] {
        std::vector<std::map<std::string, std::vector<Row>>> all;
        for (const fs::path &file : files)
            all.push_back(
                fs::exists(file) ? contentOf(file) : decltype(contentOf(file)) {{"(absent)", {}}});
        return all;
    };
    auto saved = contents();
    // Since then: acts added, the settings changed, the patients' file lost.
    practice.exec(catalogue::kActes, "INSERT INTO Actes (Libellé) VALUES ('depuis')");
    practice.exec(catalogue::kParam, "UPDATE Cabinet SET raisonsociale = 'Cabinet B'");
    fs::remove(files[1]);
    auto current = contents();
    ASSERT_NE(current, saved);

    // Another program reading the last file: nothing is written, nothing saved.
    {
        sqlite3 *reader = nullptr;
        ASSERT_EQ(
            sqlite3_open(workstation::utf8FromPath(files.back()).c_str(), &reader), SQLITE_OK);
        sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM TabRecet", nullptr, nullptr, nullptr);
        try {
            restore(practice, set);
            ADD_FAILURE() << "restored under a reader";
        } catch (const workstation::Error &error) {
            EXPECT_EQ(std::string(error.what()),
                "Base de données verrouillée par un autre programme - fichier "
                "C:\\Base\\Fichiers\\Recette.mdb. Aucun fichier n'a été restauré.");
        }
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        EXPECT_EQ(contents(), current);
        EXPECT_EQ(backup::BackupSet::list(backupsOf(practice)).size(), 1u);
    }

    // A write failing in the middle of each file in turn: the files before it get their state
    // back, and the message names the set that holds it.
    engine::HeldDatabase::setVfs(faulty::name());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(std::string(names[i]));
        faulty::g_armed = std::string(names[i]);
        // A file created afresh has its first page written as its lock is taken.
        faulty::g_skip = fs::exists(files[i]) ? 0 : 1;
        faulty::g_fired = 0;
        try {
            restore(practice, set);
            ADD_FAILURE() << "no failure";
        } catch (const workstation::Error &error) {
            std::string undo = backup::BackupSet::list(backupsOf(practice)).at(0).name;
            EXPECT_NE(undo.find("_Restauration"), std::string::npos) << undo;
            EXPECT_NE(
                std::string(error.what()).find("C:\\Base\\Fichiers\\" + std::string(names[i])),
                std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what())
                          .find("Aucun fichier n'a été restauré ; leur état d'avant est gardé dans "
                                "la sauvegarde "
                              + undo + "."),
                std::string::npos)
                << error.what();
        }
        EXPECT_EQ(faulty::g_fired, 1);
        EXPECT_EQ(contents(), current);
    }
    faulty::g_armed.clear();
    engine::HeldDatabase::setVfs(nullptr);

    std::string undo = restore(practice, set);
    EXPECT_EQ(contents(), saved);
    // The set of the state before holds the files that existed, and brings them back.
    backup::BackupInfo before = backup::BackupSet::list(backupsOf(practice)).at(0);
    ASSERT_EQ(before.name, undo);
    EXPECT_EQ(before.files.size(), names.size() - 1);
    restore(practice, before);
    auto back = contents();
    back[1] = current[1]; // the file absent before stays as the first restore left it
    EXPECT_EQ(back, current);
}

using Contents = std::vector<std::map<std::string, std::vector<Row>>>;

// Four practice files saved in a set, then changed since: acts added, the settings changed, the
// patients' file lost, the receipts as they were. Restoring the set replaces three files and
// creates one.
struct ChangedPractice
{
    Practice practice;
    std::vector<std::string_view> names = {
        catalogue::kActes, catalogue::kPatient, catalogue::kParam, catalogue::kRecette};
    std::vector<fs::path> files;
    backup::BackupInfo set;
    Contents saved, current;

    ChangedPractice()
    {
        std::vector<std::pair<fs::path, std::string>> listed;
        for (std::string_view name : names) {
            files.push_back(practice.createFile(name));
            listed.push_back({files.back(), "C:\\Base\\Fichiers\\" + std::string(name)});
        }
        practice.exec(
            catalogue::kActes, "INSERT INTO Actes (Libellé) VALUES ('dans la sauvegarde')");
        practice.exec(
            catalogue::kParam, "INSERT INTO Cabinet (raisonsociale) VALUES ('Cabinet A')");
        set = makeSet(backupsOf(practice), "2026-01-01_10-00-00_cmdPurgeval", listed);
        saved = contents();
        practice.exec(catalogue::kActes, "INSERT INTO Actes (Libellé) VALUES ('depuis')");
        practice.exec(catalogue::kParam, "UPDATE Cabinet SET raisonsociale = 'Cabinet B'");
        fs::remove(files[1]);
        current = contents();
    }
    Contents contents() const
    {
        Contents all;
        for (const fs::path &file : files)
            all.push_back(
                fs::exists(file) ? contentOf(file) : decltype(contentOf(file)) {{"(absent)", {}}});
        return all;
    }
    fs::path journal() const { return backupsOf(practice) / backup::BackupSet::kJournal; }
    std::string recover()
    {
        return backup::BackupSet::recover(
            practice.engine, backupsOf(practice), practice.job.folders().cheminFichiers);
    }
};

// Drive C of a practice as it stands, put back by restore(): the state before a restore tried
// again and again.
class DriveCopy
{
public:
    explicit DriveCopy(const Practice &practice) : m_drive(practice.driveC())
    {
        copyTree(m_drive, m_copy.path());
    }
    void restore() const
    {
        fs::remove_all(m_drive);
        copyTree(m_copy.path(), m_drive);
    }

private:
    // Entry by entry: mingw's std::filesystem refuses to copy a folder onto one that exists.
    static void copyTree(const fs::path &from, const fs::path &to)
    {
        fs::create_directories(to);
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(from)) {
            fs::path target = to / fs::relative(entry.path(), from);
            if (entry.is_directory())
                fs::create_directories(target);
            else
                fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }
    fs::path m_drive;
    TemporaryFolder m_copy;
};

// Ends the restore at the step the test chose, as a kill would end it but portably: nothing of
// the restore runs after it but destructors (the locks let go).
struct Stopped
{
};

std::string restoreStoppedAt(ChangedPractice &changed, std::string_view stopAt, int nth = 1)
{
    int seen = 0;
    backup::BackupSet::setStepHook([&](std::string_view step) {
        if (step == stopAt && ++seen == nth)
            throw Stopped {};
    });
    try {
        restore(changed.practice, changed.set);
        ADD_FAILURE() << "not stopped at " << stopAt;
    } catch (const Stopped &) {
    }
    backup::BackupSet::setStepHook({});
    return backup::BackupSet::list(backupsOf(changed.practice)).at(0).name;
}

#ifndef _WIN32
// A restore killed half-way once left some files restored and the others not, and the next
// start said nothing. The restore's journal, durable before the first file changes,
// makes the next start of the batch runner finish it (every file was already put back) or undo
// it, and say which in one sentence. Killed before each of its steps in turn (SIGKILL, in a
// process of its own).
TEST(Restore, ARestoreKilledAtAnyStepIsFinishedOrUndoneAtTheNextStart)
{
    ChangedPractice changed;
    Practice &practice = changed.practice;
    DriveCopy before(practice);
    std::vector<std::string> steps;
    backup::BackupSet::setStepHook([&](std::string_view step) { steps.emplace_back(step); });
    restore(practice, changed.set);
    backup::BackupSet::setStepHook({});
    ASSERT_EQ(changed.contents(), changed.saved);
    ASSERT_GE(steps.size(), 10u);

    int finished = 0, undone = 0;
    for (std::size_t k = 0; k <= steps.size(); ++k) {
        SCOPED_TRACE("killed before step " + std::to_string(k + 1) + " ("
            + (k < steps.size() ? steps[k] : "after the last") + ")");
        before.restore();
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::size_t seen = 0;
            backup::BackupSet::setStepHook([&](std::string_view) {
                if (seen++ == k)
                    ::kill(::getpid(), SIGKILL);
            });
            try {
                restore(practice, changed.set);
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(WIFSIGNALED(status), k < steps.size());
        bool journal = fs::exists(changed.journal());

        BatchRun start = batch(practice, {"--list-backups"});

        EXPECT_EQ(start.status, job::kExitOk) << start.err;
        EXPECT_FALSE(fs::exists(changed.journal()));
        Contents now = changed.contents();
        if (now == changed.saved) {
            ++finished;
            if (journal) {
                EXPECT_EQ(start.err,
                    "La restauration de la sauvegarde 2026-01-01_10-00-00_cmdPurgeval, "
                    "interrompue après avoir remis tous ses fichiers, est terminée ; leur état "
                    "d'avant est gardé dans la sauvegarde "
                        + backup::BackupSet::list(backupsOf(practice)).at(0).name + ".\n");
            }
        } else {
            ++undone;
            EXPECT_EQ(now, changed.current);
            if (journal) {
                EXPECT_TRUE(start.err.starts_with(
                    "La restauration de la sauvegarde 2026-01-01_10-00-00_cmdPurgeval, "
                    "interrompue avant d'avoir remis tous ses fichiers, a été annulée : chaque "
                    "fichier a repris son état d'avant (gardé dans la sauvegarde "))
                    << start.err;
            }
        }
        if (!journal) {
            EXPECT_EQ(start.err, "");
        }
        for (const fs::path &file : changed.files) {
            if (fs::exists(file)) {
                EXPECT_TRUE(engine::passesQuickCheck(file)) << file;
            }
        }
        // A set of the state before that is listed holds each file that existed, whole.
        for (const backup::BackupInfo &set : backup::BackupSet::list(backupsOf(practice))) {
            if (set.command() != "Restauration")
                continue;
            EXPECT_EQ(set.files.size(), 3u) << set.name;
            Contents state = changed.contents();
            restore(practice, set);
            Contents expected = changed.current;
            expected[1] = state[1]; // the file absent before stays as it was
            EXPECT_EQ(changed.contents(), expected);
        }
    }
    backup::BackupSet::setStepHook({});
    std::cout << "[kills] restore: " << steps.size() + 1 << " kills, " << finished << " finished, "
              << undone << " undone" << std::endl;
    EXPECT_GT(finished, 0);
    EXPECT_GT(undone, 0);

    // Undoing a restore cut after its second file is killed in turn before each of its own
    // steps: the start after it ends the work.
    before.restore();
    restoreStoppedAt(changed, "remettre un fichier", 3);
    ASSERT_NE(changed.contents(), changed.current);
    DriveCopy cut(practice);
    std::size_t recoverySteps = 0;
    backup::BackupSet::setStepHook([&](std::string_view) { ++recoverySteps; });
    ASSERT_NE(changed.recover().find("a été annulée"), std::string::npos);
    backup::BackupSet::setStepHook({});
    for (std::size_t k = 0; k < recoverySteps; ++k) {
        SCOPED_TRACE("recovery killed before step " + std::to_string(k + 1));
        cut.restore();
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::size_t seen = 0;
            backup::BackupSet::setStepHook([&](std::string_view) {
                if (seen++ == k)
                    ::kill(::getpid(), SIGKILL);
            });
            changed.recover();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        BatchRun start = batch(practice, {"--list-backups"});
        EXPECT_EQ(start.status, job::kExitOk) << start.err;
        EXPECT_EQ(changed.contents(), changed.current);
        EXPECT_FALSE(fs::exists(changed.journal()));
    }
    std::cout << "[kills] recovery of a restore cut short: " << recoverySteps << " kills"
              << std::endl;
}
#endif

// The journal is checked as a marker is: one that names anything but the files of the set and
// of the set of the state before, inside the data folder, is refused and nothing is changed.
TEST(Restore, ATamperedJournalIsRefusedAndNothingChanges)
{
    struct Case
    {
        const char *name;
        std::function<std::string(std::string, const std::string &)> edit; // text, undo set
        const char *why;
    };
    const Case cases[] = {
        {"AnotherProgramsFile",
            [](std::string text, const std::string &) {
                std::size_t at = text.find("C:\\Base\\Fichiers\\Actes.mdb");
                return text.replace(at, 26, "C:\\CheminOrvane.mdb");
            },
            "ne contient pas, ou deux fois : C:\\CheminOrvane.mdb"},
        {"AFileOfTheSetNamedAfterAnotherCopy",
            [](std::string text, const std::string &) {
                std::size_t at = text.find("Fichier\tActes.mdb\tActes.mdb");
                return text.replace(at, 27, "Fichier\tActes.mdb\tParam.mdb");
            },
            "ne garde pas l'état d'avant de C:\\Base\\Fichiers\\Actes.mdb"},
        {"ALineOfSomeoneElse",
            [](std::string text, const std::string &) { return text + "rm -rf /\n"; },
            "n'est pas une ligne d'un journal de Purgeval"},
        {"ASetThatIsNotThere",
            [](std::string text, const std::string &) {
                std::size_t at = text.find("2026-01-01_10-00-00_cmdPurgeval");
                return text.replace(at, 31, "2026-01-01_10-00-00_Ailleurs");
            },
            "n'est pas dans ce dossier"},
        {"ASetOutsideTheFolder",
            [](std::string text, const std::string &) {
                std::size_t at = text.find("2026-01-01_10-00-00_cmdPurgeval");
                return text.replace(at, 31, "../Fichiers");
            },
            "n'est pas une ligne d'un journal de Purgeval"},
        {"NoSetOfTheStateBefore",
            [](std::string text, const std::string &undo) {
                std::size_t at = text.find(undo);
                return text.erase(at, undo.size());
            },
            "ne nomme pas de sauvegarde de l'état d'avant"},
        {"LargerThanAnyPurgevalWrites",
            [](std::string text, const std::string &) {
                return text + std::string(backup::BackupSet::kTextLimit, '#');
            },
            "plus grand que tous ceux que Purgeval écrit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChangedPractice changed;
        std::string undo = restoreStoppedAt(changed, "remettre un fichier", 2);
        std::string text;
        {
            std::ifstream in(changed.journal(), std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        std::ofstream(changed.journal(), std::ios::binary | std::ios::trunc) << c.edit(text, undo);
        Contents mix = changed.contents();
        ASSERT_NE(mix, changed.saved);
        ASSERT_NE(mix, changed.current);

        std::string said = changed.recover();

        EXPECT_TRUE(said.starts_with("Le journal de restauration "
            + workstation::utf8FromPath(changed.journal()) + " est refusé, rien n'a été changé : "))
            << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_EQ(changed.contents(), mix);
        EXPECT_TRUE(fs::exists(changed.journal()));
        // Restoring a set by hand puts every file in its state, and the journal goes.
        restore(changed.practice, changed.set);
        EXPECT_EQ(changed.contents(), changed.saved);
        EXPECT_FALSE(fs::exists(changed.journal()));
    }
}

// A file that another program changed after the cut matches neither set: nothing is undone
// over it, and the sentence says what to restore.
TEST(Restore, ACutRestoreWhoseFileChangedSinceIsLeftAndSaid)
{
    ChangedPractice changed;
    std::string undo = restoreStoppedAt(changed, "remettre un fichier", 3);
    changed.practice.exec(catalogue::kActes, "INSERT INTO Actes (Libellé) VALUES ('après')");
    Contents mix = changed.contents();

    std::string said = changed.recover();

    EXPECT_EQ(said,
        "La restauration de la sauvegarde 2026-01-01_10-00-00_cmdPurgeval a été interrompue, et "
        "C:\\Base\\Fichiers\\Actes.mdb a changé depuis : rien n'a été fait ; pour remettre tous "
        "ses fichiers dans un même état, restaurez la sauvegarde "
        "2026-01-01_10-00-00_cmdPurgeval, ou la sauvegarde "
            + undo + " qui garde leur état d'avant.");
    EXPECT_EQ(changed.contents(), mix);
    EXPECT_TRUE(fs::exists(changed.journal()));
    // The set of the state before, restored, ends the journal with every file as before.
    backup::BackupInfo before = backup::BackupSet::list(backupsOf(changed.practice)).at(0);
    ASSERT_EQ(before.name, undo);
    restore(changed.practice, before);
    Contents now = changed.contents();
    now[1] = changed.current[1]; // created by the cut restore, and not in the set before
    EXPECT_EQ(now, changed.current);
    EXPECT_FALSE(fs::exists(changed.journal()));
}

// With one file that could not take its state back, the message once named the file that had
// failed to be replaced. It lists the files in each state, as the files show them, and
// the next start undoes the rest.
TEST(Restore, AFailedRestoreSaysWhichFilesAreInWhichState)
{
    ChangedPractice changed;
    // The third file fails as it is put back, then the first as it gets its state back.
    engine::HeldDatabase::setVfs(faulty::name());
    faulty::g_armed = std::string(changed.names[2]);
    faulty::g_skip = 0;
    backup::BackupSet::setStepHook([](std::string_view step) {
        if (step == "remettre l'état d'avant")
            throw workstation::Error("Disque plein");
    });
    std::string message;
    try {
        restore(changed.practice, changed.set);
    } catch (const workstation::Error &error) {
        message = error.what();
    }
    backup::BackupSet::setStepHook({});
    engine::HeldDatabase::setVfs(nullptr);
    faulty::g_armed.clear();
    std::string undo = backup::BackupSet::list(backupsOf(changed.practice)).at(0).name;

    EXPECT_TRUE(message.starts_with("La base de données n'a pas pu être copiée")) << message;
    EXPECT_NE(message.find(" - fichier C:\\Base\\Fichiers\\Param.mdb. Restauration interrompue, "
                           "remis comme dans la sauvegarde 2026-01-01_10-00-00_cmdPurgeval : "
                           "C:\\Base\\Fichiers\\Actes.mdb ; dans leur état d'avant : "
                           "C:\\Base\\Fichiers\\Patient.mdb, C:\\Base\\Fichiers\\Param.mdb et "
                           "C:\\Base\\Fichiers\\Recette.mdb. L'état d'avant de chaque fichier est "
                           "gardé dans la sauvegarde "
                  + undo + ". Au prochain démarrage"),
        std::string::npos)
        << message;
    Contents now = changed.contents();
    EXPECT_EQ(now[0], changed.saved[0]);
    EXPECT_EQ(now[1], changed.current[1]); // the file it had created went
    EXPECT_EQ(now[2], changed.current[2]);
    EXPECT_EQ(now[3], changed.current[3]);

    BatchRun start = batch(changed.practice, {"--list-backups"});
    EXPECT_EQ(start.status, job::kExitOk);
    EXPECT_NE(start.err.find("a été annulée"), std::string::npos) << start.err;
    EXPECT_EQ(changed.contents(), changed.current);
    EXPECT_FALSE(fs::exists(changed.journal()));
}

// The start of either program ends a restore cut short before anything else; one whose files
// another program holds stops the start-up (nothing runs on files in two states).
TEST(Restore, TheStartUpEndsACutRestoreBeforeAnyCommand)
{
    ChangedPractice changed;
    restoreStoppedAt(changed, "journal : supprimer");
    // Pruning leaves the two sets the journal names.
    backup::BackupSet::prune(backupsOf(changed.practice), 0);
    EXPECT_EQ(backup::BackupSet::list(backupsOf(changed.practice)).size(), 2u);
    {
        sqlite3 *other = nullptr;
        ASSERT_EQ(
            sqlite3_open(workstation::utf8FromPath(changed.files[0]).c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        BatchRun locked = batch(changed.practice, {"ValideHN"});
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(locked.status, app::kExitStartUpFailed);
        EXPECT_EQ(locked.err,
            "Base de données verrouillée par un autre programme - fichier "
            "C:\\Base\\Fichiers\\Actes.mdb. La restauration de la sauvegarde "
            "2026-01-01_10-00-00_cmdPurgeval, interrompue, n'a pu être ni terminée ni annulée ; "
            "Purgeval essaiera de nouveau à son prochain démarrage.\n");
        EXPECT_TRUE(fs::exists(changed.journal()));
    }
    // Every file was already back: the restore is finished.
    BatchRun start = batch(changed.practice, {"ValideHN"});
    EXPECT_EQ(start.status, job::kExitOk) << start.err;
    EXPECT_TRUE(start.err.starts_with("La restauration de la sauvegarde "
                                      "2026-01-01_10-00-00_cmdPurgeval, interrompue après avoir "
                                      "remis tous ses fichiers, est terminée"))
        << start.err;
    EXPECT_FALSE(fs::exists(changed.journal()));
    EXPECT_EQ(changed.contents()[2], changed.saved[2]);
}

} // namespace
} // namespace purgeval::test
