// The start-up reads where the practice's files are from the path database.

#include "job/StartUp.h"

#include "support/Practice.h"
#include "workstation/Error.h"
#include "workstation/WindowsPath.h"

#include <gtest/gtest.h>

namespace purgeval::test {
namespace {

// Each test creates this file, when it wants one, before it calls startUp.
std::filesystem::path pathDatabase(const Practice &practice)
{
    return practice.hostPath("C:\\CheminOrvane.mdb");
}

TEST(StartUp, FoldersFromTheFirstRecord)
{
    struct Case
    {
        const char *name;
        const char *rows; // the INSERT's VALUES
        // When false, startUp must return no folders, and the two paths below are not compared.
        bool starts;
        const char *racine;
        const char *fichiers;
    };
    const Case cases[] = {
        {"BaseElsewhere", "('C:\\Cab', 'D:\\Base')", true, "C:\\Cab", "D:\\Base\\Fichiers"},
        {"OnlyTheFirstRecordCounts", "('C:\\Un', 'D:\\Un'), ('C:\\Deux', 'D:\\Deux')", true,
            "C:\\Un", "D:\\Un\\Fichiers"},
        {"TrailingBackslashNotDoubled", "('C:\\Cab', 'D:\\Base\\')", true, "C:\\Cab",
            "D:\\Base\\Fichiers"},
        {"TrailingSlashesDropped", "('C:\\Cab', 'D:/Base//')", true, "C:\\Cab",
            "D:/Base\\Fichiers"},
        {"DriveRoot", "('C:\\Cab', 'D:\\')", true, "C:\\Cab", "D:\\Fichiers"},
        {"SpacesKept", "(' C:\\Cab ', ' D:\\Base')", true, " C:\\Cab ", " D:\\Base\\Fichiers"},
        {"EmptyCheminBase", "('C:\\Cab', '')", true, "C:\\Cab", "\\Fichiers"},
        {"NullCheminBaseIsEmpty", "('C:\\Cab', NULL)", true, "C:\\Cab", "\\Fichiers"},
        {"EmptyLeCheminEnds", "('', 'D:\\Base')", false, "", ""},
        {"NullLeCheminEnds", "(NULL, 'D:\\Base')", false, "", ""},
        {"NoRecordEnds", "", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Practice practice(false);
        // With empty rows no INSERT is added, which leaves the table there without a record.
        Practice::createDatabase(pathDatabase(practice),
            "CREATE TABLE Chemin (LeChemin TEXT, CheminBase TEXT);"
                + std::string(*c.rows ? "INSERT INTO Chemin VALUES " : "") + c.rows);
        std::optional<job::Folders> folders = job::startUp(practice.engine);
        ASSERT_EQ(folders.has_value(), c.starts);
        if (folders) {
            EXPECT_EQ(folders->cheminRacine, c.racine);
            EXPECT_EQ(folders->cheminFichiers, c.fichiers);
        }
    }
}

TEST(StartUp, DataFolderOnAnotherDriveIsWhereJobsOpenTheirFiles)
{
    Practice practice(false);
    Practice::createDatabase(pathDatabase(practice),
        "CREATE TABLE Chemin (LeChemin TEXT, CheminBase TEXT);"
        "INSERT INTO Chemin VALUES ('C:\\Cab', 'D:\\Base')");
    std::optional<job::Folders> folders = job::startUp(practice.engine);
    ASSERT_TRUE(folders);
    // The expected host path is worked out from the drive D path alone, without the folders
    // startUp returned, so the two can disagree.
    const std::filesystem::path patient =
        workstation::mapWindowsPath("D:\\Base\\Fichiers\\Patient.mdb", practice.prefix());
    // Created after startUp, which has only the path database to read; the file is needed when the
    // job opens it.
    Practice::createDatabase(patient, "CREATE TABLE TabPat (Nom TEXT)");
    job::JobContext job(practice.ui, practice.engine, *folders);
    EXPECT_EQ(job.open(catalogue::kPatient).file(), patient);
}

TEST(StartUp, UnreadablePathDatabaseIsAnErrorNamingIt)
{
    struct Case
    {
        const char *name;
        const char *sql; // nullptr: no path database at all
        const char *message;
    };
    // The last case has a record, which keeps it apart from an empty table: that one ends the
    // start-up without an error, as NoRecordEnds shows.
    const Case cases[] = {
        {"Missing", nullptr, "Fichier introuvable - fichier C:\\CheminOrvane.mdb"},
        {"NoTableChemin", "CREATE TABLE Autre (x)",
            "Table ou requête source introuvable - fichier C:\\CheminOrvane.mdb"},
        {"NoFieldCheminBase",
            "CREATE TABLE Chemin (LeChemin TEXT); INSERT INTO Chemin VALUES ('C:')",
            "Élément non trouvé dans cette collection - fichier C:\\CheminOrvane.mdb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Practice practice(false);
        if (c.sql)
            Practice::createDatabase(pathDatabase(practice), c.sql);
        try {
            job::startUp(practice.engine);
            // Reached when startUp returns at all, even without folders: ending quietly is not
            // enough here, it must throw.
            ADD_FAILURE() << "started";
        } catch (const workstation::Error &error) {
            // Only the start of the message is compared, over the length of the expected text, so
            // the error may go on after the file's name.
            EXPECT_EQ(
                std::string(error.what()).substr(0, std::string(c.message).size()), c.message);
        }
    }
}

} // namespace
} // namespace purgeval::test
