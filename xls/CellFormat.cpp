/*
 * Turns a cell's value into the text that a number format code makes of it, with French names and
 * a decimal comma. Building a CellFormat splits the code at its semicolons, cuts each section into
 * items and then settles once what each item means, because a letter or comma depends on its
 * neighbours. Formatting afterwards only reads those sections: it picks one by condition or sign,
 * passes the magnitude to the renderer for that kind of section, and adds the minus sign last.
 * Numbers are rounded as decimal digits rather than as doubles, so the text follows what 15
 * significant digits show.
 */
#include "xls/CellFormat.h"

#include "workstation/Characters.h"
#include "workstation/Regional.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace purgeval::xls {

namespace {

// U+00A0 in UTF-8, so each separator takes two bytes in the output.
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// Indexed by month - 1. Each name starts with an ASCII letter, which lets the one-letter month
// form cut off a single byte.
const std::array<std::string_view, 12> kMonthNames = {"janvier", "février", "mars", "avril", "mai",
    "juin", "juillet", "août", "septembre", "octobre", "novembre", "décembre"};
const std::array<std::string_view, 12> kMonthAbbreviations = {"janv.", "févr.", "mars", "avr.",
    "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."};
// Sunday comes first, to match DateParts::weekday; both day tables are indexed by it directly.
const std::array<std::string_view, 7> kDayNames = {
    "dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
const std::array<std::string_view, 7> kDayAbbreviations = {
    "dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."};

// A non-negative number as decimal digits: value = 0.digits x 10^exponent, with at most 15
// significant digits (what the workbook's own display keeps of a double) and no trailing zero.
// Zero has no digits.
struct Decimal
{
    // Starts with a nonzero digit when it comes from decimalOf, so exponent alone tells how many
    // digits the whole part has.
    std::string digits;
    // Zero or negative for numbers below 1: 0.05 is digits "5" with exponent -1.
    int exponent = 0;
};

// Prints the number in scientific form and takes the text apart. 1234.5 prints as
// 1.23450000000000e+03, which gives digits "12345" and exponent 4, that is 0.12345 x 10^4.
Decimal decimalOf(double value)
{
    Decimal d;
    // Written as a negation so that NaN also lands here. Zero, negative and infinite input all
    // give the empty Decimal, so callers pass magnitudes and sort out infinity themselves.
    if (!(value > 0) || !std::isfinite(value))
        return d;
    // d.dddddddddddddde[+-]xx, correctly rounded to 15 significant digits.
    char buffer[40];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    std::string_view text(buffer, std::size_t(result.ptr - buffer));
    std::size_t e = text.find('e');
    d.digits += text[0];
    d.digits += text.substr(2, e - 2);
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so the plus has to be stepped over.
    std::from_chars(
        text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    // The printed form has one digit before the point and Decimal has none, hence one more power
    // of ten.
    d.exponent = exponent + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.exponent = 0;
    return d;
}

// Rounds half away from zero to decimals places after the point; gives the whole part's digits
// ("" for zero) and exactly decimals fraction digits.
void roundDecimal(Decimal d, int decimals, std::string &whole, std::string &fraction)
{
    // For 2.675 at two decimals, exponent 1 gives keep = 3: the fourth digit, 5, rounds "267" up
    // to "268", and the result is "2" and "68".
    int keep = d.exponent + decimals; // digits of d.digits kept
    // With keep below zero the number is under a tenth of the last place shown, so it is zero.
    // With keep equal to zero the first digit still decides: 0.5 at no decimals has to become 1.
    if (keep < 0 || d.digits.empty()) {
        d.digits.clear();
    } else if (std::size_t(keep) < d.digits.size()) {
        bool up = d.digits[std::size_t(keep)] >= '5';
        d.digits.resize(std::size_t(keep));
        if (up) {
            int i = keep - 1;
            // Carries through trailing nines; i ends at -1 when all the kept digits were nines, or
            // when none were kept.
            while (i >= 0 && d.digits[std::size_t(i)] == '9')
                d.digits[std::size_t(i--)] = '0';
            if (i >= 0) {
                ++d.digits[std::size_t(i)];
            } else {
                // The carry makes a new leading digit, so the point moves too: 9.99 at one decimal
                // goes from "99" to "100" with exponent 2, giving "10" and "0".
                d.digits.insert(d.digits.begin(), '1');
                ++d.exponent;
            }
        }
    }
    whole.clear();
    fraction.clear();
    for (int i = 0; i < d.exponent; ++i)
        whole += std::size_t(i) < d.digits.size() ? d.digits[std::size_t(i)] : '0';
    // A negative i stands for a zero between the point and the first digit: 0.05 starts at i = -1
    // and gives "05". The loop runs exactly decimals times, whatever digits are left.
    for (int i = d.exponent; i < d.exponent + decimals; ++i)
        fraction += i >= 0 && std::size_t(i) < d.digits.size() ? d.digits[std::size_t(i)] : '0';
    std::size_t zeros = whole.find_first_not_of('0');
    whole.erase(0, zeros == std::string::npos ? whole.size() : zeros);
}

std::string twoDigits(long long n)
{
    std::string text = std::to_string(n);
    return text.size() < 2 ? "0" + text : text;
}

// Puts a separator wherever a multiple of three digits remains: "1234567" is split before the 2
// and the 5. It counts bytes, so the input must be plain ASCII digits.
std::string groupDigits(const std::string &digits)
{
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += kNoBreakSpace;
        out += digits[i];
    }
    return out;
}

// Length in bytes of the character that starts at at, read from its lead byte and cut to what is
// left of text, so a character broken off at the end cannot push the caller's substring past it.
// at must be within text.
std::size_t utf8Length(std::string_view text, std::size_t at)
{
    unsigned char c = static_cast<unsigned char>(text[at]);
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(length, text.size() - at);
}

// Only text is lowered, so word must be given in lower case. at may equal text.size() but not
// exceed it, or the subtraction would wrap.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (workstation::asciiLower(text[at + i]) != word[i])
            return false;
    }
    return true;
}

// day may be 0, for serial 0 of the 1900 system. month stays between 1 and 12 even then, because
// it indexes the name tables.
struct CivilDate
{
    int year;
    int month;
    int day;
};

// Days since 1970-01-01 to a date of the proleptic Gregorian calendar.
CivilDate civilFromDays(long long z)
{
    // Counts from 1 March of year 0 instead, so that each counted year ends with February and a
    // leap day comes last. Day 0 becomes 719468, which lies in era 4, year 369 of it, day 306 of
    // that year: 1 January 1970.
    z += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so negative days are
    // shifted first to get the floor.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March: 0 is March, 10 and 11 are January and February. Those two belong to the
    // next civil year, which is why the return adds one to y.
    long long mp = (5 * doy + 2) / 153;
    int d = int(doy - (153 * mp + 2) / 5 + 1);
    int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {int(y + (m <= 2)), m, d};
}

} // namespace

