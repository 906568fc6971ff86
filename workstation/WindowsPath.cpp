/*
 * Finds the host file that a Windows path means inside a Wine prefix. mapWindowsPath chooses the
 * drive or share folder under dosdevices, settles "." and ".." on the text alone, then goes down
 * one folder at a time, matching names without regard to case through foldCase. A name found
 * nowhere is kept as written, so the path of a file still to be created can be mapped too. On
 * Windows the path is returned as it is.
 */
#include "workstation/WindowsPath.h"

#include "workstation/Error.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace purgeval::data {

namespace fs = std::filesystem;

namespace {

// Decodes one UTF-8 sequence at text[i]; malformed bytes stand for themselves.
char32_t decode(std::string_view text, std::size_t &i)
{
    // Each way out moves i forward by at least one byte, which is what ends the loop in foldCase.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) {
        ++i;
        return b;
    }
    auto continuation = [&](std::size_t k) { return k < text.size() && (byte(k) & 0xC0) == 0x80; };
    if (b >= 0xC2 && b < 0xE0 && continuation(i + 1)) {
        char32_t c = ((b & 0x1F) << 6) | (byte(i + 1) & 0x3F);
        i += 2;
        return c;
    }
    if (b >= 0xE0 && b < 0xF0 && continuation(i + 1) && continuation(i + 2)) {
        char32_t c = ((b & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        i += 3;
        return c;
    }
    if (b >= 0xF0 && b < 0xF5 && continuation(i + 1) && continuation(i + 2)
        && continuation(i + 3)) {
        char32_t c = ((b & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6)
            | (byte(i + 3) & 0x3F);
        i += 4;
        return c;
    }
    ++i;
    // A lone E9, "é" in Windows-1252, becomes DCE9 and not U+00E9; encode turns it back into the
    // byte E9.
    return 0xDC00 + b; // a lone byte keeps its identity without matching a real letter
}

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

void encode(char32_t c, std::string &out)
{
    if (c >= 0xDC80 && c <= 0xDCFF) {
        out += char(c - 0xDC00);
    } else if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Gives at least one part, and an empty one for each leading, doubled or trailing backslash;
// mapWindowsPath drops those.
std::vector<std::string> split(std::string_view path)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '\\') {
            parts.push_back(std::move(current));
            // A moved-from string has no specified content, so it is emptied explicitly.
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
    std::error_code ec;
    // The exact spelling wins, and spares a walk through the folder.
    if (fs::exists(folder / component, ec))
        return component;
    std::string wanted = foldCase(component);
    std::string best;
    bool found = false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Names that differ only in case can coexist on the host. The smallest in byte order is
        // taken, since directory order is not fixed and the answer must not depend on it.
        if (foldCase(name) == wanted && (!found || name < best)) {
            best = name;
            found = true;
        }
    }
    return found ? best : component;
}

} // namespace

std::string foldCase(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();)
        encode(fold(decode(name, i)), out);
    return out;
}

fs::path winePrefix()
{
    // An empty WINEPREFIX counts as unset.
    if (const char *prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return prefix;
    const char *home = std::getenv("HOME");
    return fs::path(home ? home : "") / ".wine";
}

fs::path mapWindowsPath(std::string_view windowsPath, const fs::path &prefix)
{
#ifdef _WIN32
    (void)prefix;
    return fs::path(std::string(windowsPath));
#else
    fs::path root = prefix / "dosdevices";
    std::vector<std::string> parts;
    // "\\srv\part\x" leads to dosdevices/unc/srv/part/x.
    if (windowsPath.starts_with("\\\\")) {
        root /= "unc";
        parts = split(windowsPath.substr(2));
    } else if (windowsPath.size() >= 2 && windowsPath[1] == ':'
        && ((windowsPath[0] >= 'A' && windowsPath[0] <= 'Z')
            || (windowsPath[0] >= 'a' && windowsPath[0] <= 'z'))) {
        // Setting bit 0x20 turns an ASCII capital into its small letter: "D:\a" is looked for
        // under "d:".
        root /= std::string(1, char(windowsPath[0] | 0x20)) + ":";
        parts = split(windowsPath.substr(2));
    } else {
        // A path without a drive is taken from the root of C:, whether or not it begins with a
        // backslash.
        root /= "c:";
        parts = split(windowsPath);
    }
    std::vector<std::string> kept;
    for (const std::string &part : parts) {
        // A slash would separate folders on the host and bring in components that this loop has
        // not examined.
        if (part.find('/') != std::string::npos)
            throw Error("Nom de chemin non valide").inFile(std::string(windowsPath));
        if (part.empty() || part == ".")
            continue;
        // At the root ".." has no effect: "C:\a\..\..\b" keeps only "b".
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    fs::path resolved = root;
    // The order matters: each name is looked up in the folder already resolved, whose real
    // spelling must be known first.
    for (const std::string &part : kept)
        resolved /= matchEntry(resolved, part);
    return resolved;
#endif
}

fs::path mapWindowsPath(std::string_view windowsPath)
{
    return mapWindowsPath(windowsPath, winePrefix());
}

} // namespace purgeval::data
