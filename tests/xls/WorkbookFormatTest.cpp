// What a cell shows under its number format, with the French settings: one table of cases,
// checked against the format engine alone, then through a workbook written by xlwt and read
// back, next to what LibreOffice's CSV export "as shown" says the same cell displays.

#include "support/Workbooks.h"
#include "xls/CellFormat.h"
#include "xls/Workbook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace purgeval::test {

namespace {

// Runs one table of cells through two checks: the format engine called directly, one test per row,
// and a whole workbook written, read back and compared with LibreOffice's export. A row holds a
// number or a text, its format code and the text expected on screen. A row added to the table
// therefore enters both checks, and needs a reason in its last field if LibreOffice shows
// something else. Built-in format numbers and values too large or undefined for a display have
// their own tests, outside the table.
struct ShownCase
{
    const char *name;
    const char *format;
    // Ignored when text is set; the text rows put 0 here.
    double number;
    const char *text; // a text cell when set
    const char *expected;
    // Why LibreOffice shows something else, when it does.
    const char *unlikeLibreOffice;
};

// "\u00A0" is the no-break space between digit groups.
// clang-format off
const ShownCase kCases[] = {
    {"GeneralDecimalComma", "General", 1234.5, nullptr, "1234,5", nullptr},
    {"GeneralNegative", "General", -1234.5, nullptr, "-1234,5", nullptr},
    {"GeneralFifteenDigits", "General", 0.1 + 0.2, nullptr, "0,3", nullptr},
    {"GeneralSocialSecurityNumberInFull", "General", 1850123456789, nullptr,
     "1850123456789", nullptr},
    {"GeneralFifteenWholeDigits", "General", 123456789012345, nullptr, "123456789012345", nullptr},
    {"GeneralExponentFrom1E15", "General", 1e15, nullptr,
     "1E+15", "the rule: exponent from 1E15 on"},
    {"GeneralSmallWithoutExponent", "General", 1.5e-7, nullptr, "0,00000015", nullptr},
    {"GeneralThird", "General", 1.0 / 3, nullptr, "0,333333333333333", nullptr},
    {"GeneralRoundsTheSixteenthDigit", "General", 2.0 / 3 * 1000, nullptr,
     "666,666666666667", nullptr},
    {"WholeHalfUp", "0", 2.5, nullptr, "3", nullptr},
    {"WholeHalfUpOdd", "0", 3.5, nullptr, "4", nullptr},
    {"NegativeRoundingToZeroHasNoSign", "0.00", -0.001, nullptr, "0,00", nullptr},
    {"TwoDecimalsOfTheShownValue", "0.00", 2.675, nullptr, "2,68", nullptr},
    {"TwoDecimalsExactHalf", "0.00", 0.125, nullptr, "0,13", nullptr},
    {"TwoDecimalsCarry", "0.00", 9.995, nullptr, "10,00", nullptr},
    {"TwoDecimalsNegative", "0.00", -1.005, nullptr, "-1,01", nullptr},
    {"Grouping", "#,##0.00", 1234567.891, nullptr, "1\u00A0234\u00A0567,89", nullptr},
    {"GroupingAfterCarry", "#,##0", 999.5, nullptr, "1\u00A0000", nullptr},
    {"GroupingNegative", "#,##0", -1234, nullptr, "-1\u00A0234", nullptr},
    {"Percent", "0%", 0.256, nullptr, "26%", "LibreOffice puts a space before % in French"},
    {"PercentDecimals", "0.00%", 0.12345, nullptr,
     "12,35%", "LibreOffice puts a space before % in French"},
    {"ScaledByThousand", "0.0,", 1234567, nullptr, "1234,6", nullptr},
    {"ScaledByMillionGrouped", "#,##0,,", 1234567890, nullptr, "1\u00A0235", nullptr},
    {"PhoneNumberDigitsInGroups", "00 00 00 00 00", 123456789, nullptr, "01 23 45 67 89", nullptr},
    {"LeadingZeros", "000000", 42, nullptr, "000042", nullptr},
    {"HashShowsNothingForZero", "#", 0, nullptr, "", nullptr},
    {"NoPointWithoutDecimals", "#.##", 5, nullptr, "5", nullptr},
    {"OptionalDecimals", "#.##", 5.5, nullptr, "5,5", nullptr},
    {"QuestionMarksPadWithSpaces", "?.??", 1.5, nullptr, "1,5 ", nullptr},
    {"NoWholePlaceholder", ".00", 12.5, nullptr, "12,50", nullptr},
    {"LiteralInQuotes", "0.00 \"€\"", 12.5, nullptr, "12,50 €", nullptr},
    {"LiteralNegative", "#,##0.00 \"F\"", -12.5, nullptr, "-12,50 F", nullptr},
    {"NegativeSectionInParentheses", "0.00;(0.00)", -3.5, nullptr, "(3,50)", nullptr},
    {"ZeroSection", "0.00;-0.00;\"zéro\"", 0, nullptr, "zéro", nullptr},
    {"EmptyZeroSection", "0;-0;;@", 0, nullptr, "", nullptr},
    {"AllSectionsEmpty", ";;;", 5, nullptr, "", nullptr},
    {"ConditionMet", "[>=100]\"grand\";\"petit\"", 150, nullptr, "grand", nullptr},
    {"ConditionNotMet", "[>=100]\"grand\";\"petit\"", 15, nullptr, "petit", nullptr},
    {"CurrencyBefore", "[$€-40C] #,##0.00", 1234.5, nullptr, "€ 1\u00A0234,50", nullptr},
    {"CurrencyAfter", "#,##0.00 [$€-40C]", 1234.5, nullptr, "1\u00A0234,50 €", nullptr},
    {"AccountingSpacesAndFill",
     "_-* #,##0.00 _€_-;-* #,##0.00 _€_-;_-* \"-\"?? _€_-;_-@_-", 1234.5, nullptr,
     " 1\u00A0234,50   ", "LibreOffice makes _€ two spaces wide"},
    {"ColourIgnored", "[Red]0.00", -2, nullptr, "-2,00", nullptr},
    {"Scientific", "0.00E+00", 12345.678, nullptr, "1,23E+04", nullptr},
    {"ScientificNegativeExponent", "0.00E+00", 0.00012345, nullptr, "1,23E-04", nullptr},
    {"Engineering", "##0.0E+0", 12345.678, nullptr, "12,3E+3", nullptr},
    {"Fraction", "# ?/?", 1.25, nullptr, "1 1/4", nullptr},
    {"FractionClosestTwoDigits", "# ?\?/?\?", 3.14159, nullptr, "3 14/99", nullptr},
    {"FractionFixedDenominator", "?/8", 0.3, nullptr, "2/8", nullptr},
    {"DayMonthYear", "dd/mm/yyyy", 38711, nullptr, "25/12/2005", nullptr},
    {"ShortDayMonthYear", "d/m/yy", 38711, nullptr, "25/12/05", nullptr},
    {"DayAndMonthNames", "dddd d mmmm yyyy", 38711, nullptr, "dimanche 25 décembre 2005", nullptr},
    {"AbbreviatedNames", "ddd dd mmm yy", 38718, nullptr, "dim. 01 janv. 06", nullptr},
    {"MonthInitial", "mmmmm", 38711, nullptr, "d", nullptr},
    {"MonthWithAccent", "mmmm", 38749, nullptr, "février", nullptr},
    {"Time", "hh:mm:ss", 38711.75, nullptr, "18:00:00", nullptr},
    {"TwelveHours", "h:mm AM/PM", 38711.0416666666667, nullptr, "1:00 AM", nullptr},
    {"Noon", "hh:mm:ss AM/PM", 0.5, nullptr, "12:00:00 PM", nullptr},
    {"ElapsedHours", "[h]:mm:ss", 1.5, nullptr, "36:00:00", nullptr},
    {"TenthsOfSecond", "mm:ss.0", 0.000123, nullptr, "00:10,6", nullptr},
    {"ElapsedMinutes", "[mm]:ss", 0.1, nullptr, "144:00", nullptr},
    {"SecondsRoundIntoNextDay", "dd/mm/yyyy hh:mm", 38711.999999, nullptr,
     "26/12/2005 00:00", nullptr},
    {"FictitiousLeapDay1900", "dd/mm/yyyy", 60, nullptr,
     "29/02/1900", "the spreadsheet's calendar has a 29 February 1900"},
    {"FirstOfMarch1900", "dd/mm/yyyy", 61, nullptr, "01/03/1900", nullptr},
    {"FirstDay", "dd/mm/yyyy", 1, nullptr,
     "01/01/1900", "the spreadsheet's calendar has a 29 February 1900"},
    {"DayZero", "dd/mm/yyyy", 0, nullptr,
     "00/01/1900", "the spreadsheet's calendar has a 29 February 1900"},
    {"NegativeDateAsNumber", "dd/mm/yyyy", -5, nullptr,
     "-5", "the spreadsheet's calendar starts in 1900"},
    {"LastDay", "yyyy-mm-dd", 2958465, nullptr, "9999-12-31", nullptr},
    {"DotsInDate", "dd.mm.yyyy", 38711, nullptr, "25.12.2005", nullptr},
    {"UpperCaseCodes", "D-MMM-YY", 38711, nullptr, "25-déc.-05", nullptr},
    {"HoursMinutes", "h:mm", 0.75, nullptr, "18:00", nullptr},
    {"NumberUnderTextFormat", "@", 12.5, nullptr, "12,5", nullptr},
    {"TextUnderTextFormat", "@", 0, "texte", "texte", nullptr},
    {"TextWithLiteral", "\"Réf \"@", 0, "X1", "Réf X1", nullptr},
    {"TextUnderNumberFormat", "0.00", 0, "texte", "texte", nullptr},
    {"TextSection", "0;-0;0;\"T:\"@", 0, "abc", "T:abc", nullptr},
    {"TextKeepsItsSpaces", "General", 0, "  espaces  ", "  espaces  ", nullptr},
};
// clang-format on

void PrintTo(const ShownCase &row, std::ostream *out)
{
    *out << row.name;
}

// GoogleTest takes only letters, digits and underscores in a parameterized test's name, and each
// name once per suite, so the names in the table must follow that too.
std::string caseName(const ::testing::TestParamInfo<ShownCase> &info)
{
    return info.param.name;
}

std::string shown(const xls::CellFormat &format, const ShownCase &row)
{
    // The pointer is tested, not the content: an empty string would still count as a text cell.
    return row.text ? format.text(row.text) : format.number(row.number, false);
}

} // namespace