// One token of a section. parseSection gives it a first kind from the characters alone, and the
// settle functions may change that kind afterwards; the renderers see the settled one. What text
// and count mean depends on kind.
struct CellFormat::Item
{
    enum Kind {
        Literal,
        General,
        Digit, // text is "0", "#" or "?"
        Point, // the decimal point
        Comma, // grouping or scaling, decided per section
        Percent,
        Exponent, // text is "+" or "-"
        Slash,
        Denominator, // a fixed denominator, count is its value
        TextValue, // @
        Year,
        Month,
        // Not produced by parsing, which reads every m as Month; settleDate turns some of those
        // into this.
        Minute,
        Day,
        Hour,
        Second,
        SecondFraction, // count digits
        AmPm, // text is "AM/PM", "am/pm", "A/P"...
        ElapsedHours,
        ElapsedMinutes,
        ElapsedSeconds,
    };
    Kind kind;
    // For a literal, the text to output. Other kinds mostly keep the source characters, which are
    // shown as they are if the item later becomes literal.
    std::string text;
    // For date and time items, the number of letters in the run, which selects the form shown: mmm
    // is a short name, mm two digits.
    int count = 0;
};

// One semicolon-separated part of a code. parseSection fills the items and the condition, settle
// fills the flags and the short-way fields, and rendering takes it as const. The flags are worked
// out in a fixed order, since findSimpleShape reads the ones set before it.
struct CellFormat::Section
{
    std::vector<Item> items;
    bool hasCondition = false;
    std::string conditionOperator;
    double conditionValue = 0;
    bool isDate = false;
    bool isText = false; // only literals and @
    // Set when there are no items at all, as in each part of ";;;", and then the section shows
    // nothing. A section with only a colour or a condition is empty too, since neither leaves an
    // item.
    bool empty = true;
    bool hasGeneral = false;
    bool twelveHour = false;
    bool grouping = false;
    bool scientific = false;
    bool fraction = false;
    // The number of percent signs, each multiplying the value by 100.
    int percent = 0;
    int scaling = 0; // trailing commas: a division by 1000 each
    // How many decimals of a second the section shows, 0 to 3. Times are rounded to this unit
    // before being split into fields.
    int secondDecimals = 0;
    // The common shapes ("0", "0.00", "#,##0.00 €", "0%") take a short way: text before the
    // number, whole digits of which at least minWhole shown, decimals, text after.
    bool simple = false;
    std::string prefix;
    std::string suffix;
    int minWhole = 0;
    int decimals = 0;

    // Takes the signed value, unlike the renderers, which take the magnitude. The sign "=" has no
    // test of its own and reaches the last line.
    bool matches(double value) const
    {
        const std::string &op = conditionOperator;
        if (op == "<")
            return value < conditionValue;
        if (op == "<=" || op == "=<")
            return value <= conditionValue;
        if (op == ">")
            return value > conditionValue;
        if (op == ">=" || op == "=>")
            return value >= conditionValue;
        if (op == "<>")
            return value != conditionValue;
        return value == conditionValue;
    }
};

