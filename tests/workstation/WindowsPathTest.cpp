// Windows paths resolved in a Wine-like prefix, as Wine finds files.

#include "workstation/WindowsPath.h"

#include "workstation/Error.h"
#include "workstation/TextPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;

// Resolves Windows paths against a small tree built on the real disk, then checks the path helpers
// that work on names alone. The fixture makes the tree anew before each of its tests and removes
// it afterwards, so no test sees another's files. Expected paths are built with the same drive
// helpers that created the tree, which lets one table serve both Windows and Linux. The tests of
// long paths, file names and case folding use plain strings and need no fixture.
class WindowsPath : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process number keeps test processes running at the same time out of each other's
        // tree. This must be set before the first call to c(), which builds on it.
        m_prefix = fs::temp_directory_path() / ("purgeval-path-" + std::to_string(::getpid()));
        // A run that was killed may have left a tree under the same process number; its files
        // would change which names match.
        fs::remove_all(m_prefix);
        fs::create_directories(c("Base/Fichiers"));
        fs::create_directories(c("TAVO"));
        fs::create_directories(c("Dossier Été"));
        // The unnamed stream creates an empty file and closes it at the end of the statement.
        // Where case counts, this name and the next are two files; on Windows they are one.
        std::ofstream(c("TAVO/civiltavo.xls"));
        std::ofstream(c("TAVO/CivilTavo.xls"));
        std::ofstream(c("Base/Fichiers/Commentaires.mdb"));
    }
    void TearDown() override { fs::remove_all(m_prefix); }

    // Where drive X's files are in the prefix: Wine's name, or without the colon that a
    // Windows name cannot hold.
    fs::path drive(char letter, const std::string &rest) const
    {
#ifdef _WIN32
        const std::string folder(1, letter);
#else
        const std::string folder = std::string(1, letter) + ":";
#endif
        return m_prefix / "dosdevices" / folder / workstation::pathFromUtf8(rest);
    }
    fs::path c(const std::string &rest) const
    {
        return drive('c', rest);
    }

    fs::path m_prefix;
};

TEST_F(WindowsPath, Resolves)
{
    struct Case
    {
        const char *name;
        const char *windows;
        // Compared as a path, component by component, without looking at the disk: the expected
        // file need not exist.
        fs::path expected;
    };
    // The tree decides the spelling where a name exists, and the text does where none matches.
    // CIVILTAVO.XLS matches two files and takes CivilTavo.xls, since the byte of C (0x43) sorts
    // before that of c (0x63). In DotDotRemovesOne, Base\Fichiers\.. comes back to Base, and TAVO
    // is then added as written because Base holds no such folder. A .. at the root of the drive is
    // dropped, so C:\Base/../../etc\passwd stays under drive c.
    const Case cases[] = {
        {"ExactName", "C:\\Base\\Fichiers\\Commentaires.mdb", c("Base/Fichiers/Commentaires.mdb")},
        {"OtherCase", "c:\\BASE\\fichiers\\commentaires.mdb", c("Base/Fichiers/Commentaires.mdb")},
#ifndef _WIN32 // a Windows folder cannot hold two names that differ only by case
        {"FirstInByteOrderWhenSeveralMatch", "C:\\TAVO\\CIVILTAVO.XLS", c("TAVO/CivilTavo.xls")},
#endif
        {"AccentedFoldsCase", "C:\\DOSSIER ÉTÉ", c("Dossier Été")},
        {"DoubledBackslash", "C:\\Base\\\\Fichiers\\Actes.mdb", c("Base/Fichiers/Actes.mdb")},
        {"NoDriveIsDriveC", "\\Fichiers\\Actes.mdb", c("Fichiers/Actes.mdb")},
        {"DotSkipped", "C:\\Base\\.\\Fichiers", c("Base/Fichiers")},
        {"DotDotNeverAboveTheDrive", "C:\\..\\..\\Base", c("Base")},
        {"DotDotRemovesOne", "C:\\Base\\Fichiers\\..\\TAVO", c("Base/TAVO")},
        {"OtherDrive", "D:\\Base\\X.mdb", drive('d', "Base/X.mdb")},
        {"Unc", "\\\\serveur\\partage\\Base", m_prefix / "dosdevices/unc/serveur/partage/Base"},
        {"ForwardSlashes", "c:/Base/Fichiers/Commentaires.mdb",
            c("Base/Fichiers/Commentaires.mdb")},
        {"MixedSeparators", "C:\\Base/Fichiers\\Commentaires.mdb",
            c("Base/Fichiers/Commentaires.mdb")},
        {"SlashesNeverAboveTheDrive", "C:\\Base/../../etc\\passwd", c("etc/passwd")},
        {"UncWithSlashes", "//serveur/partage\\Base",
            m_prefix / "dosdevices/unc/serveur/partage/Base"},
        {"NoDriveWithSlash", "/Fichiers/Actes.mdb", c("Fichiers/Actes.mdb")},
        {"MissingKeptAsWritten", "C:\\Base\\Nouveau.mdb", c("Base/Nouveau.mdb")},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(workstation::mapWindowsPath(t.windows, m_prefix), t.expected);
    }
}

