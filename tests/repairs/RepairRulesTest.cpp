/*
 * Tests the rules used by the repair commands directly on values, without creating a practice or
 * running a command. Each test walks a table of named cases through one function of repairs: the
 * choice of famindex, whether an amount counts as a number, the reading of a whole number, and the
 * correction of the alarm wording.
 */
#include "repairs/RepairRules.h"

#include "RepairsTesting.h"

#include <gtest/gtest.h>

namespace purgeval::test {

TEST(RepairRules, Famindex)
{
    struct Case
    {
        const char *name;
        engine::Value codeSecu;
        engine::Value coefficient;
        int famindex;
    };
    // The coefficient is compared as a number, so "55,0", " 55 " and the number 65.0 are caught
    // like "55" and "65". CodeSecu is compared as text without its outer spaces, and its case
    // counts. A Null, empty or unreadable coefficient gives 15, not 14.
    const Case cases[] = {
        {"SprOtherCoefficient", "SPR", "30", 14},
        {"Coefficient55", "SPR", "55", 15},
        {"Coefficient65", "SPR", "65", 15},
        {"SpacesAround", "  SPR ", " 30 ", 14},
        {"SpacesAround55", "SPR", " 55 ", 15},
        {"DecimalComma55", "SPR", "55,0", 15},
        {"NumberColumn", "SPR", engine::Value(30), 14},
        {"NumberColumn65", "SPR", engine::Value(65.0), 15},
        {"SmallLetters", "spr", "30", 15},
        {"OtherKey", "HN", "30", 15},
        {"NullCodeSecu", engine::Value::null(), "30", 15},
        {"NullCoefficient", "SPR", engine::Value::null(), 15},
        {"EmptyCoefficient", "SPR", "", 15},
        {"LettersCoefficient", "SPR", "abc", 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repairs::famindex(c.codeSecu, c.coefficient), c.famindex);
    }
}

TEST(RepairRules, CountsAsNumber)
{
    struct Case
    {
        const char *name;
        engine::Value amount;
        bool number;
    };
    // A comma or a full stop may mark the decimals, but not both in one amount: "1 234,50" is
    // grouped by a space and accepted, "1.234,50" is refused. Blank text is not read as zero.
    const Case cases[] = {
        {"DecimalComma", "12,50", true},
        {"FullStop", "12.50", true},
        {"SpacesAround", "  12,50 ", true},
        {"Grouped", "1 234,50", true},
        {"Negative", "-3", true},
        {"NumberColumn", engine::Value(12.5), true},
        {"Null", engine::Value::null(), false},
        {"EmptyText", "", false},
        {"Blank", " ", false},
        {"Letters", "abc", false},
        {"CurrencySign", "12,50 €", false},
        {"TwoSeparators", "1.234,50", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repairs::countsAsNumber(c.amount), c.number);
    }
}

TEST(RepairRules, WholeNumber)
{
    struct Case
    {
        const char *name;
        engine::Value value;
        std::optional<std::int32_t> number;
    };
    // A half goes to the even neighbour, so "2,5" gives 2 and not 3. The result is a 32-bit
    // integer, whose largest value is 2147483647, so 3000000000 gives no number instead of a
    // wrapped one. Null and unreadable text also give none, which keeps them apart from a real 0.
    const Case cases[] = {
        {"Digits", "12", 12},
        {"LeadingZero", "02", 2},
        {"SpacesAround", " 7 ", 7},
        {"HalfToEven", "2,5", 2},
        {"Integer", engine::Value(41), 41},
        {"Null", engine::Value::null(), std::nullopt},
        {"EmptyText", "", std::nullopt},
        {"Letters", "abc", std::nullopt},
        {"OutOfRange", engine::Value(std::int64_t(3000000000)), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repairs::wholeNumber(c.value), c.number);
    }
}

TEST(RepairRules, MendAlarmWording)
{
    struct Case
    {
        const char *name;
        std::string description;
        std::optional<std::string> mended;
    };
    // A description with nothing to correct gives nullopt, not a copy of itself. The search is
    // case-sensitive and may match anywhere in the text. One call corrects one occurrence, so a
    // description holding the old wording twice still has the second afterwards.
    const Case cases[] = {
        {"ExactlyTheOldWording", "Avez-vous créé la demande d''entente",
            "Avez-vous créé la demande d'entente"},
        {"OldWordingThenMore", "Avez-vous créé la demande d''entente ? (patient 12)",
            "Avez-vous créé la demande d'entente ? (patient 12)"},
        // The text before the wording is kept, not overwritten.
        {"OldWordingFurtherIn", "Rappel : Avez-vous créé la demande d''entente ?",
            "Rappel : Avez-vous créé la demande d'entente ?"},
        {"OnlyTheFirstOccurrence",
            "Avez-vous créé la demande d''entente / Avez-vous créé la demande d''entente",
            "Avez-vous créé la demande d'entente / Avez-vous créé la demande d''entente"},
        {"AlreadyTheNewWording", "Avez-vous créé la demande d'entente", std::nullopt},
        {"OtherCase", "avez-vous créé la demande d''entente", std::nullopt},
        {"Empty", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repairs::mendAlarmWording(c.description), c.mended);
    }
}

} // namespace purgeval::test
