// The text helpers every layer shares: counts and cuts in characters, never in the middle of a
// UTF-8 sequence, and case folding of the ASCII letters only, whatever the locale.

#include "workstation/Characters.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace purgeval::test {
namespace {

TEST(Characters, CountsAndCutsInCharacters)
{
    struct Case
    {
        const char *text;
        std::size_t count; // characters of text
        std::size_t cut;
        const char *left; // the first cut characters
        const char *right; // the last cut characters
        const char *after; // what follows the first cut characters
    };
    const Case cases[] = {
        {"", 0, 10, "", "", ""},
        {"Inlay", 5, 10, "Inlay", "Inlay", ""},
        {"Détartrage complet", 18, 10, "Détartrage", "ge complet", " complet"},
        {"éééééééééééé", 12, 10, "éééééééééé", "éééééééééé", "éé"},
        {"25/12/2005", 10, 4, "25/1", "2005", "2/2005"},
        {"€uro", 4, 1, "€", "o", "uro"}, // a three-byte character
        {"a😀b", 3, 2, "a😀", "😀b", "b"}, // a four-byte character
        {"abc", 3, 0, "", "", "abc"},
        {"abc", 3, 3, "abc", "abc", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " cut at " + std::to_string(c.cut));
        EXPECT_EQ(workstation::characterCount(c.text), c.count);
        EXPECT_EQ(workstation::leftCharacters(c.text, c.cut), c.left);
        EXPECT_EQ(workstation::rightCharacters(c.text, c.cut), c.right);
        EXPECT_EQ(workstation::charactersAfter(c.text, c.cut), c.after);
    }
}

TEST(Characters, FoldsOnlyTheAsciiLetters)
{
    // A Latin-1 locale, where the C library would fold the byte C9 as É, changes nothing.
    const char *latin1 = std::setlocale(LC_CTYPE, "fr_FR.ISO-8859-1");
    struct Case
    {
        const char *a;
        const char *b;
        bool equal;
    };
    const Case cases[] = {
        {"Règlements", "RèGLEMENTS", true},
        {"NumPatient", "numpatient", true},
        {"Règlements", "RÈGLEMENTS", false}, // È is not an ASCII letter
        {"@[`{", "@[`{", true}, // the bytes around the letters stay apart
        {"@", "`", false},
        {"[", "{", false},
        {"abc", "abcd", false},
        {"", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(workstation::equalsAsciiNoCase(c.a, c.b), c.equal);
    }
    EXPECT_EQ(workstation::asciiUpper("espèces, Virt 1 z"), "ESPèCES, VIRT 1 Z");
    EXPECT_EQ(workstation::asciiUpper(std::string("\xC9\xE9")), "\xC9\xE9");
    EXPECT_EQ(workstation::asciiLower('Z'), 'z');
    EXPECT_EQ(workstation::asciiLower('['), '[');
    EXPECT_EQ(workstation::asciiUpper('`'), '`');
    if (latin1)
        std::setlocale(LC_CTYPE, "C");
}

} // namespace
} // namespace purgeval::test
