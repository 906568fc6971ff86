#pragma once

// Where the program's Windows paths ("C:\CheminOrvane.mdb", the data folder read from the path
// database) are on this machine. On Windows a path is the machine's own (a path without a drive
// letter on the current drive). Elsewhere it is resolved the way Wine lays out a prefix: drive X
// is <prefix>/dosdevices/x:, a path without a drive letter is on drive C, \\server\share\rest is
// <prefix>/dosdevices/unc/server/share/rest. A prefix given on Windows (a test's practice) is
// laid out the same way, except that drive X is <prefix>\dosdevices\x: a Windows name cannot
// hold a colon. Either way, empty components and "." are skipped and ".." never climbs above
// the drive or share.
// Components are matched as Windows matches names: the exact name when it exists, otherwise
// the first (in byte order) whose name differs only by case, otherwise the name as written; on
// Windows the file system's own match gives the entry's spelling. A path that names an existing
// file therefore comes out the same whatever its case.

#include <filesystem>
#include <string>
#include <string_view>

namespace purgeval::data {

// The prefix: $WINEPREFIX, or $HOME/.wine when it is unset. Empty on Windows, where the
// paths are the machine's own (under Wine, $WINEPREFIX names a Linux folder).
std::filesystem::path winePrefix();

// An empty prefix (on Windows) maps to the machine's own paths. Throws Error for a component
// holding "/" (it would escape the component it is in).
std::filesystem::path mapWindowsPath(
    std::string_view windowsPath, const std::filesystem::path &prefix);
std::filesystem::path mapWindowsPath(std::string_view windowsPath);

// Simple case folding of a UTF-8 name, for the case-insensitive match of components.
std::string foldCase(std::string_view name);

} // namespace purgeval::data