#ifdef _WIN32
// Without a prefix the paths are the machine's own, and come out in the disk's spelling, as
// with a prefix: one file, one path.
TEST_F(WindowsPath, MachinesOwnPathsTakeTheDisksSpelling)
{
    // Appending an empty rest leaves a separator at the end, so folder + "\\Base" has two in a
    // row, which must count as one.
    const std::string folder = workstation::utf8FromPath(c(""));
    std::string slashed = folder;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    struct Case
    {
        const char *name;
        std::string windows;
        fs::path expected;
    };
    // The pieces of folder are cut by position: substr(0, 3) is "C:\" and substr(3) the rest, so
    // the .. parts are placed right at the root, where they must have no effect. substr(2) drops
    // only the "C:" and leaves a path that starts with a backslash.
    const Case cases[] = {
        {"ExactName", folder + "\\Base\\Fichiers\\Commentaires.mdb",
            c("Base/Fichiers/Commentaires.mdb")},
        {"OtherCase", folder + "\\BASE\\fichiers\\COMMENTAIRES.MDB",
            c("Base/Fichiers/Commentaires.mdb")},
        {"AccentedFoldsCase", folder + "\\DOSSIER ÉTÉ", c("Dossier Été")},
        {"DotsAndDoubledBackslashes", folder + "\\Base\\.\\\\TAVO\\..\\Fichiers",
            c("Base/Fichiers")},
        {"DotDotNeverAboveTheDrive", folder.substr(0, 3) + "..\\..\\" + folder.substr(3) + "\\Base",
            c("Base")},
        // Drive C whatever the current drive, as in a prefix.
        {"NoDriveIsDriveC", folder.substr(2) + "\\Base\\Fichiers", c("Base/Fichiers")},
        {"ForwardSlashes", slashed + "/base/fichiers", c("Base/Fichiers")},
        {"MissingKeptAsWritten", folder + "\\Base\\Nouveau.mdb", c("Base/Nouveau.mdb")},
    };
    // The cases hold only when the temporary folder is on drive C: the one without a drive would
    // otherwise name a different place. The test stops here rather than report misleading
    // differences.
    ASSERT_TRUE(folder.starts_with("C:\\")) << folder;
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        // The empty second argument stands for no prefix.
        EXPECT_EQ(workstation::mapWindowsPath(t.windows, {}), t.expected);
    }
}
#endif

