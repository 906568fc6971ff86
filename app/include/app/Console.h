#pragma once

// The batch runner's command line and standard streams as UTF-8 text on both systems. On
// Windows the arguments are read as UTF-16 from the command line (the narrow argv is in the
// ANSI code page, which has no "é" of "cmd_RécupKelvo" on many machines and never the UTF-8
// the program works in). On a Windows console, standard output and error are written as UTF-16
// through WriteConsoleW, whatever the console's code page; redirected to a file or a pipe, they
// are the UTF-8 bytes with LF line ends, as on Linux.

#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::app {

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

// On a terminal, one line of standard error that shows what the command is at, drawn again in
// place. Every other line printed while it shows goes through print, which erases it first: a
// message never starts on the progress's line ("... 71680 / 82944Opération terminée !"), which
// matters when standard output and error are the same terminal. Off a terminal it shows
// nothing, and print only prints. Safe to call from several threads.
class ProgressLine
{
public:
    ProgressLine(std::ostream &err, bool terminal) : m_err(err), m_terminal(terminal) { }
    bool terminal() const { return m_terminal; }
    // Draws text in place of the progress shown (on a terminal only).
    void show(std::string_view text);
    // Erases the progress, if shown.
    void erase();
    // Erases the progress, then writes line and a line break to stream, flushed.
    void print(std::ostream &stream, std::string_view line);

private:
    void eraseLocked();

    std::ostream &m_err;
    const bool m_terminal;
    std::mutex m_mutex;
    bool m_shown = false;
};

// How many bytes at the start of text end on a character boundary: a UTF-8 sequence cut by
// the end of a write waits for the rest. A malformed byte counts as a character of its own.
std::size_t completeUtf8(std::string_view text);

} // namespace purgeval::app