namespace {

using Item = CellFormat::Item;
using Section = CellFormat::Section;

// Joins neighbouring literals into one item. settleMarks depends on it: the 16 of "# ?/16" arrives
// a character at a time and must be read as one denominator.
void addLiteral(Section &section, std::string_view text)
{
    if (!section.items.empty() && section.items.back().kind == Item::Literal)
        section.items.back().text += text;
    else
        section.items.push_back({Item::Literal, std::string(text)});
}

// Handles the content between [ and ]. Elapsed time is tested first, as a run of one letter: [hh]
// gives ElapsedHours with a width of 2, while [Magenta] is not all m and falls through.
void readBracket(Section &section, std::string_view content)
{
    // Empty content would pass the test for "nothing but h" below and become an elapsed hour.
    if (content.empty())
        return;
    std::string lowered;
    for (char c : content)
        lowered += workstation::asciiLower(c);
    if (lowered.find_first_not_of('h') == std::string::npos) {
        section.items.push_back({Item::ElapsedHours, "", int(lowered.size())});
    } else if (lowered.find_first_not_of('m') == std::string::npos) {
        section.items.push_back({Item::ElapsedMinutes, "", int(lowered.size())});
    } else if (lowered.find_first_not_of('s') == std::string::npos) {
        section.items.push_back({Item::ElapsedSeconds, "", int(lowered.size())});
    } else if (content.front() == '$') {
        // [$€-40C]: a currency sign and a locale; [$-40C]: a locale alone.
        std::string_view sign = content.substr(1);
        sign = sign.substr(0, sign.find('-'));
        addLiteral(section, sign);
    } else if (content.front() == '<' || content.front() == '>' || content.front() == '=') {
        // Splits the comparison signs from the number: ">=100" gives ">=" and 100. Without signs
        // followed by a readable number, the section simply has no condition.
        std::size_t end = content.find_first_not_of("<>=");
        if (end == std::string_view::npos)
            return;
        std::optional<double> value = workstation::regional::readNumber(content.substr(end));
        if (!value)
            return;
        section.hasCondition = true;
        section.conditionOperator = std::string(content.substr(0, end));
        section.conditionValue = *value;
    }
    // Colours ([Red], [Couleur10]) and other switches change nothing in the text.
}

// Cuts one section into items from left to right. Quotes, escapes and brackets are tested before
// the placeholder and date letters, so that nothing inside them is taken for a token. Each branch
// must move i forward, and i may end past the end of code.
Section parseSection(std::string_view code)
{
    Section section;
    std::size_t i = 0;
    while (i < code.size()) {
        char c = code[i];
        char l = workstation::asciiLower(c);
        if (c == '"') {
            std::size_t end = code.find('"', i + 1);
            // A quote that is not closed takes the rest of the section; a bracket below does the
            // same.
            if (end == std::string_view::npos)
                end = code.size();
            addLiteral(section, code.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '\\' || c == '_' || c == '*') {
            // Measured as a whole UTF-8 character so that "\€" or "_€" consumes all three bytes of
            // the sign. It is 0 when the mark is the last character.
            std::size_t length = i + 1 < code.size() ? utf8Length(code, i + 1) : 0;
            // "\x" is x; "_x" is a space as wide as x, one space in text; "*x" repeats x to
            // fill the column, and there is no column.
            if (c == '\\')
                addLiteral(section, code.substr(i + 1, length));
            else if (c == '_')
                addLiteral(section, " ");
            // The character after the mark is consumed in all three cases, so the "-" of "_-" is
            // not also output as a literal.
            i += 1 + length;
        } else if (c == '[') {
            std::size_t end = code.find(']', i + 1);
            if (end == std::string_view::npos)
                end = code.size();
            readBracket(section, code.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (startsWithNoCase(code, i, "general")) {
            section.items.push_back({Item::General, ""});
            i += 7;
        } else if (startsWithNoCase(code, i, "am/pm")) {
            // Matched before the single date letters, because the m of "am/pm" would otherwise be
            // read as a month. The spelling is kept, since the output uses the same letters.
            section.items.push_back({Item::AmPm, std::string(code.substr(i, 5))});
            i += 5;
        } else if (startsWithNoCase(code, i, "a/p")) {
            section.items.push_back({Item::AmPm, std::string(code.substr(i, 3))});
            i += 3;
        } else if (c == '0' || c == '#' || c == '?') {
            section.items.push_back({Item::Digit, std::string(1, c)});
            ++i;
        } else if (c == '.') {
            section.items.push_back({Item::Point, "."});
            ++i;
        } else if (c == ',') {
            section.items.push_back({Item::Comma, ","});
            ++i;
        } else if (c == '%') {
            section.items.push_back({Item::Percent, "%"});
            // An e counts as an exponent only with a sign right after it; any other e is ordinary
            // text.
            ++i;
        } else if (l == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            section.items.push_back({Item::Exponent, std::string(1, code[i + 1])});
            i += 2;
        } else if (c == '/') {
            section.items.push_back({Item::Slash, "/"});
            ++i;
        } else if (c == '@') {
            section.items.push_back({Item::TextValue, ""});
            ++i;
        } else if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') {
            // A run of the same letter, in either case, is one item, and its length picks the form
            // shown.
            std::size_t end = i;
            while (end < code.size() && workstation::asciiLower(code[end]) == l)
                ++end;
            int count = int(end - i);
            Item::Kind kind = l == 'y' ? Item::Year
                : l == 'm'             ? Item::Month
                : l == 'd'             ? Item::Day
                : l == 'h'             ? Item::Hour
                                       : Item::Second;
            section.items.push_back({kind, std::string(code.substr(i, end - i)), count});
            i = end;
        } else {
            // Copies a whole character, so that a bare € does not get split into bytes.
            std::size_t length = utf8Length(code, i);
            addLiteral(section, code.substr(i, length));
            i += length;
        }
    }
    return section;
}

// One such item is enough to make settle treat the whole section as a date. SecondFraction is left
// out because it is made only once the section is known to be a date.
bool isDateItem(Item::Kind kind)
{
    switch (kind) {
    case Item::Year:
    case Item::Month:
    case Item::Minute:
    case Item::Day:
    case Item::Hour:
    case Item::Second:
    case Item::AmPm:
    case Item::ElapsedHours:
    case Item::ElapsedMinutes:
    case Item::ElapsedSeconds:
        return true;
    default:
        return false;
    }
}

// Marks a number section of the shape [text] #,##0[.00] [text] as simple.
void findSimpleShape(Section &section)
{
    // These flags must be set by now, which is why settle calls this last. Returning from here on
    // leaves simple false, and the section takes the longer renderers.
    if (section.scientific || section.fraction || section.hasGeneral || section.empty)
        return;
    const std::vector<Item> &items = section.items;
    std::size_t i = 0;
    std::string prefix;
    for (; i < items.size() && (items[i].kind == Item::Literal || items[i].kind == Item::Percent);
         ++i)
        prefix += items[i].text;
    int whole = 0;
    int minWhole = 0;
    for (; i < items.size() && (items[i].kind == Item::Digit || items[i].kind == Item::Comma);
         ++i) {
        // settlePointAndCommas has already recorded what a comma does, so it adds nothing to the
        // shape.
        if (items[i].kind == Item::Comma)
            continue;
        // A ? may need a space in place of a digit, and a # after a 0 breaks the usual order;
        // renderPlain deals with both slot by slot.
        if (items[i].text == "?" || (items[i].text == "#" && minWhole > 0))
            return;
        ++whole;
        minWhole += items[i].text == "0";
    }
    if (whole == 0)
        return;
    int decimals = 0;
    if (i < items.size() && items[i].kind == Item::Point) {
        for (++i;
             i < items.size() && (items[i].kind == Item::Digit || items[i].kind == Item::Comma);
             ++i) {
            if (items[i].kind == Item::Comma)
                continue;
            // A # or ? among the decimals hides trailing zeros, which the short way cannot do.
            if (items[i].text != "0")
                return;
            ++decimals;
        }
        // "0." shows a decimal comma with nothing after it, and the short way writes the comma
        // only when there are decimals.
        if (decimals == 0)
            return;
    }
    std::string suffix;
    for (; i < items.size(); ++i) {
        if (items[i].kind != Item::Literal && items[i].kind != Item::Percent
            && items[i].kind != Item::Comma)
            return;
        // Commas kept here have had their text cleared, so they add nothing. For `#,##0.00 "€"`
        // the result is an empty prefix, minWhole 1, decimals 2 and suffix " €".
        suffix += items[i].text;
    }
    section.simple = true;
    section.prefix = std::move(prefix);
    section.suffix = std::move(suffix);
    section.minWhole = minWhole;
    section.decimals = decimals;
}

// Whether the m or mm at i of a date section's items counts minutes: right after an hour (the
// items before it already settled) or else right before a second, literals between.
bool countsMinutes(const std::vector<Item> &settled, const std::vector<Item> &items, std::size_t i)
{
    // Looks back through the settled items because slashes and the like are already literals
    // there. In "h:mm" the nearest item that is not literal is the hour, so mm is minutes; in
    // "dd/mm" it is the day, so the search goes on forward.
    for (std::size_t j = settled.size(); j-- > 0;) {
        if (settled[j].kind == Item::Literal)
            continue;
        if (settled[j].kind == Item::Hour || settled[j].kind == Item::ElapsedHours)
            return true;
        break;
    }
    // This is what makes the mm of "mm:ss" minutes although no hour comes before it.
    for (std::size_t j = i + 1; j < items.size(); ++j) {
        if (items[j].kind == Item::Literal)
            continue;
        return items[j].kind == Item::Second;
    }
    return false;
}

// A date section: a point and zeros after a second are its fraction (three digits at most),
// m and mm may count minutes, and what is neither date nor time is literal text.
void settleDate(Section &section)
{
    // Builds a new list rather than changing items in place, since both the look back in
    // countsMinutes and the test for a preceding second need the two lists side by side.
    std::vector<Item> &items = section.items;
    std::vector<Item> settled;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item item = items[i];
        if (item.kind == Item::AmPm)
            section.twelveHour = true;
        if (item.kind == Item::Point && i + 1 < items.size() && items[i + 1].kind == Item::Digit
            && items[i + 1].text == "0" && i > 0
            && (items[i - 1].kind == Item::Second || items[i - 1].kind == Item::ElapsedSeconds)) {
            int count = 0;
            // All the zeros are consumed even though at most three are shown: "ss.0000" gives a
            // fraction of three digits and no stray zero.
            while (i + 1 < items.size() && items[i + 1].kind == Item::Digit
                && items[i + 1].text == "0") {
                ++count;
                ++i;
            }
            section.secondDecimals = std::min(count, 3);
            settled.push_back({Item::SecondFraction, "", std::min(count, 3)});
            continue;
        }
        // Three letters or more are a month name wherever they stand, so only m and mm are put to
        // the test.
        if (item.kind == Item::Month && item.count <= 2 && countsMinutes(settled, items, i))
            item.kind = Item::Minute;
        if (!isDateItem(item.kind) && item.kind != Item::Literal
            && item.kind != Item::SecondFraction) {
            // An Exponent item holds just its sign, so the E has to be put back to show the code's
            // text.
            Item literal {Item::Literal, item.kind == Item::Exponent ? "E" + item.text : item.text};
            if (item.kind == Item::TextValue || item.kind == Item::General)
                literal.text.clear();
            if (!settled.empty() && settled.back().kind == Item::Literal)
                settled.back().text += literal.text;
            else
                settled.push_back(literal);
            continue;
        }
        settled.push_back(item);
    }
    items = std::move(settled);
}

// The decimal point is the first point; a later one is literal. Commas between whole-part
// digit placeholders group; commas right after the last digit placeholder scale by 1000.
void settlePointAndCommas(Section &section)
{
    // point equals items.size() when there is none, which makes every item count as before the
    // point in the tests below.
    std::vector<Item> &items = section.items;
    std::size_t point = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == Item::Point) {
            if (point == items.size())
                point = i;
            else
                items[i] = {Item::Literal, "."};
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != Item::Comma)
            continue;
        bool digitBefore = false;
        bool digitAfter = false;
        for (std::size_t j = 0; j < i; ++j)
            digitBefore = digitBefore || items[j].kind == Item::Digit;
        // Steps over a run of commas, so that each comma of the run is judged by what follows the
        // whole run.
        std::size_t j = i + 1;
        while (j < items.size() && items[j].kind == Item::Comma)
            ++j;
        bool digitNext = j < items.size() && items[j].kind == Item::Digit;
        for (std::size_t k = i + 1; k < items.size(); ++k)
            digitAfter = digitAfter || items[k].kind == Item::Digit;
        // The text is cleared in both this case and the next because the comma has become a
        // setting and must not be printed. In "#,##0" it groups.
        if (digitBefore && digitNext && i < point) {
            section.grouping = true;
            items[i].text.clear();
        } else if (digitBefore && (!digitAfter || (j == point))) {
            ++section.scaling;
            items[i].text.clear();
        } else {
            items[i].kind = Item::Literal;
        }
    }
}

