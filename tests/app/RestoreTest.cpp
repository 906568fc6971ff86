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
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;
using data::BackupSet;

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
    return data::mapWindowsPath("C:\\" + std::string(base), practice.prefix()) / BackupSet::kFolder;
}

std::string restore(Practice &practice, const data::BackupInfo &set)
{
    return BackupSet::restore(practice.engine, set, practice.job.folders().cheminFichiers);
}

// A set made the way a run makes one: a copy of each file and a marker listing it.
data::BackupInfo makeSet(const fs::path &root, const std::string &name,
    const std::vector<std::pair<fs::path, std::string>> &files)
{
    fs::path folder = root / name;
    fs::create_directories(folder);
    std::ofstream marker(folder / BackupSet::kMarker);
    marker << BackupSet::kMarkerTitle << "\nHorodatage\t1000\n";
    for (const auto &[file, windowsPath] : files) {
        fs::copy_file(file, folder / file.filename());
        marker << file.filename().string() << '\t' << windowsPath << '\n';
    }
    marker.close();
    for (const data::BackupInfo &set : BackupSet::list(root))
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

// Issue 12: a line added to a set's marker made the restore overwrite any SQLite file (the
// path database, a file of another program), create files where the line said, and put the
// undo copies in folders never listed. Now the set is checked whole, and anything but the
// practice files of its data folder refuses it before anything is written.
TEST(Restore, Issue12_WritesOnlyThePracticeFilesOfTheSetsDataFolder)
{
    struct Case
    {
        const char *name;
        std::string line; // added to the marker; empty for a damage of the set itself
        std::string why; // in the refusal
        std::function<void(Practice &, const data::BackupInfo &)> damage;
        bool link = false; // the damage makes a symbolic link
    };
    const std::string actesLine = "Actes.mdb\tC:\\Base\\Fichiers\\Actes.mdb";
    const Case cases[] = {
        {"AnotherProgramsFile", "Param.mdb\tC:\\victim.db", "ligne 4 ", {}},
        {"ThePathDatabase", "CheminOrvane.mdb\tC:\\CheminOrvane.mdb", "ligne 4 ", {}},
        {"AFolderThatDoesNotExist", "Param.mdb\tC:\\Ailleurs\\Param.mdb", "ligne 4 ", {}},
        {"AnotherDataFolder", "Param.mdb\tC:\\Autre\\Fichiers\\Param.mdb", "ligne 4 ", {}},
        {"TheDosFileFromTheDataFoldersSet", "Fisoin.mdb\tC:\\OrvaneMERLO\\Fichiers\\Fisoin.mdb",
            "ligne 4 ", {}},
        {"AFileNamedTwice", actesLine, "ligne 4 ", {}},
        {"ACopyNamedAfterAnotherFile", "Actes.mdb\tC:\\Base\\Fichiers\\Param.mdb", "ligne 4 ", {}},
        {"ASeparatorInTheCopysName", "..\\Param.mdb\tC:\\Base\\Fichiers\\Param.mdb", "ligne 4 ",
            {}},
        {"ASlashInThePath", "Param.mdb\tC:\\Base/..\\Fichiers\\Param.mdb", "ligne 4 ", {}},
        {"ALineOfSomeoneElse", "Remarque : copie du lundi", "ligne 4 ", {}},
        {"ALinkedSetFolder", "", "lien symbolique",
            [](Practice &practice, const data::BackupInfo &set) {
                fs::path elsewhere = practice.root() / "ailleurs";
                fs::rename(set.folder, elsewhere);
                fs::create_directory_symlink(elsewhere, set.folder);
            },
            true},
        {"AMissingCopy", "", "la copie Actes.mdb manque",
            [](Practice &, const data::BackupInfo &set) { fs::remove(set.folder / "Actes.mdb"); }},
        {"ADamagedCopy", "", "la copie Actes.mdb est endommagée",
            [](Practice &, const data::BackupInfo &set) {
                // Page 2 onwards overwritten: the header still reads as SQLite's.
                std::fstream copy(set.folder / "Actes.mdb", std::ios::in | std::ios::out);
                copy.seekp(4096);
                copy << std::string(4096, 'x');
            }},
        {"ACopyThatIsALink", "", "la copie Actes.mdb manque",
            [](Practice &practice, const data::BackupInfo &set) {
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
        ASSERT_EQ(batch(practice, {"ValideHN"}).status, kExitOk);
        data::BackupInfo set = BackupSet::list(backupsOf(practice)).at(0);
        if (!c.line.empty())
            std::ofstream(set.folder / BackupSet::kMarker, std::ios::app) << c.line << '\n';
        else
            c.damage(practice, set);
        auto validated = contentOf(actes);
        auto files = [&] {
            return std::vector {contentOf(actes), contentOf(param), contentOf(victim),
                contentOf(practice.hostPath("C:\\CheminOrvane.mdb"))};
        };
        auto before = files();

        BatchRun run = batch(practice, {"--restore", set.name});

        EXPECT_EQ(run.status, kExitRefused) << run.err;
        EXPECT_TRUE(run.out.starts_with("Sauvegarde " + set.name + " refusée")) << run.out;
        EXPECT_NE(run.out.find(c.why), std::string::npos) << run.out;
        EXPECT_EQ(files(), before);
        EXPECT_FALSE(fs::exists(practice.driveC() / "Ailleurs"));
        // No undo set either, beside the data folder or anywhere else.
        EXPECT_EQ(BackupSet::list(backupsOf(practice)).size(), 1u);
        for (const char *elsewhere : {"", "Autre", "OrvaneMERLO", "Ailleurs"})
            EXPECT_FALSE(fs::exists(practice.driveC() / elsewhere / BackupSet::kFolder))
                << elsewhere;
        // The untouched set still restores.
        if (c.line == actesLine || c.line.empty())
            continue;
        std::ofstream(set.folder / BackupSet::kMarker)
            << BackupSet::kMarkerTitle << "\nHorodatage\t1\n"
            << actesLine << '\n';
        EXPECT_EQ(batch(practice, {"--restore", set.name}).status, kExitOk);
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
    data::BackupInfo set = makeSet(backupsOf(practice, "OrvaneMERLO"), "2026-01-01_10-00-00_x",
        {{fisoin, std::string(catalogue::kDosFisoinDatabase)}});
    Practice::execAt(fisoin, "UPDATE Fisoin SET Code = 'après'");

    restore(practice, set);

    EXPECT_EQ(contentOf(fisoin), before);
}

// Issue 12: with another program reading one file, or a copy failing, the restore had already
// put back the files before it. Now every file is locked first, readers kept out, the current
// state saved, and a failure puts back what was already replaced: every file, or none.
TEST(Restore, Issue12_PutsBackEveryFileOrNone)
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
    data::BackupInfo set = makeSet(backupsOf(practice), "2026-01-01_10-00-00_cmdPurgeval", listed);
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
        ASSERT_EQ(sqlite3_open(data::utf8FromPath(files.back()).c_str(), &reader), SQLITE_OK);
        sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM TabRecet", nullptr, nullptr, nullptr);
        try {
            restore(practice, set);
            ADD_FAILURE() << "restored under a reader";
        } catch (const Error &error) {
            EXPECT_EQ(std::string(error.what()),
                "Base de données verrouillée par un autre programme - fichier "
                "C:\\Base\\Fichiers\\Recette.mdb");
        }
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        EXPECT_EQ(contents(), current);
        EXPECT_EQ(BackupSet::list(backupsOf(practice)).size(), 1u);
    }

    // A write failing in the middle of each file in turn: the files before it get their state
    // back, and the message names the set that holds it.
    data::HeldDatabase::setVfs(faulty::name());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(std::string(names[i]));
        faulty::g_armed = std::string(names[i]);
        // A file created afresh has its first page written as its lock is taken.
        faulty::g_skip = fs::exists(files[i]) ? 0 : 1;
        faulty::g_fired = 0;
        try {
            restore(practice, set);
            ADD_FAILURE() << "no failure";
        } catch (const Error &error) {
            std::string undo = BackupSet::list(backupsOf(practice)).at(0).name;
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
    data::HeldDatabase::setVfs(nullptr);

    std::string undo = restore(practice, set);
    EXPECT_EQ(contents(), saved);
    // The set of the state before holds the files that existed, and brings them back.
    data::BackupInfo before = BackupSet::list(backupsOf(practice)).at(0);
    ASSERT_EQ(before.name, undo);
    EXPECT_EQ(before.files.size(), names.size() - 1);
    restore(practice, before);
    auto back = contents();
    back[1] = current[1]; // the file absent before stays as the first restore left it
    EXPECT_EQ(back, current);
}

} // namespace
} // namespace purgeval::test
