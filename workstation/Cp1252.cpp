#include "workstation/Cp1252.h"

#include <array>

namespace purgeval::workstation {

namespace {

// Bytes 80 to 9F: the typographic characters Windows puts where ISO 8859-1 has its C1
// controls; the five unassigned ones keep the control of their own number.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98
};

// Every other byte is the Unicode character of the same number (ASCII and Latin-1).
constexpr std::array<char16_t, 256> makeTable()
{
    std::array<char16_t, 256> table {};
    for (int byte = 0; byte < 256; ++byte)
        table[std::size_t(byte)] = char16_t(byte);
    for (int i = 0; i < 32; ++i)
        table[std::size_t(0x80 + i)] = kHighControls[i];
    return table;
}

constexpr std::array<char16_t, 256> kTable = makeTable();

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        // Every character of the code page lies in the Basic Multilingual Plane.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

char32_t cp1252Char(unsigned char byte)
{
    return kTable[byte];
}

std::string cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char byte : bytes)
        appendUtf8(out, cp1252Char(static_cast<unsigned char>(byte)));
    return out;
}

} // namespace purgeval::workstation