// Percent signs scale by 100; an E+ or E- before a digit placeholder makes the section
// scientific, a slash between digit placeholders (or before a fixed denominator) a fraction;
// otherwise both are literal.
void settleMarks(Section &section, bool hasDigits)
{
    std::vector<Item> &items = section.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item &item = items[i];
        if (item.kind == Item::Percent) {
            ++section.percent;
        } else if (item.kind == Item::Exponent) {
            bool digitAfter = i + 1 < items.size() && items[i + 1].kind == Item::Digit;
            // renderScientific searches for an Exponent item without a bound, so this flag may be
            // set only when one stays in the list. Those that do not qualify become literals, so
            // the first one found is a real one.
            if (digitAfter && hasDigits)
                section.scientific = true;
            else
                item = {Item::Literal, std::string("E") + item.text};
        } else if (item.kind == Item::Slash) {
            // The same holds for renderFraction and its search for a Slash.
            bool digitBefore = i > 0 && items[i - 1].kind == Item::Digit;
            std::size_t j = i + 1;
            if (digitBefore && j < items.size() && items[j].kind == Item::Digit) {
                section.fraction = true;
            } else if (digitBefore && j < items.size() && items[j].kind == Item::Literal
                && !items[j].text.empty() && items[j].text[0] >= '1' && items[j].text[0] <= '9') {
                // A fixed denominator: "# ?/8".
                std::string &text = items[j].text;
                std::size_t digits = text.find_first_not_of("0123456789");
                // Six digits at most, so the value fits an int. The first is 1 to 9, so the
                // denominator cannot be zero.
                int value = std::atoi(text.substr(0, std::min<std::size_t>(digits, 6)).c_str());
                // Copied before items[j] is replaced, because text refers to the string inside it.
                // In `# ?/16 "po"` the literal is "16 po": the denominator is 16 and " po" goes
                // back in as its own literal.
                std::string rest = digits == std::string::npos ? "" : text.substr(digits);
                items[j] = {Item::Denominator, "", value};
                // The insertion may move the vector's storage, so the references item and text
                // must not be used after it in this pass.
                if (!rest.empty())
                    items.insert(items.begin() + std::ptrdiff_t(j) + 1, {Item::Literal, rest});
                section.fraction = true;
            } else {
                item.kind = Item::Literal;
            }
        }
    }
    // A section is rendered one way only, and the exponent wins.
    if (section.scientific && section.fraction)
        section.fraction = false;
}

// Decides what each item of a parsed section means in its kind of section.
void settle(Section &section)
{
    // First notes which kinds are present, since one date item changes the meaning of all the
    // others. For a number, points and commas are settled first, then the marks, then the simple
    // shape, which relies on both.
    const std::vector<Item> &items = section.items;
    section.empty = items.empty();
    bool hasDigits = false;
    bool hasText = false;
    for (const Item &item : items) {
        section.isDate = section.isDate || isDateItem(item.kind);
        section.hasGeneral = section.hasGeneral || item.kind == Item::General;
        hasDigits = hasDigits || item.kind == Item::Digit;
        hasText = hasText || item.kind == Item::TextValue;
    }
    if (section.isDate) {
        settleDate(section);
        return;
    }
    section.isText = hasText && !hasDigits && !section.hasGeneral;
    settlePointAndCommas(section);
    settleMarks(section, hasDigits);
    findSimpleShape(section);
}

// Skips quotes, escapes and brackets much as parseSection does, so that `0";"0` stays one section.
// It returns at least one part, which may be empty; number() depends on that when it reads the
// first section.
std::vector<std::string_view> splitSections(std::string_view code)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    bool quoted = false;
    bool bracket = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (quoted) {
            quoted = c != '"';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '\\' || c == '_' || c == '*') {
            // Skipping one byte is enough even before a longer character, since its other bytes
            // are above 0x7F and match none of the marks.
            ++i;
        } else if (c == '[') {
            bracket = true;
        } else if (c == ']') {
            bracket = false;
        } else if (c == ';' && !bracket) {
            parts.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(code.substr(start));
    return parts;
}

