#pragma once

// A SQLite connection, closed with the object that owns it: move-only. It is closed with
// sqlite3_close_v2, which frees a connection only once its statements are finalized (each by
// the Statement that owns it), so that no order of destruction frees a connection under a
// statement. A file is named and opened as engine/SqliteNames.h says.

#include "engine/SqliteNames.h"

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace purgeval::engine {

class SqliteConnection
{
public:
    SqliteConnection() = default;
    // Opens file as sqlite3_open_v2 does; openCode() gives the result. A connection that could
    // not open is made all the same (it holds the error's text) and closed with the object.
    SqliteConnection(const std::filesystem::path &file, int flags, const char *vfs = nullptr)
        : m_openCode(
            sqlite3_open_v2(sqliteFileName(file).c_str(), &m_db, flags, vfs ? vfs : systemVfs()))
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
    sqlite3 *m_db = nullptr;
    int m_openCode = SQLITE_MISUSE;
};

} // namespace purgeval::engine
