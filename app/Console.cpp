#include "app/Console.h"

#include <ostream>

#ifdef _WIN32
#include "workstation/TextPath.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <memory>
#include <streambuf>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace purgeval::app {

// "\r" back to the start of the line, then "\033[K" erases to its end: terminals and the
// Windows console (with virtual terminal processing, which ConsoleText turns on) both take it.
constexpr std::string_view kEraseLine = "\r\033[K";

void ProgressLine::show(std::string_view text)
{
    if (!m_terminal)
        return;
    std::lock_guard lock(m_mutex);
    m_err << kEraseLine << text << std::flush;
    m_shown = true;
}

void ProgressLine::erase()
{
    std::lock_guard lock(m_mutex);
    eraseLocked();
}

void ProgressLine::print(std::ostream &stream, std::string_view line)
{
    std::lock_guard lock(m_mutex);
    eraseLocked();
    stream << line << '\n' << std::flush;
}

void ProgressLine::eraseLocked()
{
    if (!m_shown)
        return;
    m_err << kEraseLine << std::flush;
    m_shown = false;
}

// Returns how many leading bytes of the text form whole characters. For "a" followed by C3, the
// first half of "é", the last byte announces two bytes but only one is there, so the result is 1.
// Once A9 has followed, the result is 3.
std::size_t completeUtf8(std::string_view text)
{
    // Only the last three bytes can start a sequence still waiting for its continuation.
    std::size_t end = text.size();
    for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
        unsigned char byte = static_cast<unsigned char>(text[end - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        // A byte that cannot begin a longer sequence counts as length 1, so malformed text is
        // passed on rather than held back for ever.
        std::size_t length = byte >= 0xF0 && byte < 0xF5 ? 4
            : byte >= 0xE0 && byte < 0xF0                ? 3
            : byte >= 0xC2 && byte < 0xE0                ? 2
                                                         : 1;
        return length > back ? end - back : end;
    }
    return end;
}

#ifdef _WIN32

namespace {

// Text for a console, written as UTF-16 once each character is whole.
class ConsoleBuffer : public std::streambuf
{
public:
    explicit ConsoleBuffer(HANDLE console) : m_console(console) { }
    ~ConsoleBuffer() override { write(true); }

protected:
    // The buffer has no put area, so single characters arrive here one by one. They are collected
    // until a line feed, a flush or a longer write sends them out.
    int overflow(int c) override
    {
        if (c != traits_type::eof()) {
            m_pending += char(c);
            if (c == '\n')
                write(false);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char *text, std::streamsize size) override
    {
        m_pending.append(text, std::size_t(size));
        write(false);
        return size;
    }
    int sync() override
    {
        write(false);
        return 0;
    }

private:
    void write(bool all)
    {
        std::size_t whole = all ? m_pending.size() : completeUtf8(m_pending);
        std::wstring wide = workstation::wideFromUtf8(std::string_view(m_pending).substr(0, whole));
        m_pending.erase(0, whole);
        const wchar_t *at = wide.data();
        for (std::size_t left = wide.size(); left > 0;) {
            DWORD written = 0;
            if (!WriteConsoleW(m_console, at, DWORD(left), &written, nullptr) || written == 0)
                return;
            at += written;
            left -= written;
        }
    }

    HANDLE m_console;
    std::string m_pending;
};

// One standard stream with what is needed to undo the change. A null buffer means that the stream
// is not a console and has nothing to restore.
struct Stream
{
    std::ostream &stream;
    FILE *file;
    DWORD handle;
    std::unique_ptr<ConsoleBuffer> buffer = {};
    std::streambuf *previous = nullptr;
    HANDLE console = nullptr;
    DWORD mode = 0;
};

Stream g_streams[] = {
    {std::cout, stdout, STD_OUTPUT_HANDLE}, {std::cerr, stderr, STD_ERROR_HANDLE}};
UINT g_codePage = 0;

} // namespace

std::vector<std::string> commandArguments(int, char **)
{
    std::vector<std::string> args;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return args;
    for (int i = 1; i < count; ++i)
        args.push_back(workstation::utf8FromWide(wide[i]));
    LocalFree(wide);
    return args;
}

ConsoleText::ConsoleText()
{
    for (Stream &s : g_streams) {
        HANDLE handle = GetStdHandle(s.handle);
        DWORD mode = 0;
        // GetConsoleMode fails on a file or a pipe, which is how a redirected stream is
        // recognised. It is then set to binary mode, so that line feeds are not expanded to two
        // characters.
        if (handle == INVALID_HANDLE_VALUE || !handle || !GetConsoleMode(handle, &mode)) {
            std::fflush(s.file);
            _setmode(_fileno(s.file), _O_BINARY);
            continue;
        }
        s.console = handle;
        s.mode = mode;
        // The progress line's "erase to the end of the line".
        SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        s.stream.flush();
        s.buffer = std::make_unique<ConsoleBuffer>(handle);
        s.previous = s.stream.rdbuf(s.buffer.get());
    }
    // What the C library writes itself (an assertion's message) goes as bytes in the console's
    // code page: UTF-8, as everything the program writes.
    if (g_streams[0].console || g_streams[1].console) {
        g_codePage = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
    }
}

ConsoleText::~ConsoleText()
{
    for (Stream &s : g_streams) {
        if (!s.buffer)
            continue;
        // The order matters: flush into the console buffer, give the stream its former buffer, and
        // only then destroy ours. The stream must not be left pointing to a destroyed buffer.
        s.stream.flush();
        s.stream.rdbuf(s.previous);
        s.buffer.reset();
        SetConsoleMode(s.console, s.mode);
    }
    // The code page belongs to the console, which outlives the program.
    if (g_codePage)
        SetConsoleOutputCP(g_codePage);
}

#else

std::vector<std::string> commandArguments(int argc, char **argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

ConsoleText::ConsoleText() = default;
ConsoleText::~ConsoleText() = default;

#endif

} // namespace purgeval::app
