/*
 * Opens a SQLite database on Windows once no other program holds its file, giving up on a cancel
 * or after kBusyTimeoutMs; elsewhere it opens at once. openUnlessHeld() loops over
 * heldByAnotherProgram(), which tries an open of its own and sorts the error through
 * isSharingViolation().
 */
#include "ShareModes.h"

#include "engine/LockTimes.h"
#include "engine/Monitor.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace purgeval::engine {

bool isSharingViolation(int systemError)
{
#ifdef _WIN32
    return systemError == ERROR_SHARING_VIOLATION || systemError == ERROR_LOCK_VIOLATION;
#else
    (void)systemError;
    return false;
#endif
}

bool heldByAnotherProgram(const std::filesystem::path &file)
{
#ifdef _WIN32
    // The access and the sharing that SQLite asks for a file it opens for writing.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    // Other errors, such as a missing file, count as not held: openUnlessHeld() then returns a
    // connection whose openCode() tells of them, instead of waiting.
    return isSharingViolation(int(GetLastError()));
#else
    (void)file;
    return false;
#endif
}

std::optional<SqliteConnection> openUnlessHeld(const std::filesystem::path &file, int flags,
    const char *vfs, const Monitor *monitor, const std::function<void()> &waiting)
{
#ifndef _WIN32
    (void)monitor;
    (void)waiting;
    return SqliteConnection(file, flags, vfs);
#else
    using namespace std::chrono;
    const auto start = steady_clock::now();
    for (int attempts = 0;; ++attempts) {
        if (!heldByAnotherProgram(file)) {
            SqliteConnection connection(file, flags, vfs);
            // SQLite may fall back to read-only when it cannot open a file for writing, so a
            // successful open does not prove that the file is writable.
            const bool readOnly = connection.openCode() == SQLITE_OK
                && (flags & SQLITE_OPEN_READWRITE) != 0
                && sqlite3_db_readonly(connection.get(), "main") == 1;
            // Held since the look above, or a file that cannot be opened, or written, at all.
            if ((connection.openCode() == SQLITE_OK && !readOnly) || !heldByAnotherProgram(file))
                return std::optional<SqliteConnection>(std::move(connection));
        }
        // Asked only after a try, so a cancel does not prevent the opening of a free file.
        if (monitor && monitor->cancelRequested())
            return std::nullopt;
        const auto left =
            milliseconds(kBusyTimeoutMs) - duration_cast<milliseconds>(steady_clock::now() - start);
        if (left <= milliseconds(0))
            return std::nullopt;
        // As the wait for SQLite's locks: short steps first, then steps of 100 ms.
        static constexpr int kSteps[] = {1, 2, 5, 10, 20, 50};
        milliseconds step(attempts < int(std::size(kSteps)) ? kSteps[attempts] : 100);
        if (waiting)
            waiting();
        // The step is cut to the time left: with 30 ms left, a step of 100 ms sleeps 30.
        sqlite3_sleep(int(std::min(step, left).count()));
    }
#endif
}

} // namespace purgeval::engine
