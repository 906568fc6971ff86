// A written value becomes what the column keeps, or is refused, as Jet converts.

#include "engine/Column.h"

#include "workstation/Error.h"

#include <gtest/gtest.h>

namespace purgeval::data {
namespace {

// Puts each row of a table through columnKindOf and then convertForColumn, as a separate test, so
// the SQL type names are covered along with the conversions themselves. The refused text decides
// what is checked: when it is empty, the result must equal stored; otherwise an Error must be
// thrown with exactly that text.
struct ConversionCase
{
    // Becomes the last part of the test's name, so gtest needs it unique in the table and free of
    // spaces and accents.
    const char *name;
    const char *declaredType;
    Value written;
    Value stored; // when refused is empty
    // Must not be null, even in an accepted row: the test dereferences it to choose its branch.
    const char *refused; // the error's text, or ""
};

// Text is read with either a comma or a point as decimal sign, while a number turned into text
// gets a comma: 81.99 becomes "81,99". Halves go to the even neighbour, so "2,5" gives 2 and "3.5"
// gives 4. True becomes -1 in number and text columns, but a yes/no column keeps a boolean, with 5
// read as true.
const ConversionCase kConversions[] = {
    {"TextKeepsDigitText", "TEXT", Value("01"), Value("01"), ""},
    {"NumberIntoTextIsItsCStr", "VARCHAR(50)", Value(81.99), Value("81,99"), ""},
    {"CStrDropsTrailingZeros", "TEXT", Value(65.6), Value("65,6"), ""},
    {"CStrExponentFrom1E15", "TEXT", Value(1e15), Value("1E+15"), ""},
    {"CStrKeeps15Digits", "TEXT", Value(123456789012345.0), Value("123456789012345"), ""},
    {"BooleanIntoTextIsMinusOne", "CHAR(8)", Value(true), Value("-1"), ""},
    {"DigitTextIntoLong", "INTEGER", Value("01"), Value(std::int64_t(1)), ""},
    {"CommaHalfRoundsToEven", "LONG", Value("2,5"), Value(std::int64_t(2)), ""},
    {"PointHalfRoundsToEven", "INT", Value("3.5"), Value(std::int64_t(4)), ""},
    {"GroupedDigitsIntoLong", "INTEGER", Value("1 234"), Value(std::int64_t(1234)), ""},
    {"BooleanIntoLong", "INTEGER", Value(true), Value(std::int64_t(-1)), ""},
    {"EmptyTextIntoNumberRefused", "INTEGER", Value(""), Value(), "Type de données incompatible"},
    {"BlankIntoNumberRefused", "REAL", Value(" "), Value(), "Type de données incompatible"},
    {"LettersIntoNumberRefused", "SHORT", Value("12a"), Value(), "Type de données incompatible"},
    {"LongOverflow", "INTEGER", Value(3e9), Value(), "Dépassement de capacité"},
    {"ByteOverflow", "BYTE", Value("256"), Value(), "Dépassement de capacité"},
    {"ByteRefusesNegative", "BYTE", Value(-1), Value(), "Dépassement de capacité"},
    {"ShortOverflow", "SHORT", Value(40000), Value(), "Dépassement de capacité"},
    {"DecimalFromPointText", "DOUBLE", Value("12.50"), Value(12.5), ""},
    {"CurrencyFromCommaText", "CURRENCY", Value("15,24"), Value(15.24), ""},
    {"YesNoKeepsBoolean", "BIT", Value(false), Value(false), ""},
    {"YesNoFromNonZeroNumber", "YESNO", Value(5), Value(true), ""},
    {"YesNoFromZero", "BOOLEAN", Value(0), Value(false), ""},
    {"YesNoRefusesText", "BIT", Value("Vrai"), Value(), "Type de données incompatible"},
    {"NullIntoAnyColumn", "INTEGER", Value::null(), Value::null(), ""},
    {"EmptyValueWrittenAsNull", "TEXT", Value(), Value::null(), ""},
    {"MemoKeepsWhatIsWritten", "MEMO", Value("01"), Value("01"), ""},
};

class Conversion : public testing::TestWithParam<ConversionCase>
{
};

TEST_P(Conversion, AsJetConverts)
{
    const ConversionCase &c = GetParam();
    ColumnKind kind = columnKindOf(c.declaredType);
    if (*c.refused) {
        try {
            Value converted = convertForColumn(c.written, kind);
            // Reached only if the conversion let the value through; FAIL then records what it
            // became and leaves the test.
            FAIL() << "accepted " << describe(c.written) << " as " << describe(converted);
        } catch (const Error &error) {
            EXPECT_EQ(error.text(), c.refused);
        }
    } else {
        Value stored = convertForColumn(c.written, kind);
        EXPECT_EQ(stored, c.stored) << describe(stored);
    }
}

INSTANTIATE_TEST_SUITE_P(ColumnKinds, Conversion, testing::ValuesIn(kConversions),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
} // namespace purgeval::data
