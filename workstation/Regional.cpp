/*
 * Reads and writes numbers and dates in the French manner (decimal comma, day before month) and
 * converts moments to local or UTC calendar fields. The read functions trim spaces, then must
 * accept the whole remaining text or return no value. Text output goes through snprintf and swaps
 * the dot for a comma. Both date checks end in isRealDay, and utcOffset compares two calendar
 * readings on the scale of secondsOf.
 */
#include "workstation/Regional.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace purgeval::workstation::regional {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of a digit-group separator at the start of text: a space, a no-break space (C2 A0)
// or a narrow no-break space (E2 80 AF); 0 when there is none.
std::size_t groupSeparator(std::string_view text)
{
    if (text.starts_with(' '))
        return 1;
    if (text.starts_with("\xC2\xA0"))
        return 2;
    if (text.starts_with("\xE2\x80\xAF"))
        return 3;
    return 0;
}

} // namespace

std::string_view trim(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Rewrites the text in the plain form from_chars accepts, then converts it: "-1 234,50" becomes
// "-1234.50" and gives -1234.5.
std::optional<double> readNumber(std::string_view text)
{
    text = trim(text);
    std::string plain;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            plain += '-';
        ++i;
    }
    // Whole part: digits, possibly in groups of three after a first group of one to three.
    std::size_t wholeDigits = 0;
    std::size_t groupLength = 0;
    bool grouped = false;
    while (i < text.size()) {
        if (isDigit(text[i])) {
            plain += text[i++];
            ++wholeDigits;
            ++groupLength;
            continue;
        }
        std::size_t sep = groupSeparator(text.substr(i));
        // A separator must follow a first group of one to three digits or a later group of exactly
        // three. Otherwise the loop stops and the text left over is refused below, as in "1234
        // 567".
        if (sep == 0 || groupLength == 0 || (grouped ? groupLength != 3 : groupLength > 3))
            break;
        // trim removes plain spaces only, so a trailing no-break space gets this far and is
        // refused.
        if (i + sep >= text.size() || !isDigit(text[i + sep]))
            return std::nullopt;
        grouped = true;
        groupLength = 0;
        i += sep;
    }
    // The last group has no separator after it to trigger the length test: "1 23" is refused here.
    if (grouped && groupLength != 3)
        return std::nullopt;
    std::size_t fractionDigits = 0;
    if (i < text.size() && (text[i] == ',' || text[i] == '.')) {
        plain += '.';
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            plain += text[i++];
            ++fractionDigits;
        }
    }
    // One digit on either side of the comma is enough: "5," and ",5" pass, "," does not.
    if (i != text.size() || wholeDigits + fractionDigits == 0)
        return std::nullopt;
    if (plain.back() == '.')
        plain.pop_back();
    double value = 0;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // A value outside the range of double is refused too.
    if (ec != std::errc() || end != plain.data() + plain.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> readWholeNumber(std::string_view text)
{
    text = trim(text);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // Twelve characters cannot overflow 64 bits.
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // 65536 passes and 65537 does not; negative numbers are limited only by the length above.
    if (ec != std::errc() || end != text.data() + text.size() || value > 65536)
        return std::nullopt;
    return value;
}

std::string numberText(double number)
{
    // Negative zero also compares equal to 0, so "-0" is not written.
    if (number == 0)
        return "0";
    char buffer[40];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0,3". Large values
    // take an exponent, as in "1E+20".
    std::snprintf(buffer, sizeof buffer, "%.15g", number);
    std::string text;
    for (const char *p = buffer; *p; ++p) {
        if (*p == '.')
            text += ',';
        else if (*p == 'e')
            text += 'E';
        else
            text += *p;
    }
    return text;
}

std::string formatAmount(double number)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", number);
    std::string text(buffer);
    if (auto dot = text.find('.'); dot != std::string::npos)
        text[dot] = ',';
    return text;
}

std::optional<std::int32_t> roundToLong(double number)
{
    if (!std::isfinite(number))
        return std::nullopt;
    double rounded = std::nearbyint(number); // the default rounding mode: half to even
    // The range is tested after rounding: 2147483647.4 is accepted, while 2147483647.5 rounds up
    // to 2147483648 and is refused.
    if (rounded < -2147483648.0 || rounded > 2147483647.0)
        return std::nullopt;
    return std::int32_t(rounded);
}

namespace {

bool isRealDay(const Date &date)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked first because it indexes kDays.
    if (date.month < 1 || date.month > 12 || date.day < 1)
        return false;
    bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    return date.day <= kDays[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
}

} // namespace

