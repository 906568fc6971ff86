// The francs/euros conversions and the reversed date: the worked values, what an amount that
// is not a number does (one message, the empty value), and the cut by positions.

#include "imports/KelvoConversions.h"

#include "workstation/Error.h"

#include <gtest/gtest.h>

namespace purgeval::test {

namespace {

// One row of the table below, run as a test of its own: the conversion to call, the amount given
// to it, the value expected back and how many messages the user must see.
struct Conversion
{
    const char *name;
    // A plain function pointer, so that both directions share one test body; a conversion with
    // another signature does not fit the table.
    engine::Value (*convert)(const engine::Value &, const imports::TellUser &);
    engine::Value amount;
    engine::Value expected;
    int messages; // "Ce n'est pas un chiffre" shown
};

// GoogleTest finds this by the namespace of Conversion, so it must stay beside the type; without
// it a failing row would be printed as raw bytes.
void PrintTo(const Conversion &row, std::ostream *out)
{
    *out << row.name;
}

// clang-format off
const Conversion kConversions[] = {
    {"HundredFrancs", imports::FrancsEnEuros, engine::Value("100"), engine::Value(15.24), 0},
    {"ThousandFrancs", imports::FrancsEnEuros, engine::Value("1000"), engine::Value(152.45), 0},
    {"TenEuros", imports::EurosEnFrancs, engine::Value("10"), engine::Value(65.6), 0},
    {"EurosWithDecimalComma", imports::EurosEnFrancs, engine::Value("12,5"), engine::Value(81.99), 0},
    {"EurosBackToAThousandFrancs", imports::EurosEnFrancs, engine::Value("152,45"), engine::Value(1000.01), 0},
    {"DecimalPointReadsToo", imports::EurosEnFrancs, engine::Value("12.5"), engine::Value(81.99), 0},
    {"SpacesAroundAndInGroups", imports::FrancsEnEuros, engine::Value(" 1 000,00 "), engine::Value(152.45), 0},
    {"NegativeAmount", imports::FrancsEnEuros, engine::Value("-100"), engine::Value(-15.24), 0},
    // 2500 x 6.55957 is 16398.925; scaled by 100 the double is exactly 1639892.5, which goes
    // to the even neighbour. 1500 gives 983935.5, whose even neighbour is above.
    {"HalfGoesToEvenBelow", imports::EurosEnFrancs, engine::Value("2500"), engine::Value(16398.92), 0},
    {"HalfGoesToEvenAbove", imports::EurosEnFrancs, engine::Value("1500"), engine::Value(9839.36), 0},
    {"NumberZeroIsANumber", imports::FrancsEnEuros, engine::Value(0), engine::Value(0.0), 0},
    {"WholeNumber", imports::EurosEnFrancs, engine::Value(10), engine::Value(65.6), 0},
    {"EmptyTextGivesEmptyText", imports::FrancsEnEuros, engine::Value(""), engine::Value(""), 0},
    {"EmptyValueGivesEmptyText", imports::EurosEnFrancs, engine::Value(), engine::Value(""), 0},
    {"NullIsNotANumber", imports::FrancsEnEuros, engine::Value::null(), engine::Value(), 1},
    {"LettersAreNotANumber", imports::EurosEnFrancs, engine::Value("abc"), engine::Value(), 1},
    {"OneSpaceIsNotEmpty", imports::EurosEnFrancs, engine::Value(" "), engine::Value(), 1},
    {"CurrencyMarkIsNotANumber", imports::FrancsEnEuros, engine::Value("12,50 F"), engine::Value(), 1},
    {"TwoSeparatorsAreNotANumber", imports::FrancsEnEuros, engine::Value("1,2,3"), engine::Value(), 1},
};
// clang-format on

std::string conversionName(const ::testing::TestParamInfo<Conversion> &row)
{
    // The name ends the test's full name, so GoogleTest needs it unique in the table and made of
    // letters, digits or underscores, with no space.
    return row.param.name;
}

} // namespace

class KelvoConversion : public ::testing::TestWithParam<Conversion>
{
};

TEST_P(KelvoConversion, GivesTheRoundedAmountOrTellsItIsNoNumber)
{
    const Conversion &row = GetParam();
    std::vector<std::string> messages;
    // A copy goes to the conversion, so that row.amount still holds the original to compare with
    // after the call.
    engine::Value amount = row.amount;
    engine::Value result =
        row.convert(amount, [&](const std::string &message) { messages.push_back(message); });
    EXPECT_EQ(result, row.expected) << describe(result);
    EXPECT_EQ(amount, row.amount) << "the argument is not changed";
    // Stops here on a wrong count, so that front() below is never called on an empty list.
    ASSERT_EQ(messages.size(), std::size_t(row.messages));
    if (row.messages > 0) {
        EXPECT_EQ(messages.front(), "Ce n'est pas un chiffre");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Amounts, KelvoConversion, ::testing::ValuesIn(kConversions), conversionName);

TEST(KelvoConversions, AnAmountPastTheLargestNumberIsAnOverflow)
{
    std::vector<std::string> messages;
    // 1 followed by 308 zeros is 1e308, which a double still holds (its largest is about 1.8e308).
    // Multiplied by 6.55957 it is past that limit, so the amount reads as a number and the
    // conversion is what overflows.
    std::string huge = "1" + std::string(308, '0');
    EXPECT_THROW((void)imports::EurosEnFrancs(engine::Value(huge),
                     [&](const std::string &message) { messages.push_back(message); }),
        workstation::Error);
    // The overflow comes as an Error alone: the message kept for amounts that are not numbers must
    // not be shown as well.
    EXPECT_TRUE(messages.empty());
}

TEST(KelvoConversions, DateInverseeCutsByPosition)
{
    // The expected text is the last four characters, then the last two of the first five, then the
    // first two. "25/12/2005" gives "2005", "12" and "25"; "1/2/2003" gives "2003", "/2" and "1/".
    const std::pair<const char *, const char *> rows[] = {
        {"25/12/2005", "20051225"}, {"01/02/2003", "20030201"},
        {"1/2/2003", "2003/21/"}, // positions, not a reading of the date
        {"", ""}, {"5", "555"}, // each part takes what there is
        {"2005", "20050520"}, {"25/12/05", "2/051225"},
        {"é1/02/2003", "200302é1"}, // characters, not bytes
    };
    for (const auto &[date, reversed] : rows)
        EXPECT_EQ(imports::DateInversee(date), reversed) << date;
}

} // namespace purgeval::test
