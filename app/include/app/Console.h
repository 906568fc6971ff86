#pragma once

// The batch runner's command line and standard streams as UTF-8 text on both systems. On
// Windows the arguments are read as UTF-16 from the command line (the narrow argv is in the
// ANSI code page, which has no "é" of "cmd_RécupKelvo" on many machines and never the UTF-8
// the program works in). On a Windows console, standard output and error are written as UTF-16
// through WriteConsoleW, whatever the console's code page; redirected to a file or a pipe, they
// are the UTF-8 bytes with LF line ends, as on Linux.

#include <string>
#include <string_view>
#include <vector>

namespace purgeval {

// The arguments without the program's name, as UTF-8.
std::vector<std::string> commandArguments(int argc, char **argv);

// Puts standard output and error in the form above while it lives (nothing to do on Linux).
class ConsoleText
{
public:
    ConsoleText();
    ~ConsoleText();
    ConsoleText(const ConsoleText &) = delete;
    ConsoleText &operator=(const ConsoleText &) = delete;
};

// How many bytes at the start of text end on a character boundary: a UTF-8 sequence cut by
// the end of a write waits for the rest. A malformed byte counts as a character of its own.
std::size_t completeUtf8(std::string_view text);

} // namespace purgeval
