/*
 * Converts between UTF-8 text and the form file paths take on each platform. On Windows everything
 * passes through UTF-16: wideFromUtf8 decodes by hand, utf8FromWide leaves the encoding to the
 * Windows API, and the two path functions are built on them. Elsewhere the path functions hand the
 * bytes over unchanged, so a name survives the round trip exactly.
 */
#include "workstation/TextPath.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace purgeval::workstation {

#ifdef _WIN32

// Decoded here rather than by MultiByteToWideChar, whose handling of malformed input differs
// between Windows versions (and Wine): each maximal malformed subpart becomes one U+FFFD, as
// the Unicode standard recommends and current Windows does.
std::wstring wideFromUtf8(std::string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    for (std::size_t i = 0; i < text.size();) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            wide += wchar_t(b);
            ++i;
            continue;
        }
        // 0 marks a byte that cannot start a sequence: 0x80-0xBF only continue one, 0xC0 and 0xC1
        // could only begin overlong forms, and 0xF5 upwards would pass U+10FFFF.
        int length = b >= 0xC2 && b <= 0xDF ? 2
            : b >= 0xE0 && b <= 0xEF        ? 3
            : b >= 0xF0 && b <= 0xF4        ? 4
                                            : 0;
        char32_t code = length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        std::size_t k = 1;
        for (; length && k < std::size_t(length) && i + k < text.size(); ++k) {
            unsigned char c = byte(i + k);
            // The second byte's narrower range excludes overlong forms, surrogates and code
            // points above U+10FFFF.
            unsigned char low = k == 1 && b == 0xE0 ? 0xA0 : k == 1 && b == 0xF0 ? 0x90 : 0x80;
            unsigned char high = k == 1 && b == 0xED ? 0x9F : k == 1 && b == 0xF4 ? 0x8F : 0xBF;
            if (c < low || c > high)
                break;
            code = (code << 6) | (c & 0x3F);
        }
        if (length == 0 || k < std::size_t(length)) {
            wide += wchar_t(0xFFFD);
            // k counts the bytes accepted, so the byte that broke the sequence is read again as a
            // possible start: E2 82 41 gives one U+FFFD, then "A". For length 0, k is still 1,
            // which keeps the loop moving.
            i += k;
            continue;
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            code -= 0x10000;
            wide += wchar_t(0xD800 + (code >> 10));
            wide += wchar_t(0xDC00 + (code & 0x3FF));
        } else {
            wide += wchar_t(code);
        }
        i += std::size_t(length);
    }
    return wide;
}

std::string utf8FromWide(std::wstring_view text)
{
    if (text.empty())
        return {};
    // This call only measures. As the length is passed explicitly, no terminating null is counted
    // and size is exactly that of the result.
    int size = WideCharToMultiByte(
        CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(size), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::filesystem::path pathFromUtf8(std::string_view text)
{
    return std::filesystem::path(wideFromUtf8(text));
}

std::string utf8FromPath(const std::filesystem::path &path)
{
    return utf8FromWide(path.native());
}

#else

std::filesystem::path pathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::string(text));
}

std::string utf8FromPath(const std::filesystem::path &path)
{
    return path.native();
}

#endif

} // namespace purgeval::workstation
