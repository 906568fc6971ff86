// Windows paths resolved in a Wine-like prefix, as Wine finds files.

#include "workstation/WindowsPath.h"

#include "workstation/Error.h"
#include "workstation/TextPath.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace purgeval::data {
namespace {

namespace fs = std::filesystem;

// Checks how mapWindowsPath() turns a Windows path into one on disk, against real folders and
// files. SetUp() builds a small tree under a temporary prefix before each test and TearDown()
// removes it. drive() and c() name places in that tree, both to create them and to state what is
// expected, and both need m_prefix set first. The foldCase() checks at the end need no files.
class WindowsPath : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps runs going on at the same time apart; the removal below clears a
        // tree left by an earlier run with the same id.
        m_prefix = fs::temp_directory_path() / ("purgeval-path-" + std::to_string(::getpid()));
        fs::remove_all(m_prefix);
        fs::create_directories(c("Base/Fichiers"));
        fs::create_directories(c("TAVO"));
        fs::create_directories(c("Dossier Été"));
        std::ofstream(c("TAVO/civiltavo.xls"));
        // A second file where names differing only by case are distinct; byte order then puts
        // CivilTavo.xls first, since C (0x43) comes before c (0x63).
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
        return m_prefix / "dosdevices" / folder / pathFromUtf8(rest);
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
        fs::path expected;
    };
    // An expected path need not exist. No Actes.mdb is created, so that name comes out as written,
    // and going from Base\Fichiers through ".." to TAVO gives Base/TAVO, though only the drive's
    // root holds a TAVO.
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
        {"MissingKeptAsWritten", "C:\\Base\\Nouveau.mdb", c("Base/Nouveau.mdb")},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(mapWindowsPath(t.windows, m_prefix), t.expected);
    }
}

#ifdef _WIN32
// Without a prefix the paths are the machine's own, and come out in the disk's spelling, as
// with a prefix: one file, one path.
TEST_F(WindowsPath, MachinesOwnPathsTakeTheDisksSpelling)
{
    const std::string folder = utf8FromPath(c(""));
    struct Case
    {
        const char *name;
        std::string windows;
        fs::path expected;
    };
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
        {"MissingKeptAsWritten", folder + "\\Base\\Nouveau.mdb", c("Base/Nouveau.mdb")},
    };
    // The case with ".." at the root cuts the folder after its third character, so the path must
    // begin with a drive, a colon and a backslash.
    ASSERT_TRUE(folder.starts_with("C:\\")) << folder;
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(mapWindowsPath(t.windows, {}), t.expected);
    }
}
#endif

TEST_F(WindowsPath, SlashInsideAComponentIsRefused)
{
    // Split at backslashes, the middle part is Base/../../etc. Joined to the drive's folder, its
    // slashes would act as separators on disk and lead to dosdevices/etc, outside the drive.
    EXPECT_THROW(mapWindowsPath("C:\\Base/../../etc\\passwd", m_prefix), Error);
}

TEST(FoldCase, LatinGreekCyrillic)
{
    // Both sides are folded, so nothing here depends on which case foldCase() picks. The last
    // check keeps accents significant.
    EXPECT_EQ(foldCase("ÉCOLE"), foldCase("école"));
    EXPECT_EQ(foldCase("ŒUVRE"), foldCase("œuvre"));
    EXPECT_EQ(foldCase("ΣΟΦΙΑ"), foldCase("σοφια"));
    EXPECT_EQ(foldCase("ДОМ"), foldCase("дом"));
    EXPECT_NE(foldCase("e"), foldCase("é"));
}

} // namespace
} // namespace purgeval::data
