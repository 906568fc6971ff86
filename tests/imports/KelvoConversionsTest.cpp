// The francs/euros conversions and the reversed date: the worked values, what an amount that
// is not a number does (one message, the empty value), and the cut by positions.

#include "imports/KelvoConversions.h"

#include "workstation/Error.h"

#include <gtest/gtest.h>

namespace purgeval::test {

namespace {

struct Conversion
{
    const char *name;
    Value (*convert)(const Value &, const TellUser &);
    Value amount;
    Value expected;
    int messages; // "Ce n'est pas un chiffre" shown
};

void PrintTo(const Conversion &row, std::ostream *out)
{
    *out << row.name;
}

// clang-format off
const Conversion kConversions[] = {
    {"HundredFrancs", FrancsEnEuros, Value("100"), Value(15.24), 0},
    {"ThousandFrancs", FrancsEnEuros, Value("1000"), Value(152.45), 0},
    {"TenEuros", EurosEnFrancs, Value("10"), Value(65.6), 0},
    {"EurosWithDecimalComma", EurosEnFrancs, Value("12,5"), Value(81.99), 0},
    {"EurosBackToAThousandFrancs", EurosEnFrancs, Value("152,45"), Value(1000.01), 0},
    {"DecimalPointReadsToo", EurosEnFrancs, Value("12.5"), Value(81.99), 0},
    {"SpacesAroundAndInGroups", FrancsEnEuros, Value(" 1 000,00 "), Value(152.45), 0},
    {"NegativeAmount", FrancsEnEuros, Value("-100"), Value(-15.24), 0},
    // 2500 x 6.55957 is 16398.925; scaled by 100 the double is exactly 1639892.5, which goes
    // to the even neighbour. 1500 gives 983935.5, whose even neighbour is above.
    {"HalfGoesToEvenBelow", EurosEnFrancs, Value("2500"), Value(16398.92), 0},
    {"HalfGoesToEvenAbove", EurosEnFrancs, Value("1500"), Value(9839.36), 0},
    {"NumberZeroIsANumber", FrancsEnEuros, Value(0), Value(0.0), 0},
    {"WholeNumber", EurosEnFrancs, Value(10), Value(65.6), 0},
    {"EmptyTextGivesEmptyText", FrancsEnEuros, Value(""), Value(""), 0},
    {"EmptyValueGivesEmptyText", EurosEnFrancs, Value(), Value(""), 0},
    {"NullIsNotANumber", FrancsEnEuros, Value::null(), Value(), 1},
    {"LettersAreNotANumber", EurosEnFrancs, Value("abc"), Value(), 1},
    {"OneSpaceIsNotEmpty", EurosEnFrancs, Value(" "), Value(), 1},
    {"CurrencyMarkIsNotANumber", FrancsEnEuros, Value("12,50 F"), Value(), 1},
    {"TwoSeparatorsAreNotANumber", FrancsEnEuros, Value("1,2,3"), Value(), 1},
};
// clang-format on

std::string conversionName(const ::testing::TestParamInfo<Conversion> &row)
{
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
    Value amount = row.amount;
    Value result =
        row.convert(amount, [&](const std::string &message) { messages.push_back(message); });
    EXPECT_EQ(result, row.expected) << describe(result);
    EXPECT_EQ(amount, row.amount) << "the argument is not changed";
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
    std::string huge = "1" + std::string(308, '0');
    EXPECT_THROW((void)EurosEnFrancs(
                     Value(huge), [&](const std::string &message) { messages.push_back(message); }),
        Error);
    EXPECT_TRUE(messages.empty());
}

TEST(KelvoConversions, DateInverseeCutsByPosition)
{
    const std::pair<const char *, const char *> rows[] = {
        {"25/12/2005", "20051225"}, {"01/02/2003", "20030201"},
        {"1/2/2003", "2003/21/"}, // positions, not a reading of the date
        {"", ""}, {"5", "555"}, // each part takes what there is
        {"2005", "20050520"}, {"25/12/05", "2/051225"},
        {"é1/02/2003", "200302é1"}, // characters, not bytes
    };
    for (const auto &[date, reversed] : rows)
        EXPECT_EQ(DateInversee(date), reversed) << date;
}

} // namespace purgeval::test
