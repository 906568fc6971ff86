/*
 * Counts and cuts UTF-8 text by code point rather than by byte, so a slice of well-formed text
 * does not split a character. The cutting functions turn a character count into a byte offset
 * through offsetOf and copy what lies on one side of it. The last two functions work byte by byte
 * through single-character ASCII helpers.
 */
#include "workstation/Characters.h"

namespace purgeval::workstation {

namespace {

bool continuationByte(char byte)
{
    // UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 gives 0x80.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The byte offset at which the character after the first count characters starts.
std::size_t offsetOf(std::string_view text, std::size_t count)
{
    std::size_t offset = 0;
    for (std::size_t seen = 0; offset < text.size() && seen < count; ++seen) {
        ++offset;
        while (offset < text.size() && continuationByte(text[offset]))
            ++offset;
    }
    return offset;
}

} // namespace

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    for (char byte : text)
        count += continuationByte(byte) ? 0 : 1;
    return count;
}

std::string leftCharacters(std::string_view text, std::size_t count)
{
    return std::string(text.substr(0, offsetOf(text, count)));
}

std::string rightCharacters(std::string_view text, std::size_t count)
{
    std::size_t characters = characterCount(text);
    // The first branch also keeps the unsigned subtraction from wrapping.
    return characters <= count ? std::string(text)
                               : std::string(text.substr(offsetOf(text, characters - count)));
}

std::string charactersAfter(std::string_view text, std::size_t count)
{
    // offsetOf stops at text.size(), so a count past the end gives an empty string.
    return std::string(text.substr(offsetOf(text, count)));
}

std::string asciiUpper(std::string_view text)
{
    std::string upper(text);
    for (char &c : upper)
        c = asciiUpper(c);
    return upper;
}

bool equalsAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

} // namespace purgeval::workstation
