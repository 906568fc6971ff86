#pragma once

// The workstation's regional settings, those of France, in one place: whether a text reads as
// a number, a whole number or a date, and how a number is written back as text. The decimal
// separator is the comma; the full stop reads as one too, so that "12.50" is a number.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace purgeval::workstation::regional {

// Leading and trailing space characters removed (not tabs), as every trim of the program.
std::string_view trim(std::string_view text);

// An optional sign, digits and at most one decimal separator with digits on at least one side,
// after trimming; the digits before the separator may be grouped by three with a space, a
// no-break space or a narrow no-break space. No exponent, no currency sign.
std::optional<double> readNumber(std::string_view text);

// The patient-count box: after trimming, an optional sign and digits, at most 65 536.
std::optional<std::int64_t> readWholeNumber(std::string_view text);

// VB's CStr of a number: up to 15 significant digits, no trailing zeros, decimal comma,
// exponent form below 1E-4 and from 1E15 on ("1E+15").
std::string numberText(double number);

// The format "##0.00": at least one digit before the comma, exactly two after, no grouping.
std::string formatAmount(double number);

// Rounds half to even to a 32-bit integer; nothing when out of range or not finite.
std::optional<std::int32_t> roundToLong(double number);

struct Date
{
    int year = 0;
    int month = 0;
    int day = 0;
};

// A real calendar date written day, month, year (1 or 2, 1 or 2, 2 or 4 digits) separated by
// "/", "-" or "."; a two-digit year 00-29 is 2000-2029, 30-99 is 1930-1999.
std::optional<Date> readDate(std::string_view text);

// A reversed date, as the act validation compares dates: exactly eight digits, year, month and
// day (yyyymmdd), forming a real calendar day ("20241231"; not "20240230", nor " 20241231").
bool isReversedDate(std::string_view text);

// The calendar date and time of day of the moment, in the machine's time zone (thread-safe).
// On Windows the zone is the system's, as every Windows program shows it: the C library's own
// reading of the TZ variable knows only its old "EST5EDT" form and takes "Europe/Paris" for
// UTC under the name "Eur".
std::tm localTime(std::time_t moment);
// The same moment in UTC.
std::tm utcTime(std::time_t moment);
// How far the machine's time zone is ahead of UTC at the moment, in seconds (-18000 in New York
// in winter), from the two broken-down times: no strftime %z, which mingw's C library writes
// as the zone's name.
long utcOffset(std::time_t moment);

} // namespace purgeval::workstation::regional