// Text for the General format, sign included. Whole numbers below 1E15 are printed as integers,
// the others from their 15 significant digits; larger ones, infinity among them, go to the
// regional number text.
std::string renderGeneral(double value)
{
    if (std::isnan(value))
        return "#NOMBRE!";
    if (value == 0)
        return "0";
    std::string sign = value < 0 ? "-" : "";
    double magnitude = std::fabs(value);
    if (magnitude >= 1e15)
        return workstation::regional::numberText(value);
    if (magnitude == std::floor(magnitude)) {
        // A whole number below 1E15 is exact: all its digits.
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, (long long)value).ptr;
        return std::string(buffer, end);
    }
    Decimal d = decimalOf(magnitude);
    std::string text;
    // The negative exponent counts the zeros after the comma: 0.00125 has digits "125" and
    // exponent -2, and gives "0,00125".
    if (d.exponent <= 0) {
        text = "0," + std::string(std::size_t(-d.exponent), '0') + d.digits;
    } else {
        std::size_t whole = std::size_t(d.exponent);
        // Rounding to 15 digits can leave no decimals: 12345678901234.96 has digits
        // "12345678901235" and exponent 14, so no comma is written.
        if (d.digits.size() <= whole) {
            text = d.digits + std::string(whole - d.digits.size(), '0');
        } else {
            text = d.digits.substr(0, whole) + "," + d.digits.substr(whole);
        }
    }
    return sign + text;
}

// What a digit placeholder shows where the number has no digit: 0 a zero, ? a space, # nothing.
std::string emptyPlaceholder(const std::string &placeholder)
{
    std::string shown;
    if (placeholder == "0")
        shown.push_back('0');
    else if (placeholder == "?")
        shown.push_back(' ');
    return shown;
}

// The number part of a section whose digit placeholders are plain (no exponent, no fraction).
std::string renderPlain(const Section &section, double magnitude)
{
    // Works out a text for each placeholder first and joins everything in item order afterwards.
    // That keeps literals between digits in their place: 1234 under "00-00" gives "12-34".
    const std::vector<Item> &items = section.items;
    std::size_t point = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == Item::Point) {
            point = i;
            break;
        }
    }
    std::vector<std::size_t> wholeSlots;
    std::vector<std::size_t> fractionSlots;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == Item::Digit)
            (i < point ? wholeSlots : fractionSlots).push_back(i);
    }
    std::string whole;
    std::string fraction;
    roundDecimal(decimalOf(magnitude), int(fractionSlots.size()), whole, fraction);

    std::vector<std::string> slotText(items.size());
    // With grouping, the whole part is written at the first placeholder and the others stay empty.
    // The zeros are added before grouping so that they are separated too.
    if (section.grouping) {
        std::size_t zeros = 0;
        for (std::size_t slot : wholeSlots)
            zeros += items[slot].text == "0";
        std::string digits = whole;
        if (digits.size() < zeros)
            digits.insert(0, zeros - digits.size(), '0');
        if (!wholeSlots.empty())
            slotText[wholeSlots.front()] = groupDigits(digits);
    } else {
        // Digits fill the placeholders from the right; extra digits go to the first one.
        const std::size_t slots = wholeSlots.size();
        for (std::size_t k = 0; k < slots; ++k) {
            std::size_t slot = wholeSlots[k];
            // The digit of this placeholder, counted from the left of whole.
            long long position = (long long)whole.size() - (long long)(slots - k);
            if (position >= 0) {
                slotText[slot] = k == 0 ? whole.substr(0, std::size_t(position) + 1)
                                        : std::string(1, whole[std::size_t(position)]);
            } else {
                slotText[slot] = emptyPlaceholder(items[slot].text);
            }
        }
    }
    // Trailing zeros of the fraction show only under 0.
    std::size_t significant = fraction.find_last_not_of('0');
    // The number of decimals up to the last nonzero one. For 1.5 under "0.0#" the fraction is "50"
    // and this is 1, so the # shows nothing and the text is "1,5".
    significant = significant == std::string::npos ? 0 : significant + 1;
    for (std::size_t k = 0; k < fractionSlots.size(); ++k) {
        std::size_t slot = fractionSlots[k];
        if (k < significant || items[slot].text == "0")
            slotText[slot] = std::string(1, fraction[k]);
        else
            slotText[slot] = emptyPlaceholder(items[slot].text);
    }

    // "#.##" shows 5 as "5", without a decimal point that no decimal follows.
    bool fractionShown = false;
    for (std::size_t slot : fractionSlots)
        fractionShown = fractionShown || !slotText[slot].empty();

    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        switch (item.kind) {
        case Item::Digit:
            out += slotText[i];
            break;
        case Item::Point:
            if (wholeSlots.empty())
                out += whole; // ".00" still shows the whole part
            // Without any decimal placeholder, as in "0.", the code asks for the comma itself, so
            // it is kept.
            if (fractionSlots.empty() || fractionShown)
                out += ',';
            break;
        case Item::Literal:
        case Item::Percent:
            out += item.text;
            break;
        // Uses the magnitude like the digits do; number() adds the sign.
        case Item::General:
            out += renderGeneral(magnitude);
            break;
        // Commas that group or scale end here and print nothing.
        default:
            break;
        }
    }
    return out;
}