// Adds nothing of its own; TEST_P needs a fixture class that carries the type of the parameter.
class CellFormatShows : public ::testing::TestWithParam<ShownCase>
{
};

TEST_P(CellFormatShows, TheFormattedText)
{
    const ShownCase &row = GetParam();
    // Decimal rounding starts from the number as it is shown, not from its binary value: 2.675 is
    // stored slightly below that, yet gives 2,68. Times are fractions of a day: 0.000123 × 86400
    // is 10.6272 seconds, shown as 00:10,6. Rounding may carry into the date: 0.999999 of a day is
    // 86399.91 seconds, which becomes midnight of the next day. A fraction takes the closest
    // denominator allowed, so 3.14159 gives 14/99 (0.1414) rather than 1/7 (0.1429).
    EXPECT_EQ(shown(xls::CellFormat(row.format), row), row.expected) << row.format;
}

// The rows are copied into the suite, but their strings are only pointers, so they have to be
// literals or otherwise outlive the tests.
INSTANTIATE_TEST_SUITE_P(Formats, CellFormatShows, ::testing::ValuesIn(kCases), caseName);

TEST(CellFormat, BuiltInFormatsAsTheFrenchEditionShowsThem)
{
    struct Row
    {
        int index;
        double number;
        const char *expected;
    };
    // In the row for 45, 0.0006944 × 86400 is 59.996 seconds: it has to round to a full minute,
    // 01:00, and not show 60 seconds. The row for 99 expects the number as General shows it.
    const Row rows[] = {
        {0, 1234.5, "1234,5"},
        {2, 3.14159, "3,14"},
        {4, 1234.5, "1\u00A0234,50"},
        {7, -1234.5, "-1\u00A0234,50 €"},
        {10, 0.5, "50,00%"},
        {14, 38711, "25/12/2005"},
        {15, 38711, "25-déc.-05"},
        {22, 38711.75, "25/12/2005 18:00"},
        {45, 0.0006944, "01:00"},
        {49, 7, "7"},
        {99, 7.5, "7,5"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.index);
        // The code looked up for the index goes through the same constructor as a custom format,
        // so a failure may come from the lookup or from the engine.
        EXPECT_EQ(
            xls::CellFormat(xls::CellFormat::builtinCode(row.index)).number(row.number, false),
            row.expected);
    }
}

