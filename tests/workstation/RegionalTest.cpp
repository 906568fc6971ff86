// The French regional settings: what reads as a number, a whole number, a date, and how a
// number is written.

#include "workstation/Regional.h"

#include <gtest/gtest.h>

#include <optional>

namespace purgeval::workstation::regional {
namespace {

// Feeds tables of typed text to the readers and fixed values to the writers of the regional
// helpers, and compares each result with the French reading or spelling. A text the readers cannot
// take whole comes back as an empty optional, not as the part that could be read. The tests share
// no state, so a new case only needs a row in its table or one more line.
TEST(Regional, ReadNumber)
{
    struct Case
    {
        const char *text;
        std::optional<double> number;
    };
    // Both comma and point serve as the decimal mark. A space, U+00A0 or U+202F may separate
    // groups, but then each later group needs three digits and the first at most three: "1 234,50"
    // reads, "12 34" and "1234 567" do not. The literals are cut after the escapes because a hex
    // escape takes every hex digit that follows it.
    const Case cases[] = {
        {"12,50", 12.5},
        {"12.50", 12.5},
        {" -3 ", -3},
        {"+7", 7},
        {",5", 0.5},
        {"5,", 5},
        {"1 234,50", 1234.5},
        {"1\xC2\xA0"
         "234",
            1234},
        {"1\xE2\x80\xAF"
         "234 567",
            1234567},
        {"", std::nullopt},
        {" ", std::nullopt},
        {",", std::nullopt},
        {"1,2,3", std::nullopt},
        {"1e5", std::nullopt},
        {"12 €", std::nullopt},
        {"12 34", std::nullopt},
        {"1 2345", std::nullopt},
        {"1234 567", std::nullopt},
        {"\t5", std::nullopt},
        {"abc", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Exact comparison of doubles holds here because the expected numbers, such as 12.5 and
        // 1234.5, have exact binary forms.
        EXPECT_EQ(readNumber(c.text), c.number);
    }
}

TEST(Regional, ReadWholeNumber)
{
    struct Case
    {
        const char *text;
        std::optional<std::int64_t> number;
    };
    // The accepted range stops at 65536, far below what the 64-bit type holds: 65537 is refused.
    // Twenty nines would overflow even that type, and must give no value rather than a wrapped
    // one.
    const Case cases[] = {
        {"120", 120},
        {" 65536 ", 65536},
        {"-4", -4},
        {"+1", 1},
        {"65537", std::nullopt},
        {"3,5", std::nullopt},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readWholeNumber(c.text), c.number);
    }
}

TEST(Regional, NumberTextAndAmounts)
{
    EXPECT_EQ(numberText(15.24), "15,24");
    EXPECT_EQ(numberText(-0.5), "-0,5");
    EXPECT_EQ(numberText(1e-5), "1E-05");
    EXPECT_EQ(numberText(0.0001), "0,0001");
    // Fifteen significant digits are kept, so the sixteenth rounds the one before it:
    // 1234567890123456 ends in 346, not 3456.
    EXPECT_EQ(numberText(1234567890123456.0), "1,23456789012346E+15");
    EXPECT_EQ(formatAmount(15.24), "15,24");
    EXPECT_EQ(formatAmount(100), "100,00");
    EXPECT_EQ(formatAmount(0.5), "0,50");
    // Two decimals and no separator between thousands.
    EXPECT_EQ(formatAmount(1234567.8), "1234567,80");
}

TEST(Regional, RoundToLongHalfToEven)
{
    EXPECT_EQ(roundToLong(2.5), 2);
    EXPECT_EQ(roundToLong(3.5), 4);
    EXPECT_EQ(roundToLong(-2.5), -2);
    EXPECT_EQ(roundToLong(2147483647.0), 2147483647);
    // One past the largest 32-bit signed value gives no result instead of overflowing.
    EXPECT_EQ(roundToLong(2147483648.0), std::nullopt);
}

TEST(Regional, ReadDate)
{
    struct Case
    {
        const char *text;
        bool valid;
        int year, month, day;
    };
    // Two-digit years turn at 30: 29 is 2029 and 30 is 1930. The day comes first, so "12/13/2024"
    // asks for month 13, and both separators must be the same.
    const Case cases[] = {
        {"25/12/2024", true, 2024, 12, 25},
        {"1-2-29", true, 2029, 2, 1},
        {"1.2.30", true, 1930, 2, 1},
        {"29/02/2024", true, 2024, 2, 29},
        {"29/02/2023", false, 0, 0, 0},
        {"31/04/2024", false, 0, 0, 0},
        {"12/13/2024", false, 0, 0, 0},
        {"2024/12/25", false, 0, 0, 0},
        {"25/12/202", false, 0, 0, 0},
        {"25/12", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"25/12-2024", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto date = readDate(c.text);
        // A wrong verdict ends the whole test here, so the later rows are not tried.
        ASSERT_EQ(date.has_value(), c.valid);
        if (date) {
            EXPECT_EQ(date->year, c.year);
            EXPECT_EQ(date->month, c.month);
            EXPECT_EQ(date->day, c.day);
        }
    }
}

// The act validation compares its text with the acts' reversed dates: only a real day written
// yyyymmdd selects the acts before it.
TEST(Regional, ReversedDate)
{
    struct Case
    {
        const char *text;
        bool reversed;
    };
    const Case cases[] = {
        {"20241231", true},
        {"20240229", true}, // leap year
        {"20000229", true}, // divisible by 400
        {"19000229", false}, // divisible by 100 only
        {"20230229", false},
        {"20240431", false},
        {"20241301", false},
        {"20241200", false},
        {"31/12/2024", false}, // typed the French way: selects nearly every act
        {"31122024", false}, // day first: month 20 does not exist
        {"2024123", false},
        {"202412310", false},
        {" 20241231", false}, // compared as typed, the space sorts before every digit
        {"2024-12-31", false},
        {"abcdefgh", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isReversedDate(c.text), c.reversed);
    }
}

} // namespace
} // namespace purgeval::workstation::regional