// Shows a mantissa and a power of ten. Two shapes exist: with a # among several whole placeholders
// the exponent moves in steps of their number, otherwise the mantissa keeps as many whole digits
// as there are zeros.
std::string renderScientific(const Section &section, double magnitude)
{
    const std::vector<Item> &items = section.items;
    std::size_t exponentAt = 0;
    while (items[exponentAt].kind != Item::Exponent)
        ++exponentAt;
    int wholeSlots = 0;
    int wholeZeros = 0;
    int fractionSlots = 0;
    bool pointSeen = false;
    bool hashWhole = false;
    for (std::size_t i = 0; i < exponentAt; ++i) {
        if (items[i].kind == Item::Point)
            pointSeen = true;
        if (items[i].kind != Item::Digit)
            continue;
        if (pointSeen) {
            ++fractionSlots;
        } else {
            ++wholeSlots;
            wholeZeros += items[i].text == "0";
            hashWhole = hashWhole || items[i].text == "#";
        }
    }
    int exponentDigits = 0;
    for (std::size_t i = exponentAt + 1; i < items.size() && items[i].kind == Item::Digit; ++i)
        ++exponentDigits;

    Decimal d = decimalOf(magnitude);
    int exponent = 0;
    if (!d.digits.empty()) {
        int power = d.exponent - 1; // magnitude = m x 10^power with 1 <= m < 10
        if (hashWhole && wholeSlots > 1) {
            // Rounds the power down to a multiple of wholeSlots. Under "##0.0E+0", 12345 has power
            // 4 and exponent 3, giving "12,3E+3"; 0.00012 has power -4 and exponent -6, giving
            // "120,0E-6". Negative powers need their own formula because division truncates toward
            // zero.
            exponent = power >= 0 ? power / wholeSlots * wholeSlots
                                  : -((-power + wholeSlots - 1) / wholeSlots) * wholeSlots;
        } else {
            exponent = power - (std::max(wholeZeros, 1) - 1);
        }
    }
    std::string whole;
    std::string fraction;
    // Rounding may add a whole digit: 9.999 under "0.0E+0" first gives "10" and "0", too wide for
    // one place. The exponent then goes up by one step and the second pass gives "1,0E+1".
    for (int attempt = 0; attempt < 2; ++attempt) {
        Decimal mantissa = d;
        if (!mantissa.digits.empty())
            mantissa.exponent -= exponent;
        roundDecimal(mantissa, fractionSlots, whole, fraction);
        int limit = hashWhole && wholeSlots > 1 ? wholeSlots : std::max(wholeZeros, 1);
        if (int(whole.size()) <= limit)
            break;
        exponent += hashWhole && wholeSlots > 1 ? wholeSlots : 1;
    }
    // Zero has no digits, so its "0" comes from here.
    if (whole.size() < std::size_t(wholeZeros))
        whole.insert(0, std::size_t(wholeZeros) - whole.size(), '0');

    std::string out;
    bool wholeDone = false;
    std::size_t fractionIndex = 0;
    pointSeen = false;
    for (std::size_t i = 0; i < exponentAt; ++i) {
        const Item &item = items[i];
        if (item.kind == Item::Digit) {
            if (!pointSeen) {
                // The whole mantissa goes to the first whole placeholder and the later ones print
                // nothing, so it appears once.
                if (!wholeDone)
                    out += whole;
                wholeDone = true;
            } else if (fractionIndex < fraction.size()) {
                out += fraction[fractionIndex++];
            }
        } else if (item.kind == Item::Point) {
            pointSeen = true;
            out += ',';
        } else if (item.kind == Item::Literal || item.kind == Item::Percent) {
            out += item.text;
        }
    }
    std::string exponentText = std::to_string(std::abs(exponent));
    if (exponentText.size() < std::size_t(exponentDigits))
        exponentText.insert(0, std::size_t(exponentDigits) - exponentText.size(), '0');
    out += 'E';
    // E- shows a sign only for negative exponents, while E+ shows one for both.
    if (exponent < 0)
        out += '-';
    else if (items[exponentAt].text == "+")
        out += '+';
    out += exponentText;
    for (std::size_t i = exponentAt + 1 + std::size_t(exponentDigits); i < items.size(); ++i) {
        if (items[i].kind == Item::Literal || items[i].kind == Item::Percent)
            out += items[i].text;
    }
    return out;
}

// The closest fraction with a denominator of at most maxDenominator; the smallest such
// denominator when several are as close.
void bestFraction(
    double value, long long maxDenominator, long long &numerator, long long &denominator)
{
    numerator = 0;
    denominator = 1;
    // The error of 0/1, which is where the search starts.
    double bestError = value;
    for (long long d = 1; d <= maxDenominator; ++d) {
        double n = std::round(value * double(d));
        double error = std::fabs(value - n / double(d));
        // The margin keeps noise in the doubles from replacing a fraction by an equal one with
        // larger terms: 0.5 stays 1/2 when 2/4 is tried.
        if (error < bestError - 1e-12) {
            bestError = error;
            numerator = (long long)n;
            denominator = d;
        }
    }
}

std::string renderFraction(const Section &section, double magnitude)
{
    // A fraction of a number this large would not fit the whole numbers it is built from.
    if (magnitude >= 1e14)
        return renderGeneral(magnitude);
    const std::vector<Item> &items = section.items;
    std::size_t slash = 0;
    while (items[slash].kind != Item::Slash)
        ++slash;
    // The numerator is the run of digit placeholders right before the slash; digit
    // placeholders before that run are the whole part.
    std::size_t numeratorStart = slash;
    while (numeratorStart > 0 && items[numeratorStart - 1].kind == Item::Digit)
        --numeratorStart;
    bool hasWhole = false;
    for (std::size_t i = 0; i < numeratorStart; ++i)
        hasWhole = hasWhole || items[i].kind == Item::Digit;
    int denominatorSlots = 0;
    long long fixedDenominator = 0;
    std::size_t after = slash + 1;
    if (after < items.size() && items[after].kind == Item::Denominator) {
        fixedDenominator = items[after].count;
        ++after;
    } else {
        while (after < items.size() && items[after].kind == Item::Digit) {
            ++denominatorSlots;
            ++after;
        }
    }
    double whole = hasWhole ? std::floor(magnitude) : 0;
    double part = magnitude - whole;
    long long numerator = 0;
    long long denominator = 1;
    if (fixedDenominator > 0) {
        denominator = fixedDenominator;
        // A fixed denominator is not reduced: 0.5 under "# ?/8" shows 4/8.
        numerator = std::llround(part * double(denominator));
    } else {
        long long maxDenominator = 1;
        // Each placeholder allows one more digit, up to four, so bestFraction tries at most 9999
        // denominators.
        for (int i = 0; i < std::min(denominatorSlots, 4); ++i)
            maxDenominator *= 10;
        bestFraction(part, std::max(1LL, maxDenominator - 1), numerator, denominator);
    }
    // The fraction may round up to one: 1.99 under "# ?/?" is closest to 1/1, which is carried to
    // give 2.
    if (hasWhole && numerator == denominator) {
        whole += 1;
        numerator = 0;
    }
    std::string out;
    bool wholeDone = false;
    for (std::size_t i = 0; i < numeratorStart; ++i) {
        if (items[i].kind == Item::Digit) {
            if (!wholeDone) {
                std::string wholeText, ignored;
                roundDecimal(decimalOf(whole), 0, wholeText, ignored);
                // A whole part of zero is shown when nothing else would be, or when the code has a
                // 0 there. So 0 under "# ?/?" is "0", while 0.5 shows no whole part.
                out +=
                    wholeText.empty() && (numerator == 0 || items[i].text == "0") ? "0" : wholeText;
            }
            wholeDone = true;
        } else if (items[i].kind == Item::Literal || items[i].kind == Item::Percent) {
            // With a zero numerator the fraction is left out, and so is the text between it and
            // the whole part, such as the space.
            if (!(hasWhole && numerator == 0 && wholeDone))
                out += items[i].text;
        }
    }
    if (!(hasWhole && numerator == 0)) {
        out += std::to_string(numerator) + "/" + std::to_string(denominator);
    }
    for (std::size_t i = after; i < items.size(); ++i) {
        if (items[i].kind == Item::Literal || items[i].kind == Item::Percent)
            out += items[i].text;
    }
    return out;
}

// The calendar day and the time of day of a serial date, the time to the section's fraction of
// a second.
struct DateParts
{
    CivilDate date {};
    int weekday = 0; // 0 is Sunday
    long long days = 0; // whole days since the system's day 0
    long long seconds = 0; // seconds since midnight
    long long secondFraction = 0; // in units of the section's fraction of a second
    int hour = 0;
    int minute = 0;
    int second = 0;
};

