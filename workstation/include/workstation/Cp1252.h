#pragma once

// Windows-1252, the ANSI code page of a French Windows workstation, in which the DOS version of
// the practice software's files are read. Every one of the 256 bytes is a character: the five
// bytes that the code page leaves unassigned (81, 8D, 8F, 90, 9D) give the C1 control of the
// same number, as Windows itself converts them, so no byte is ever refused or lost.

#include <string>
#include <string_view>

namespace purgeval::workstation {

// The Unicode character of one byte.
char32_t cp1252Char(unsigned char byte);

// Windows-1252 text as UTF-8; one character per byte.
std::string cp1252ToUtf8(std::string_view bytes);

} // namespace purgeval::workstation
