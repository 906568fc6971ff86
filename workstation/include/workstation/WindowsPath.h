#pragma once

// Where the program's Windows paths ("C:\CheminOrvane.mdb", the data folder read from the path
// database) are on this machine. On Windows a path is used as it stands. Elsewhere it is
// resolved the way Wine lays out a prefix: drive X is <prefix>/dosdevices/x:, a path without a
// drive letter is on drive C, \\server\share\rest is <prefix>/dosdevices/unc/server/share/rest.
// Components are matched as Windows matches names: the exact name when it exists, otherwise
// the first (in byte order) whose name differs only by case, otherwise the name as written.

#include <filesystem>
#include <string>
#include <string_view>

namespace purgeval::data {

// The prefix: $WINEPREFIX, or $HOME/.wine when it is unset.
std::filesystem::path winePrefix();

// Throws Error for a component holding "/" (it would escape the component it is in).
std::filesystem::path mapWindowsPath(
    std::string_view windowsPath, const std::filesystem::path &prefix);
std::filesystem::path mapWindowsPath(std::string_view windowsPath);

// Simple case folding of a UTF-8 name, for the case-insensitive match of components.
std::string foldCase(std::string_view name);

} // namespace purgeval::data