DateParts datePartsOf(double serial, int secondDecimals, bool dates1904)
{
    // Rounds to the smallest unit shown before splitting, so that a carry reaches every field:
    // 0.999999 without decimals is 86400 seconds, which becomes day 1 at 00:00:00 rather than a
    // second field of 60. serial must not be negative, or the remainders would be.
    long long unitsPerSecond = 1;
    for (int i = 0; i < secondDecimals; ++i)
        unitsPerSecond *= 10;
    const long long unitsPerDay = 86400 * unitsPerSecond;
    long long total = std::llround(serial * double(unitsPerDay));
    DateParts parts;
    parts.days = total / unitsPerDay;
    long long rest = total % unitsPerDay;
    parts.seconds = rest / unitsPerSecond;
    parts.secondFraction = rest % unitsPerSecond;
    parts.hour = int(parts.seconds / 3600);
    parts.minute = int(parts.seconds / 60 % 60);
    parts.second = int(parts.seconds % 60);

    const long long days = parts.days;
    if (dates1904) {
        parts.date = civilFromDays(days - 24107 + 0); // 1904-01-01 is day -24107 from 1970
        // Day 0, 1 January 1904, gives 5, a Friday.
        parts.weekday = int((days + 5) % 7);
    } else {
        // The 1900 system counts a 29 February 1900 that never was: serial 60. Serial 0 is the
        // day before 1 January 1900, shown as 00/01/1900.
        if (days == 0)
            parts.date = {1900, 1, 0};
        else if (days == 60)
            parts.date = {1900, 2, 29};
        else if (days < 60)
            parts.date = civilFromDays(days - 25568); // serial 1 is 1 January 1900
        else
            parts.date = civilFromDays(days - 25569);
        // Serial 60 counts as a weekday like any other: serial 61, 1 March 1900, gives 4, a
        // Thursday.
        parts.weekday = int((days + 6) % 7);
    }
    return parts;
}

// An elapsed count, given at least width digits.
std::string elapsed(long long count, int width)
{
    std::string text = std::to_string(count);
    return text.size() < std::size_t(width)
        ? std::string(std::size_t(width) - text.size(), '0') + text
        : text;
}

// What one item of a date section shows of the date and time.
std::string renderDateItem(const Item &item, const DateParts &p, bool twelveHour)
{
    switch (item.kind) {
    case Item::Literal:
        return item.text;
    case Item::Year:
        // One or two letters give the last two digits of the year, more give all of it.
        return item.count <= 2 ? twoDigits(p.date.year % 100) : std::to_string(p.date.year);
    case Item::Month:
        if (item.count == 1)
            return std::to_string(p.date.month);
        if (item.count == 2)
            return twoDigits(p.date.month);
        // Three letters give the abbreviation, five the first letter alone, any other longer run
        // the full name.
        if (item.count == 3)
            return std::string(kMonthAbbreviations[std::size_t(p.date.month - 1)]);
        if (item.count == 5)
            return std::string(kMonthNames[std::size_t(p.date.month - 1)].substr(0, 1));
        return std::string(kMonthNames[std::size_t(p.date.month - 1)]);
    case Item::Day:
        if (item.count == 1)
            return std::to_string(p.date.day);
        if (item.count == 2)
            return twoDigits(p.date.day);
        if (item.count == 3)
            return std::string(kDayAbbreviations[std::size_t(p.weekday)]);
        return std::string(kDayNames[std::size_t(p.weekday)]);
    case Item::Hour: {
        int shown = p.hour;
        if (twelveHour) {
            shown = p.hour % 12;
            // Midnight and noon both show as 12, and 13 shows as 1.
            if (shown == 0)
                shown = 12;
        }
        return item.count == 1 ? std::to_string(shown) : twoDigits(shown);
    }
    case Item::Minute:
        return item.count == 1 ? std::to_string(p.minute) : twoDigits(p.minute);
    case Item::Second:
        return item.count == 1 ? std::to_string(p.second) : twoDigits(p.second);
    case Item::SecondFraction: {
        std::string digits = std::to_string(p.secondFraction);
        // Pads on the left, since these are decimals: 5 hundredths must read "05". The min keeps
        // the unsigned subtraction from wrapping.
        digits.insert(
            0, std::size_t(item.count) - std::min(digits.size(), std::size_t(item.count)), '0');
        return "," + digits;
    }
    case Item::AmPm: {
        bool pm = p.hour >= 12;
        if (item.text.size() == 3) // A/P
            return std::string(1, pm ? item.text[2] : item.text[0]);
        // Positions within the five characters of "AM/PM", so the case written in the code is the
        // case shown.
        return pm ? item.text.substr(3, 2) : item.text.substr(0, 2);
    }
    case Item::ElapsedHours:
        // Whole days count into the elapsed figure: 1.5 under "[h]:mm:ss" gives 24 + 12 = 36
        // hours, "36:00:00".
        return elapsed(p.days * 24 + p.hour, item.count);
    case Item::ElapsedMinutes:
        return elapsed((p.days * 24 + p.hour) * 60 + p.minute, item.count);
    case Item::ElapsedSeconds:
        return elapsed(p.days * 86400 + p.seconds, item.count);
    default:
        return {};
    }
}

std::string renderDate(const Section &section, double serial, bool dates1904)
{
    // The last day the calendar knows is 31/12/9999.
    const double limit = dates1904 ? 2957003 : 2958466;
    // Serials out of range are shown as plain numbers, which also keeps negative ones away from
    // datePartsOf.
    if (!(serial >= 0) || serial >= limit)
        return renderGeneral(serial);
    const DateParts parts = datePartsOf(serial, section.secondDecimals, dates1904);
    std::string out;
    for (const Item &item : section.items)
        out += renderDateItem(item, parts, section.twelveHour);
    return out;
}

// Sends a magnitude to the renderer for its section. Dates and text sections come first because
// percent signs and scaling commas have no meaning there.
std::string renderNumber(const Section &section, double magnitude, bool dates1904)
{
    if (section.isDate)
        return renderDate(section, magnitude, dates1904);
    if (section.isText)
        return renderGeneral(magnitude);
    double scaled = magnitude;
    // The product may carry noise, as 0.07 x 100 does, but decimalOf cuts it to 15 digits and the
    // text is still 7.
    for (int i = 0; i < section.percent; ++i)
        scaled *= 100;
    for (int i = 0; i < section.scaling; ++i)
        scaled /= 1000;
    // Multiplying a very large number by 100 can overflow to infinity; the unscaled number is
    // shown instead.
    if (!std::isfinite(scaled))
        return renderGeneral(magnitude);
    if (section.scientific)
        return renderScientific(section, scaled);
    if (section.fraction)
        return renderFraction(section, scaled);
    // The short way: 1234.5 under `#,##0.00 "€"` rounds to "1234" and "50", is grouped and gets
    // its suffix, giving "1 234,50 €". Zeros are added before grouping, as in renderPlain.
    if (section.simple) {
        std::string whole;
        std::string fraction;
        roundDecimal(decimalOf(scaled), section.decimals, whole, fraction);
        if (whole.size() < std::size_t(section.minWhole))
            whole.insert(0, std::size_t(section.minWhole) - whole.size(), '0');
        std::string out = section.prefix;
        out += section.grouping ? groupDigits(whole) : whole;
        if (section.decimals > 0) {
            out += ',';
            out += fraction;
        }
        out += section.suffix;
        return out;
    }
    return renderPlain(section, scaled);
}

