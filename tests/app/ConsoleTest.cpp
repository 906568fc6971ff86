// The batch runner's console: on Windows, output written as UTF-16 once each character is whole
// (a UTF-8 sequence cut by the end of a write waits for its last bytes); on a terminal, the
// progress line erased before any other line.

#include "app/Console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace purgeval {
namespace {

TEST(Console, WritesUpToTheLastWholeCharacter)
{
    struct Case
    {
        const char *name;
        std::string text;
        std::size_t whole;
    };
    const Case cases[] = {
        {"Empty", "", 0},
        {"Ascii", "abc", 3},
        {"WholeTwoByte", "é", 2},
        {"CutTwoByte", "a\xC3", 1},
        {"WholeThreeByte", "a€", 4},
        {"ThreeByteCutAfterOne", "a\xE2", 1},
        {"ThreeByteCutAfterTwo", "a\xE2\x82", 1},
        {"WholeFourByte", "🦷", 4},
        {"FourByteCutAfterThree", "a\xF0\x9F\xA6", 1},
        {"StrayContinuationIsWritten", "a\x80", 2},
        {"MalformedLeadIsWritten", "a\xFF", 2},
        {"LoneLeadBeforeAscii", "\xC3z", 2},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(app::completeUtf8(t.text), t.whole);
    }
}

// Standard output and error on one terminal: the message starts a line of its own instead of
// following "... 71680 / 82944" on the progress's line.
TEST(Console, ProgressIsErasedBeforeAMessage)
{
    std::ostringstream terminal;
    app::ProgressLine progress(terminal, true);
    progress.show("cmdPurgeval - Actes : 10 / 20");
    progress.show("cmdPurgeval - Actes : 20 / 20");
    progress.print(terminal, "Opération terminée !");
    progress.print(terminal, "Fin"); // nothing shown any more: nothing to erase
    progress.show("ValideHN");
    progress.erase();
    EXPECT_EQ(terminal.str(),
        "\r\033[KcmdPurgeval - Actes : 10 / 20\r\033[KcmdPurgeval - Actes : 20 / 20"
        "\r\033[KOpération terminée !\nFin\n\r\033[KValideHN\r\033[K");

    // Off a terminal no progress shows, and messages are printed as they are.
    std::ostringstream file;
    app::ProgressLine none(file, false);
    none.show("cmdPurgeval - Actes : 10 / 20");
    none.print(file, "Opération terminée !");
    EXPECT_EQ(file.str(), "Opération terminée !\n");
}

} // namespace
} // namespace purgeval
