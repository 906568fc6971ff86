// The batch runner's console output on Windows writes UTF-16 once each character is whole: a
// UTF-8 sequence cut by the end of a write waits for its last bytes.

#include "app/Console.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(completeUtf8(t.text), t.whole);
    }
}

} // namespace
} // namespace purgeval
