// The one way between UTF-8 text and file paths, on real files: a name made from text is found
// again under the same text, accents and other scripts included. On Windows it goes through
// UTF-16, never the ANSI code page, where "Dupré" would name another file.

#include "workstation/TextPath.h"

#include "support/Workbooks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;

const char *const kNames[] = {
    "Cabinet Dupré", "RécupKelvo", "Œuvre Ærø", "Ελλάδα", "Дом", "日本語", "Dent 🦷"};

TEST(TextPath, NamesMadeFromTextAreFoundUnderTheSameText)
{
    test::ScratchFolder folder;
    for (const char *name : kNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(workstation::utf8FromPath(workstation::pathFromUtf8(name)), name);
        std::ofstream(folder.path() / workstation::pathFromUtf8(name)) << name;
        fs::create_directories(folder.path() / "sous-dossiers" / workstation::pathFromUtf8(name));
    }
    std::vector<std::string> files, folders;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder.path()))
        if (entry.is_regular_file())
            files.push_back(workstation::utf8FromPath(entry.path().filename()));
    for (const fs::directory_entry &entry : fs::directory_iterator(folder.path() / "sous-dossiers"))
        folders.push_back(workstation::utf8FromPath(entry.path().filename()));
    std::vector<std::string> expected(std::begin(kNames), std::end(kNames));
    std::sort(expected.begin(), expected.end());
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(files, expected);
    EXPECT_EQ(folders, expected);
    // A deeper path keeps every component.
    fs::path deep = workstation::pathFromUtf8("Cabinet Dupré/Fichiers/Récup.mdb");
    EXPECT_EQ(workstation::utf8FromPath(deep.parent_path().parent_path()), "Cabinet Dupré");
    EXPECT_EQ(workstation::utf8FromPath(deep.filename()), "Récup.mdb");
}

#ifdef _WIN32
TEST(TextPath, WindowsNamesAreTheUtf16OfTheText)
{
    EXPECT_EQ(workstation::pathFromUtf8("Dupré").native(), L"Dupr\u00e9");
    EXPECT_EQ(workstation::pathFromUtf8("🦷").native(), L"\xD83E\xDDB7");
    // Malformed text cannot name anything on Windows: each malformed piece becomes one U+FFFD
    // and what follows it is kept.
    struct Case
    {
        const char *name;
        const char *utf8;
        const wchar_t *wide;
    };
    const Case malformed[] = {
        {"CutBeforeAnAsciiLetter", "a\xE9z", L"a\xFFFDz"},
        {"CutAtTheEnd", "a\xE2\x82", L"a\xFFFD"},
        {"Overlong", "\xC0\xAFx", L"\xFFFD\xFFFDx"},
        {"Surrogate", "\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},
        {"AboveTheLastCodePoint", "\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
    };
    for (const Case &c : malformed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workstation::pathFromUtf8(c.utf8).native(), c.wide);
    }
    EXPECT_EQ(workstation::utf8FromWide(L"Dupr\u00e9"), "Dupré");
    EXPECT_EQ(workstation::wideFromUtf8("Médaroque"), L"M\u00e9daroque");
}
#else
TEST(TextPath, LinuxNamesAreTheBytesAsTheyStand)
{
    // A Linux file name need not be UTF-8: it is kept byte for byte both ways.
    EXPECT_EQ(workstation::pathFromUtf8("a\xE9z").native(), "a\xE9z");
    EXPECT_EQ(workstation::utf8FromPath(fs::path("a\xE9z")), "a\xE9z");
}
#endif

} // namespace
} // namespace purgeval::test
