#pragma once

// Where the program's Windows paths ("C:\CheminOrvane.mdb", the data folder read from the path
// database) are on this machine. On Windows a path is the machine's own. Elsewhere it is
// resolved the way Wine lays out a prefix: drive X is <prefix>/dosdevices/x:, \\server\share\rest
// is <prefix>/dosdevices/unc/server/share/rest. On both, a path without a drive letter
// ("\Cabinet") is on drive C, where the path database is and the practice software is
// installed, never on the drive the program happened to be started from. A prefix given on
// Windows (a test's practice) is laid out the same way, except that drive X is
// <prefix>\dosdevices\x: a Windows name cannot hold a colon. Either way, empty components and
// "." are skipped and ".." never climbs above the drive or share.
// Components are matched as Windows matches names: the exact name when it exists, otherwise
// the first (in byte order) whose name differs only by case, otherwise the name as written; on
// Windows the file system's own match gives the entry's spelling. A path that names an existing
// file therefore comes out the same whatever its case.
// "/" separates components as "\" does, as Windows takes it.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace purgeval::workstation {

// The prefix: $WINEPREFIX, or $HOME/.wine when it is unset. Empty on Windows, where the
// paths are the machine's own (under Wine, $WINEPREFIX names a Linux folder).
std::filesystem::path winePrefix();

// An empty prefix (on Windows) maps to the machine's own paths. Throws Error ("Nom de chemin non
// valide") for a component holding a character that Windows refuses in a name (<>:"|?* or a
// control character).
std::filesystem::path mapWindowsPath(
    std::string_view windowsPath, const std::filesystem::path &prefix);
std::filesystem::path mapWindowsPath(std::string_view windowsPath);

// The form in which the Windows API takes an absolute path whatever its length:
// "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a share, when the path comes
// within kLongPathMargin characters of the 248 that a folder's path may have
// (CreateDirectory's limit, under MAX_PATH's 260): a name made beside it ("-journal", the
// super-journal's "-mj" and nine hex digits) still fits. Any other path (shorter, relative,
// already in that form) is returned as it stands. That form takes every character as
// written, so "/" becomes "\"; the path must hold no "." or "..", as mapWindowsPath gives it.
// The length counts UTF-8 bytes, never fewer than the UTF-16 units Windows counts.
inline constexpr std::size_t kLongPathMargin = 12;
std::string extendedLengthPath(std::string_view path);
#ifdef _WIN32
// The same for a path of this machine.
std::filesystem::path extendedLengthForm(const std::filesystem::path &path);
#endif

// The entries of folder (neither "." nor ".."), as std::filesystem::directory_iterator gives them;
// ec tells why a folder could not be read (then no entry). On Windows they are read with
// FindFirstFileW under extendedLengthForm: MinGW's directory iterator, handed a folder whose
// path has MAX_PATH characters or more, lists the current folder instead.
std::vector<std::filesystem::directory_entry> folderEntries(
    const std::filesystem::path &folder, std::error_code &ec);

// Simple case folding of a UTF-8 name, for the case-insensitive match of components.
std::string foldCase(std::string_view name);

// Whether two names of files on this machine's disk (a backup set's folder, typed by the user)
// name one file, as the file system matches them: on Windows without regard to case (foldCase),
// elsewhere byte for byte as Linux does. Either way accents match composed or not (NFC).
bool sameFileName(std::string_view a, std::string_view b);

} // namespace purgeval::workstation
