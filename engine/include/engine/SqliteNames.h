#pragma once

// How the engine names a file to SQLite, for every connection it opens and for anything else
// that must open a practice file as the engine does (the tests' own connections): on Windows a
// file is opened through the system VFS made for long paths, under the name the Windows API
// takes whatever its length (workstation::extendedLengthPath): a practice's folders may be
// deeper than MAX_PATH, and SQLite's default Windows VFS refuses names of more than 1040 bytes.

#include <filesystem>
#include <string>

namespace purgeval::engine {

// The name of file for sqlite3_open_v2: UTF-8, in the \\?\ form on Windows.
std::string sqliteFileName(const std::filesystem::path &file);

// The VFS of a connection opened without one: the default VFS (nullptr), except that SQLite's
// own default on Windows gives way to its VFS for long paths (the same code with room for names
// of 32767 characters). A VFS made the default by the program (a test's) is kept.
const char *systemVfs();

} // namespace purgeval::engine
