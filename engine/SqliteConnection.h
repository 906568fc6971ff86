#pragma once

// A SQLite connection, closed with the object that owns it: move-only. It is closed with
// sqlite3_close_v2, which frees a connection only once its statements are finalized (each by
// the Statement that owns it), so that no order of destruction frees a connection under a
// statement.
// On Windows a file is opened through the system VFS made for long paths, under the name the
// Windows API takes whatever its length (workstation::extendedLengthPath): a practice's folders may
// be deeper than MAX_PATH, and SQLite's default Windows VFS refuses names of more than 1040 bytes.

#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace purgeval::engine {

// The VFS of a connection opened without one: the default VFS, except that SQLite's own default
// on Windows gives way to its VFS for long paths (the same code with room for names of 32767
// characters). A VFS made the default by the program (a test's) is kept.
inline const char *systemVfs()
{
#ifdef _WIN32
    const sqlite3_vfs *current = sqlite3_vfs_find(nullptr);
    if (current && std::string_view(current->zName) == "win32")
        return "win32-longpath";
#endif
    return nullptr;
}

class SqliteConnection
{
public:
    SqliteConnection() = default;
    // Opens file as sqlite3_open_v2 does; openCode() gives the result. A connection that could
    // not open is made all the same (it holds the error's text) and closed with the object.
    SqliteConnection(const std::filesystem::path &file, int flags, const char *vfs = nullptr)
        : m_openCode(sqlite3_open_v2(nameOf(file).c_str(), &m_db, flags, vfs ? vfs : systemVfs()))
    {
    }
    ~SqliteConnection() { sqlite3_close_v2(m_db); }
    SqliteConnection(SqliteConnection &&other) noexcept
        : m_db(std::exchange(other.m_db, nullptr)), m_openCode(other.m_openCode)
    {
    }
    SqliteConnection &operator=(SqliteConnection &&other) noexcept
    {
        if (this != &other) {
            sqlite3_close_v2(m_db);
            m_db = std::exchange(other.m_db, nullptr);
            m_openCode = other.m_openCode;
        }
        return *this;
    }
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    [[nodiscard]] int openCode() const { return m_openCode; }
    sqlite3 *get() const { return m_db; }

private:
    static std::string nameOf(const std::filesystem::path &file)
    {
#ifdef _WIN32
        return workstation::extendedLengthPath(workstation::utf8FromPath(file));
#else
        return workstation::utf8FromPath(file);
#endif
    }

    sqlite3 *m_db = nullptr;
    int m_openCode = SQLITE_MISUSE;
};

} // namespace purgeval::engine
