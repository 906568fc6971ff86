#pragma once

// The one way between text and file paths. The program's text is UTF-8 everywhere (the path
// database, the command line, messages, backup markers); a file name is UTF-8 on Linux and
// UTF-16 on Windows. Every conversion between the two goes through this pair: std::filesystem's
// own constructor from std::string and path::string() read and give the ANSI code page on
// Windows, where "C:\Cabinet Dupré" would name another folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace purgeval::workstation {

// The path that UTF-8 text names. On Linux the bytes as they stand (a file name there need not
// be valid UTF-8); on Windows through UTF-16, a malformed byte becoming U+FFFD.
std::filesystem::path pathFromUtf8(std::string_view text);
// The path as UTF-8 text; on Windows an unpaired surrogate of a name becomes U+FFFD.
std::string utf8FromPath(const std::filesystem::path &path);

#ifdef _WIN32
// The same conversions for the UTF-16 text of the Windows API (command line, console).
std::wstring wideFromUtf8(std::string_view text);
std::string utf8FromWide(std::wstring_view text);
#endif

} // namespace purgeval::workstation
