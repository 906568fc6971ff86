// A written value becomes what the column keeps, or is refused, as Jet converts.

#include "engine/Column.h"

#include "workstation/Error.h"

#include <gtest/gtest.h>

namespace purgeval::test {
namespace {

// One row of the conversion table: a value written to a column of a declared type, and either the
// value kept or the error raised. Rows that expect a refusal leave stored as an empty Value, which
// the test never reads.
struct ConversionCase
{
    const char *name;
    // Goes through columnKindOf, so a row also checks how the type name is understood: INTEGER,
    // INT and LONG are spelled differently here but all give whole numbers.
    const char *declaredType;
    engine::Value written;
    engine::Value stored; // when refused is empty
    const char *refused; // the error's text, or ""
};

// Halves go to the even neighbour, so "2,5" gives 2 and "3.5" gives 4, with comma and point both
// read as the decimal separator. The overflow rows sit outside their column's range: 256 is past a
// byte's 255, 40000 past a short's 32767, and 3e9 past a long's 2147483647.
const ConversionCase kConversions[] = {
    {"TextKeepsDigitText", "TEXT", engine::Value("01"), engine::Value("01"), ""},
    {"NumberIntoTextIsItsCStr", "VARCHAR(50)", engine::Value(81.99), engine::Value("81,99"), ""},
    {"CStrDropsTrailingZeros", "TEXT", engine::Value(65.6), engine::Value("65,6"), ""},
    {"CStrExponentFrom1E15", "TEXT", engine::Value(1e15), engine::Value("1E+15"), ""},
    {"CStrKeeps15Digits", "TEXT", engine::Value(123456789012345.0),
        engine::Value("123456789012345"), ""},
    {"BooleanIntoTextIsMinusOne", "CHAR(8)", engine::Value(true), engine::Value("-1"), ""},
    {"DigitTextIntoLong", "INTEGER", engine::Value("01"), engine::Value(std::int64_t(1)), ""},
    {"CommaHalfRoundsToEven", "LONG", engine::Value("2,5"), engine::Value(std::int64_t(2)), ""},
    {"PointHalfRoundsToEven", "INT", engine::Value("3.5"), engine::Value(std::int64_t(4)), ""},
    {"GroupedDigitsIntoLong", "INTEGER", engine::Value("1 234"), engine::Value(std::int64_t(1234)),
        ""},
    {"BooleanIntoLong", "INTEGER", engine::Value(true), engine::Value(std::int64_t(-1)), ""},
    {"EmptyTextIntoNumberRefused", "INTEGER", engine::Value(""), engine::Value(),
        "Type de données incompatible"},
    {"BlankIntoNumberRefused", "REAL", engine::Value(" "), engine::Value(),
        "Type de données incompatible"},
    {"LettersIntoNumberRefused", "SHORT", engine::Value("12a"), engine::Value(),
        "Type de données incompatible"},
    {"LongOverflow", "INTEGER", engine::Value(3e9), engine::Value(), "Dépassement de capacité"},
    {"ByteOverflow", "BYTE", engine::Value("256"), engine::Value(), "Dépassement de capacité"},
    {"ByteRefusesNegative", "BYTE", engine::Value(-1), engine::Value(), "Dépassement de capacité"},
    {"ShortOverflow", "SHORT", engine::Value(40000), engine::Value(), "Dépassement de capacité"},
    {"DecimalFromPointText", "DOUBLE", engine::Value("12.50"), engine::Value(12.5), ""},
    {"CurrencyFromCommaText", "CURRENCY", engine::Value("15,24"), engine::Value(15.24), ""},
    {"YesNoKeepsBoolean", "BIT", engine::Value(false), engine::Value(false), ""},
    {"YesNoFromNonZeroNumber", "YESNO", engine::Value(5), engine::Value(true), ""},
    {"YesNoFromZero", "BOOLEAN", engine::Value(0), engine::Value(false), ""},
    {"YesNoRefusesText", "BIT", engine::Value("Vrai"), engine::Value(),
        "Type de données incompatible"},
    {"NullIntoAnyColumn", "INTEGER", engine::Value::null(), engine::Value::null(), ""},
    {"EmptyValueWrittenAsNull", "TEXT", engine::Value(), engine::Value::null(), ""},
    {"MemoKeepsWhatIsWritten", "MEMO", engine::Value("01"), engine::Value("01"), ""},
};

// Holds no state: it only carries the row that GetParam returns.
class Conversion : public testing::TestWithParam<ConversionCase>
{
};

TEST_P(Conversion, AsJetConverts)
{
    const ConversionCase &c = GetParam();
    engine::ColumnKind kind = engine::columnKindOf(c.declaredType);
    // Tests the first character, so refused must never be a null pointer, even in a row that
    // expects a stored value.
    if (*c.refused) {
        try {
            engine::Value converted = convertForColumn(c.written, kind);
            // Reached only when the conversion returned without an error; both values are printed
            // to show what was let through.
            FAIL() << "accepted " << describe(c.written) << " as " << describe(converted);
        } catch (const workstation::Error &error) {
            // The whole text must match, so a refusal for the wrong reason, such as an overflow
            // reported as a type mismatch, fails the row.
            EXPECT_EQ(error.text(), c.refused);
        }
    } else {
        // An error thrown here is not caught by the test; GoogleTest reports it as this row's
        // failure.
        engine::Value stored = convertForColumn(c.written, kind);
        EXPECT_EQ(stored, c.stored) << describe(stored);
    }
}

// The row's name becomes the end of the test's name, as in
// ColumnKinds/Conversion.AsJetConverts/LongOverflow, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(ColumnKinds, Conversion, testing::ValuesIn(kConversions),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
} // namespace purgeval::test