// A name Windows would refuse is refused here too, on every system, naming the path.
TEST_F(WindowsPath, CharacterWindowsRefusesInANameIsAnError)
{
    for (const char *path : {"C:\\Ba|se", "C:\\Base\\Actes.mdb:flux", "C:\\Fichiers\\*.mdb",
             "\\\\?\\C:\\Base", "C:\\Ba\tse"}) {
        SCOPED_TRACE(path);
        try {
            workstation::mapWindowsPath(path, m_prefix);
            // Reached only when nothing was thrown; without it a path wrongly accepted would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const workstation::Error &error) {
            EXPECT_EQ(std::string(error.what()),
                "Nom de chemin non valide - fichier " + std::string(path));
        }
    }
}

// The form that reaches past MAX_PATH is given where a path comes near it, and only to a path
// from a drive or a share.
TEST(ExtendedLengthPath, LongAbsolutePathsOnly)
{
    const std::string deep = "\\" + std::string(300, 'a');
    // With "C:\" in front, the whole path is 248 - kLongPathMargin characters long, the shortest
    // that gets the long form. Dropping one b with substr(1) gives the longest path left as it
    // stands.
    const std::string edge(
        248 - workstation::kLongPathMargin - 3, 'b'); // "C:\\" and this: the first long one
    struct Case
    {
        const char *name;
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"ShortAsItStands", "C:\\Base\\Fichiers", "C:\\Base\\Fichiers"},
        {"LongDrive", "C:" + deep, "\\\\?\\C:" + deep},
        {"LongShare", "\\\\serveur\\partage" + deep, "\\\\?\\UNC\\serveur\\partage" + deep},
        {"SlashesBecomeBackslashes", "d:/Base" + deep, "\\\\?\\d:\\Base" + deep},
        {"LongRelativeAsItStands", "Base" + deep, "Base" + deep},
        {"NoRootAsItStands", "C:Base" + deep, "C:Base" + deep},
        {"AlreadyExtendedAsItStands", "\\\\?\\C:" + deep, "\\\\?\\C:" + deep},
        {"DeviceAsItStands", "\\\\.\\C:" + deep, "\\\\.\\C:" + deep},
        {"JustUnderTheMargin", "C:\\" + edge.substr(1), "C:\\" + edge.substr(1)},
        {"AtTheMargin", "C:\\" + edge, "\\\\?\\C:\\" + edge},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(workstation::extendedLengthPath(t.path), t.expected);
    }
}

// Names on the disk are matched as its file system matches them.
TEST(SameFileName, AsTheFileSystemMatches)
{
    // One é is a single character and the other an e with a combining accent: they match on every
    // system.
    EXPECT_TRUE(workstation::sameFileName(
        "2026-12-16_14-03-22_cmd_Récup", "2026-12-16_14-03-22_cmd_Re\u0301cup"));
    // A name that is only the beginning of another is not the same name.
    EXPECT_FALSE(
        workstation::sameFileName("2026-12-16_14-03-22_ValideHN", "2026-12-16_14-03-22_ValideH"));
#ifdef _WIN32
    EXPECT_TRUE(workstation::sameFileName(
        "2026-12-16_14-03-22_cmd_Récup", "2026-12-16_14-03-22_CMD_RÉCUP"));
#else
    EXPECT_FALSE(workstation::sameFileName(
        "2026-12-16_14-03-22_cmd_Récup", "2026-12-16_14-03-22_CMD_RÉCUP"));
#endif
}

TEST(FoldCase, LatinGreekCyrillic)
{
    // Both sides are folded, so the test does not depend on which case the folding yields.
    EXPECT_EQ(workstation::foldCase("ÉCOLE"), workstation::foldCase("école"));
    EXPECT_EQ(workstation::foldCase("ŒUVRE"), workstation::foldCase("œuvre"));
    EXPECT_EQ(workstation::foldCase("ΣΟΦΙΑ"), workstation::foldCase("σοφια"));
    EXPECT_EQ(workstation::foldCase("ДОМ"), workstation::foldCase("дом"));
    // Folding case must leave accents in place.
    EXPECT_NE(workstation::foldCase("e"), workstation::foldCase("é"));
}

} // namespace
} // namespace purgeval::test
