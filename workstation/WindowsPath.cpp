#include "workstation/WindowsPath.h"

#include "workstation/Error.h"
#include "workstation/TextPath.h"
#include "workstation/Unicode.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace purgeval::workstation {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char *kDriveSuffix = "";
#else
constexpr const char *kDriveSuffix = ":";
#endif

// Unicode simple case folding for the scripts a practice's file names use: Latin (Basic,
// Latin-1, Extended-A), Greek and Cyrillic.
char32_t fold(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    // D7 is the multiplication sign, which has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    // The micro sign folds to the Greek letter mu.
    if (c == 0xB5)
        return 0x3BC;
    if (c >= 0x100 && c <= 0x17F) {
        // These four have no simple one-character partner.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149)
            return c;
        if (c == 0x178)
            return 0xFF;
        if (c == 0x17F)
            return 's';
        // Mostly the capital is even and its small letter the next odd number, as 100 and 101. In
        // these two ranges it is the other way round: 139 folds to 13A.
        bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddLower)
            return (c % 2 == 1) ? c + 1 : c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32;
    // The final sigma folds to the ordinary one, so both spellings match.
    if (c == 0x3C2)
        return 0x3C3;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The characters that Windows refuses in a file's name (ERROR_INVALID_NAME): wildcards, the
// stream separator ":", redirections and control characters. Wine refuses them too.
bool validName(std::string_view name)
{
    return std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20
            || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
    });
}

// Windows takes "/" as a separator wherever it takes "\\": "c:/Cabinet" is "C:\\Cabinet".
std::vector<std::string> split(std::string_view path)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (isSeparator(c)) {
            parts.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(std::move(current));
    return parts;
}

// The entry of folder that names component, as Windows would find it.
std::string matchEntry(const fs::path &folder, const std::string &component)
{
#ifdef _WIN32
    // Windows finds a name without regard to case and gives the entry's own spelling: two
    // spellings of one file resolve to one path (one connection per file, the backups beside
    // the data folder as the disk names it), as on Linux. A folder here cannot hold two names
    // that differ only by case.
    if (component.find_first_of("*?") == std::string::npos) {
        WIN32_FIND_DATAW entry;
        HANDLE found =
            FindFirstFileW(extendedLengthForm(folder / pathFromUtf8(component)).c_str(), &entry);
        if (found != INVALID_HANDLE_VALUE) {
            FindClose(found);
            return utf8FromWide(entry.cFileName);
        }
    }
    return component;
#else
    std::error_code ec;
    if (fs::exists(folder / pathFromUtf8(component), ec))
        return component;
    std::string wanted = foldCase(component);
    std::string best;
    bool found = false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = utf8FromPath(it->path().filename());
        if (foldCase(name) == wanted && (!found || name < best)) {
            best = name;
            found = true;
        }
    }
    return found ? best : component;
#endif
}

} // namespace

std::string foldCase(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();)
        appendUtf8(fold(decodeUtf8(name, i)), out);
    return out;
}

bool sameFileName(std::string_view a, std::string_view b)
{
#ifdef _WIN32
    return foldCase(composedNfc(a)) == foldCase(composedNfc(b));
#else
    return composedNfc(a) == composedNfc(b);
#endif
}

std::string extendedLengthPath(std::string_view path)
{
    constexpr std::size_t kFolderLimit = 248;
    const bool drive = path.size() >= 3 && path[1] == ':' && isSeparator(path[2])
        && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    const bool unc = path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1])
        && path[2] != '?' && path[2] != '.';
    if (path.size() + kLongPathMargin < kFolderLimit || !(drive || unc))
        return std::string(path);
    std::string out = drive ? "\\\\?\\" : "\\\\?\\UNC";
    out.append(drive ? path : path.substr(1));
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

#ifdef _WIN32
fs::path extendedLengthForm(const fs::path &path)
{
    return pathFromUtf8(extendedLengthPath(utf8FromPath(path)));
}
#endif

std::vector<fs::directory_entry> folderEntries(const fs::path &folder, std::error_code &ec)
{
    ec.clear();
    std::vector<fs::directory_entry> entries;
#ifdef _WIN32
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(extendedLengthForm(folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            ec.assign(int(error), std::system_category());
        return entries;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::error_code ignored; // its kind is asked again by the caller
        entries.emplace_back(folder / found.cFileName, ignored);
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        ec.assign(int(error), std::system_category());
        entries.clear();
    }
#else
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    if (ec)
        entries.clear();
#endif
    return entries;
}

fs::path winePrefix()
{
#ifdef _WIN32
    return {};
#else
    if (const char *prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return prefix;
    const char *home = std::getenv("HOME");
    return fs::path(home ? home : "") / ".wine";
#endif
}

fs::path mapWindowsPath(std::string_view windowsPath, const fs::path &prefix)
{
    const bool unc =
        windowsPath.size() >= 2 && isSeparator(windowsPath[0]) && isSeparator(windowsPath[1]);
    const bool drive = !unc && windowsPath.size() >= 2 && windowsPath[1] == ':'
        && ((windowsPath[0] >= 'A' && windowsPath[0] <= 'Z')
            || (windowsPath[0] >= 'a' && windowsPath[0] <= 'z'));
    std::vector<std::string> parts = split(windowsPath.substr(unc || drive ? 2 : 0));
    for (const std::string &part : parts)
        if (!validName(part))
            throw Error("Nom de chemin non valide").inFile(std::string(windowsPath));
    fs::path root = prefix / "dosdevices";
    if (unc)
        root /= "unc";
    else
        root /= std::string(1, drive ? char(windowsPath[0] | 0x20) : 'c') + kDriveSuffix;
#ifdef _WIN32
    // The machine's own paths: from the drive's root (drive C for a path without a drive
    // letter, as in a prefix, whatever drive the program was started from), or from
    // \\server\share\.
    if (prefix.empty()) {
        if (unc) {
            std::string share = "\\\\";
            for (int i = 0; i < 2 && !parts.empty(); ++i) {
                share += parts.front() + "\\";
                parts.erase(parts.begin());
            }
            root = pathFromUtf8(share);
        } else {
            root = std::string(1, drive ? char(windowsPath[0] & ~0x20) : 'C') + ":\\";
        }
    }
#endif
    std::vector<std::string> kept;
    for (const std::string &part : parts) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    fs::path resolved = root;
    for (const std::string &part : kept)
        resolved /= pathFromUtf8(matchEntry(resolved, part));
    return resolved;
}

fs::path mapWindowsPath(std::string_view windowsPath)
{
    return mapWindowsPath(windowsPath, winePrefix());
}

} // namespace purgeval::workstation
