/*
 * Turns a path into the UTF-8 name SQLite opens, in extended-length form on Windows, and picks the
 * VFS to go with it.
 */
#include "engine/SqliteNames.h"

#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <sqlite3.h>

#include <string_view>

namespace purgeval::engine {

std::string sqliteFileName(const std::filesystem::path &file)
{
#ifdef _WIN32
    return workstation::extendedLengthPath(workstation::utf8FromPath(file));
#else
    return workstation::utf8FromPath(file);
#endif
}

const char *systemVfs()
{
#ifdef _WIN32
    const sqlite3_vfs *current = sqlite3_vfs_find(nullptr);
    // Only a win32 default is swapped; with another, nullptr keeps that default.
    if (current && std::string_view(current->zName) == "win32")
        return "win32-longpath";
#endif
    return nullptr;
}

} // namespace purgeval::engine