// The built-in formats, as the French edition of the spreadsheet shows them.
struct BuiltinFormat
{
    int index;
    std::string_view code;
};
constexpr BuiltinFormat kBuiltinFormats[] = {
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {5, "#,##0 \"€\";-#,##0 \"€\""},
    {6, "#,##0 \"€\";[Red]-#,##0 \"€\""},
    {7, "#,##0.00 \"€\";-#,##0.00 \"€\""},
    {8, "#,##0.00 \"€\";[Red]-#,##0.00 \"€\""},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/?\?"},
    {14, "dd/mm/yyyy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "dd/mm/yyyy h:mm"},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {41, "_-* #,##0 _€_-;-* #,##0 _€_-;_-* \"-\" _€_-;_-@_-"},
    {42, "_-* #,##0 \"€\"_-;-* #,##0 \"€\"_-;_-* \"-\" \"€\"_-;_-@_-"},
    {43, "_-* #,##0.00 _€_-;-* #,##0.00 _€_-;_-* \"-\"?? _€_-;_-@_-"},
    {44, "_-* #,##0.00 \"€\"_-;-* #,##0.00 \"€\"_-;_-* \"-\"?? \"€\"_-;_-@_-"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mm:ss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
};

} // namespace

// Does all the parsing up front, so that formatting many cells with one format does not repeat it.
// Sections keep their order, since number() and text() choose them by position; parts after the
// fourth are dropped.
CellFormat::CellFormat(std::string_view code)
{
    if (code.empty())
        code = "General"; // a format with no code shows what General shows
    std::vector<std::string_view> parts = splitSections(code);
    if (parts.size() > 4)
        parts.resize(4);
    for (std::string_view part : parts) {
        Section section = parseSection(part);
        settle(section);
        m_sections.push_back(std::move(section));
    }
}

// Section is complete only in this file, so the members that copy, move or destroy the sections
// are defined here.
CellFormat::CellFormat(const CellFormat &) = default;
CellFormat::CellFormat(CellFormat &&) noexcept = default;
CellFormat &CellFormat::operator=(const CellFormat &) = default;
CellFormat &CellFormat::operator=(CellFormat &&) noexcept = default;
CellFormat::~CellFormat() = default;

// The returned view points to constant text and stays valid for the whole run. An index that is
// not in the table gives "General".
std::string_view CellFormat::builtinCode(int index)
{
    for (const BuiltinFormat &format : kBuiltinFormats) {
        if (format.index == index)
            return format.code;
    }
    return "General";
}

// Chooses the section by conditions if either of the first two has one, otherwise by sign. The
// renderer gets the magnitude, so this is where the minus sign is decided.
std::string CellFormat::number(double value, bool dates1904) const
{
    if (std::isnan(value))
        return "#NOMBRE!";
    // With four sections the last is for text and is not offered to numbers.
    std::size_t numeric = m_sections.size() == 4 ? 3 : m_sections.size();
    const Section *chosen = nullptr;
    bool minus = false;
    bool conditional = m_sections[0].hasCondition || (numeric > 1 && m_sections[1].hasCondition);
    if (conditional) {
        // Conditions are tried in order: in "[<100]0;[<200]0.0;0.00", 50 takes the first, 150 the
        // second and 300 the third. A second section without a condition takes whatever the first
        // refuses. If none fits, the number is shown as General.
        std::size_t index = numeric; // none
        if (m_sections[0].hasCondition && m_sections[0].matches(value))
            index = 0;
        else if (numeric > 1 && m_sections[1].hasCondition && m_sections[1].matches(value))
            index = 1;
        else if (numeric > 1 && !m_sections[1].hasCondition)
            index = 1;
        else if (numeric > 2)
            index = 2;
        if (index == numeric)
            return renderGeneral(value);
        chosen = &m_sections[index];
        // A section for values below a bound that is not positive shows them without sign.
        bool belowNonPositive = chosen->hasCondition
            && (chosen->conditionOperator == "<" || chosen->conditionOperator == "<=")
            && chosen->conditionValue <= 0;
        // Under "[<0]0;0", -5 shows as "5", because the condition already says that it is
        // negative.
        minus = value < 0 && !belowNonPositive;
    } else if (numeric == 1 || (numeric == 2 && value >= 0) || (numeric >= 3 && value > 0)) {
        chosen = &m_sections[0];
        minus = value < 0;
    } else if (value < 0) {
        // No minus here: a section for negatives writes its own mark, as in "-#,##0" or "(#,##0)".
        chosen = &m_sections[1];
    } else {
        // Reached only by zero, and only with three or more sections.
        chosen = &m_sections[2];
    }
    if (chosen->empty)
        return "";
    std::string text = renderNumber(*chosen, std::fabs(value), dates1904);
    // A negative number that rounds to zero shows as zero, without sign.
    bool showsDigit = text.find_first_of("123456789") != std::string::npos;
    bool showsZero = !showsDigit && text.find('0') != std::string::npos;
    if (minus && !chosen->isDate && !showsZero)
        return "-" + text;
    // The magnitude would show a date for a negative serial, so that text is thrown away for the
    // plain number.
    if (minus && chosen->isDate)
        return renderGeneral(value); // no date before the calendar's first day
    return text;
}

// Text uses the fourth section, or a lone section made for text such as "@"; under any other code
// it is returned unchanged. An empty fourth section hides it, as ";;;" does.
std::string CellFormat::text(std::string_view value) const
{
    const Section *section = nullptr;
    if (m_sections.size() == 4)
        section = &m_sections[3];
    else if (m_sections.size() == 1 && m_sections[0].isText)
        section = &m_sections[0];
    if (!section)
        return std::string(value);
    std::string out;
    // Only literals and the text itself are output; placeholders in the section have no number to
    // show.
    for (const Item &item : section->items) {
        if (item.kind == Item::TextValue)
            out += value;
        else if (item.kind == Item::Literal)
            out += item.text;
    }
    return out;
}

// Makes the file-local General rendering available to callers that have a number but no format.
std::string generalText(double value)
{
    return renderGeneral(value);
}

} // namespace purgeval::xls