TEST(CellFormat, ValuesNoDisplayCanHold)
{
    EXPECT_EQ(xls::CellFormat("").number(12.5, false), "12,5"); // no code: General
    xls::CellFormat general("General");
    // A value that is not a number shows an error text, as a cell would, instead of digits.
    EXPECT_EQ(general.number(std::nan(""), false), "#NOMBRE!");
    EXPECT_EQ(general.number(-1e300, false), "-1E+300");
    xls::CellFormat date("dd/mm/yyyy");
    // Far past 2958465, the last day in the table above, no date exists: the number is shown as
    // General would show it.
    EXPECT_EQ(date.number(1e300, false), "1E+300");
    xls::CellFormat grouped("#,##0.00");
    // 301 digits in 101 groups, each space two bytes of UTF-8, and ",00".
    EXPECT_EQ(grouped.number(1e300, false).size(), 301u + 100u * 2 + 3u);
}

TEST(WorkbookDisplay, MatchesWhatLibreOfficeShows)
{
    ScratchFolder folder;
    XlsBook book;
    XlsSheet &sheet = book.sheet("Formats");
    // Spreadsheet rows count from 1, so the first case goes to A1, and each later one to the next
    // cell of the column.
    int row = 1;
    for (const ShownCase &shownCase : kCases) {
        std::string address = "A" + std::to_string(row++);
        // The same choice as in shown(), so that a row means the same cell in both checks.
        if (shownCase.text)
            sheet.text(address, shownCase.text, shownCase.format);
        else
            sheet.number(address, shownCase.number, shownCase.format);
    }
    // The file has to be complete before the two readings below, which both start from it.
    writeWorkbook(folder / "formats.xls", book);

    xls::Workbook workbook = xls::Workbook::open(folder / "formats.xls", "formats.xls");
    // Cell address to displayed text. Looking up an address that the export lacks yields an empty
    // string, so a missing cell fails the comparison unless the expected text is itself empty.
    std::map<std::string, std::string> libreOffice = libreOfficeShows(folder / "formats.xls");
    // The second pass must walk the table in the same order from the same start, since the address
    // is the only link between a case and its cell.
    row = 1;
    for (const ShownCase &shownCase : kCases) {
        SCOPED_TRACE(shownCase.name);
        std::string address = "A" + std::to_string(row++);
        EXPECT_EQ(workbook.text(address), shownCase.expected);
        // A stated difference is checked as well: should LibreOffice come to show the expected
        // text, the row fails until its reason is removed. The macros can stand here without
        // braces because GoogleTest writes them to be safe before an else.
        if (!shownCase.unlikeLibreOffice)
            EXPECT_EQ(libreOffice[address], shownCase.expected);
        else
            EXPECT_NE(libreOffice[address], shownCase.expected) << "no longer unlike LibreOffice";
    }
}

} // namespace purgeval::test
