// Windows paths resolved in a Wine-like prefix, as Wine finds files.

#include "workstation/WindowsPath.h"

#include "workstation/Error.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace purgeval::data {
namespace {

namespace fs = std::filesystem;

// Gives each test a new prefix where drive C is the folder dosdevices/c:. TAVO holds two names
// that differ only by case, which needs a file system that tells them apart.
class WindowsPath : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side out of each other's folder;
        // whatever an earlier run left under the same id is removed first.
        m_prefix = fs::temp_directory_path() / ("purgeval-path-" + std::to_string(::getpid()));
        fs::remove_all(m_prefix);
        fs::create_directories(m_prefix / "dosdevices/c:/Base/Fichiers");
        fs::create_directories(m_prefix / "dosdevices/c:/TAVO");
        fs::create_directories(m_prefix / "dosdevices/c:/Dossier Été");
        std::ofstream(m_prefix / "dosdevices/c:/TAVO/civiltavo.xls");
        std::ofstream(m_prefix / "dosdevices/c:/TAVO/CivilTavo.xls");
        std::ofstream(m_prefix / "dosdevices/c:/Base/Fichiers/Commentaires.mdb");
    }
    void TearDown() override { fs::remove_all(m_prefix); }

    fs::path c(const std::string &rest) const { return m_prefix / "dosdevices/c:" / rest; }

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
    // Names found on disk take their spelling there, and missing ones stay as written.
    // CIVILTAVO.XLS matches two files, and CivilTavo.xls wins because 'C' is byte 0x43 and 'c'
    // 0x63. In DotDotRemovesOne, ".." cancels Fichiers only, which leaves Base/TAVO.
    const Case cases[] = {
        {"ExactName", "C:\\Base\\Fichiers\\Commentaires.mdb", c("Base/Fichiers/Commentaires.mdb")},
        {"OtherCase", "c:\\BASE\\fichiers\\commentaires.mdb", c("Base/Fichiers/Commentaires.mdb")},
        {"FirstInByteOrderWhenSeveralMatch", "C:\\TAVO\\CIVILTAVO.XLS", c("TAVO/CivilTavo.xls")},
        {"AccentedFoldsCase", "C:\\DOSSIER ÉTÉ", c("Dossier Été")},
        {"DoubledBackslash", "C:\\Base\\\\Fichiers\\Actes.mdb", c("Base/Fichiers/Actes.mdb")},
        {"NoDriveIsDriveC", "\\Fichiers\\Actes.mdb", c("Fichiers/Actes.mdb")},
        {"DotSkipped", "C:\\Base\\.\\Fichiers", c("Base/Fichiers")},
        {"DotDotNeverAboveTheDrive", "C:\\..\\..\\Base", c("Base")},
        {"DotDotRemovesOne", "C:\\Base\\Fichiers\\..\\TAVO", c("Base/TAVO")},
        {"OtherDrive", "D:\\Base\\X.mdb", m_prefix / "dosdevices/d:/Base/X.mdb"},
        {"Unc", "\\\\serveur\\partage\\Base", m_prefix / "dosdevices/unc/serveur/partage/Base"},
        {"MissingKeptAsWritten", "C:\\Base\\Nouveau.mdb", c("Base/Nouveau.mdb")},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(mapWindowsPath(t.windows, m_prefix), t.expected);
    }
}

// Only the backslash separates Windows components here. Taken as one name, "Base/../../etc" would
// climb on Linux from c:/Base to dosdevices, out of the drive, so the path must raise an error
// instead of being mapped.
TEST_F(WindowsPath, SlashInsideAComponentIsRefused)
{
    EXPECT_THROW(mapWindowsPath("C:\\Base/../../etc\\passwd", m_prefix), Error);
}

// Folding removes case but keeps accents. These letters take two bytes each in UTF-8, so folding
// ASCII letters alone would leave the pairs unequal.
TEST(FoldCase, LatinGreekCyrillic)
{
    EXPECT_EQ(foldCase("ÉCOLE"), foldCase("école"));
    EXPECT_EQ(foldCase("ŒUVRE"), foldCase("œuvre"));
    EXPECT_EQ(foldCase("ΣΟΦΙΑ"), foldCase("σοφια"));
    EXPECT_EQ(foldCase("ДОМ"), foldCase("дом"));
    EXPECT_NE(foldCase("e"), foldCase("é"));
}

} // namespace
} // namespace purgeval::data
