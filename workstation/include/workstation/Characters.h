#pragma once

// Cuts of UTF-8 text counted in characters, as the practice software counts them for its field
// sizes: never in the middle of a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace purgeval {

// The number of characters of text.
std::size_t characterCount(std::string_view text);
// The first count characters of text, or all of it when it is shorter.
std::string leftCharacters(std::string_view text, std::size_t count);
// What follows the first count characters of text; "" when it is not longer.
std::string charactersAfter(std::string_view text, std::size_t count);

} // namespace purgeval