std::optional<Date> readDate(std::string_view text)
{
    text = trim(text);
    int parts[3] = {0, 0, 0};
    std::size_t widths[3] = {0, 0, 0};
    char separator = 0;
    std::size_t part = 0;
    for (char c : text) {
        if (isDigit(c)) {
            // The limit of four digits also keeps the int from overflowing.
            if (++widths[part] > 4)
                return std::nullopt;
            parts[part] = parts[part] * 10 + (c - '0');
        } else if ((c == '/' || c == '-' || c == '.') && part < 2 && widths[part] > 0
            && (separator == 0 || separator == c)) {
            // The first separator fixes the one expected next, so "5/3-2024" is refused.
            separator = c;
            ++part;
        } else {
            return std::nullopt;
        }
    }
    if (part != 2 || widths[0] > 2 || widths[1] > 2 || (widths[2] != 2 && widths[2] != 4))
        return std::nullopt;
    Date date {parts[2], parts[1], parts[0]};
    // Two-digit years 00 to 29 become 2000 to 2029, and 30 to 99 become 1930 to 1999.
    if (widths[2] == 2)
        date.year += date.year < 30 ? 2000 : 1900;
    if (!isRealDay(date))
        return std::nullopt;
    return date;
}

bool isReversedDate(std::string_view text)
{
    // Takes exactly eight digits, year first, without trimming: "20240305" is accepted, "05032024"
    // fails because its month would be 20.
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), isDigit))
        return false;
    auto number = [&](std::size_t at, std::size_t width) {
        int n = 0;
        for (char c : text.substr(at, width))
            n = n * 10 + (c - '0');
        return n;
    };
    return isRealDay({number(0, 4), number(4, 2), number(6, 2)});
}

namespace {

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
long long daysFromCivil(long long year, unsigned month, unsigned day)
{
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    year -= month <= 2;
    // Subtracting 399 makes the division round down for negative years.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days; 719468 is the count for 1970-01-01, which therefore
    // gives 0.
    return era * 146097 + dayOfEra - 719468;
}

// Reads the fields as they stand, applying no time zone or daylight saving.
long long secondsOf(const std::tm &time)
{
    return daysFromCivil(time.tm_year + 1900LL, unsigned(time.tm_mon + 1), unsigned(time.tm_mday))
        * 86400
        + time.tm_hour * 3600LL + time.tm_min * 60LL + time.tm_sec;
}

} // namespace

std::tm localTime(std::time_t moment)
{
    std::tm local {};
#ifdef _WIN32
    // A FILETIME counts tenths of microseconds from 1601-01-01 UTC.
    ULARGE_INTEGER ticks;
    // 11644473600 is the number of seconds from 1601 to 1970.
    ticks.QuadPart = (static_cast<unsigned long long>(moment) + 11644473600ULL) * 10000000ULL;
    FILETIME file {ticks.LowPart, ticks.HighPart};
    SYSTEMTIME utc {}, there {};
    // The null zone selects the system's current one; if either conversion fails, the C runtime
    // answers instead.
    if (!FileTimeToSystemTime(&file, &utc)
        || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &there)) {
        localtime_s(&local, &moment);
        return local;
    }
    local.tm_year = there.wYear - 1900;
    local.tm_mon = there.wMonth - 1;
    local.tm_mday = there.wDay;
    local.tm_hour = there.wHour;
    local.tm_min = there.wMinute;
    local.tm_sec = there.wSecond;
    local.tm_wday = there.wDayOfWeek;
    // tm_yday counts from 0, so 1 February gives 31.
    local.tm_yday = int(
        daysFromCivil(there.wYear, there.wMonth, there.wDay) - daysFromCivil(there.wYear, 1, 1));
    // SYSTEMTIME does not tell whether daylight saving applies, hence -1 for unknown.
    local.tm_isdst = -1;
#else
    localtime_r(&moment, &local);
#endif
    return local;
}

std::tm utcTime(std::time_t moment)
{
    std::tm utc {};
#ifdef _WIN32
    gmtime_s(&utc, &moment);
#else
    gmtime_r(&moment, &utc);
#endif
    return utc;
}

long utcOffset(std::time_t moment)
{
    // In seconds, positive east of Greenwich. Dates are included, so 00:30 local against 23:30 UTC
    // the day before gives 3600.
    return long(secondsOf(localTime(moment)) - secondsOf(utcTime(moment)));
}

} // namespace purgeval::workstation::regional
