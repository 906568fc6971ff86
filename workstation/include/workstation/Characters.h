#pragma once

// Small text helpers written once for every layer: UTF-8 text counted and cut in characters, as
// the practice software counts them for its field sizes (never in the middle of a character),
// and ASCII case folding, as Jet matches names and the practice software its codes (only the
// letters A to Z change, whatever the C library's locale; an accented letter's bytes stay as
// they are).

#include <cstddef>
#include <string>
#include <string_view>

namespace purgeval::workstation {

// The number of characters of text.
std::size_t characterCount(std::string_view text);
// The first count characters of text, or all of it when it is shorter.
std::string leftCharacters(std::string_view text, std::size_t count);
// The last count characters of text, or all of it when it is shorter.
std::string rightCharacters(std::string_view text, std::size_t count);
// What follows the first count characters of text; "" when it is not longer.
std::string charactersAfter(std::string_view text, std::size_t count);

constexpr char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
std::string asciiUpper(std::string_view text);
// Equal once both are folded.
bool equalsAsciiNoCase(std::string_view a, std::string_view b);

} // namespace purgeval::workstation
