#include "NotADatabase.h"

#include <cstdio>
#include <fstream>
#include <string_view>

namespace purgeval::engine {

namespace {

constexpr std::string_view kNotSqlite = ", pas une base de données SQLite";

// Text in ASCII or UTF-8: no control character but tabs and line ends, no byte that cannot
// start or continue a UTF-8 sequence. A sequence cut at the end of what was read is allowed.
bool looksLikeText(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F))
            continue;
        std::size_t more = c >= 0xC2 && c <= 0xDF ? 1
            : c >= 0xE0 && c <= 0xEF              ? 2
            : c >= 0xF0 && c <= 0xF4              ? 3
                                                  : 0;
        if (!more)
            return false;
        for (std::size_t k = 1; k <= more && i + k < bytes.size(); ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        i += more;
    }
    return true;
}

} // namespace

bool isEmptyFile(const std::filesystem::path &file)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) == 0
        && !ec;
}

std::string notADatabase(const std::filesystem::path &file)
{
    std::string bytes(512, '\0');
    std::ifstream in(file, std::ios::binary);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(in ? bytes.size() : std::size_t(in.gcount()));
    std::string_view head(bytes);

    if (head.empty())
        return "Ce fichier est vide" + std::string(kNotSqlite);
    // An Access database (Jet, then ACE from Access 2007 on): a page whose bytes 4 to 19 name
    // the engine, and whose byte 20 gives the version of its format.
    if (head.size() > 20 && head.substr(0, 4) == std::string_view("\0\1\0\0", 4)
        && (head.substr(4, 15) == "Standard Jet DB" || head.substr(4, 15) == "Standard ACE DB")) {
        const auto version = static_cast<unsigned char>(head[20]);
        std::string which = version == 0 ? "Jet 3, Access 97"
            : version == 1               ? "Jet 4, Access 2000 à 2003"
                                         : "ACE, Access 2007 ou plus récent";
        return "Ce fichier est une base Access (" + which + ")" + std::string(kNotSqlite);
    }
    if (head.starts_with(std::string_view("SQLite format 3\0", 16)))
        return "Ce fichier est une base SQLite dont l'en-tête est endommagé";
    if (head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return "Ce fichier est un document Office (un classeur Excel, un document Word...)"
            + std::string(kNotSqlite);
    if (head.starts_with("PK\x03\x04"))
        return "Ce fichier est une archive ZIP (ou un document Office récent)"
            + std::string(kNotSqlite);
    if (looksLikeText(head))
        return "Ce fichier est un fichier texte" + std::string(kNotSqlite);
    char start[16];
    std::snprintf(start, sizeof start, "%02X %02X %02X %02X", static_cast<unsigned char>(head[0]),
        head.size() > 1 ? static_cast<unsigned char>(head[1]) : 0U,
        head.size() > 2 ? static_cast<unsigned char>(head[2]) : 0U,
        head.size() > 3 ? static_cast<unsigned char>(head[3]) : 0U);
    return "Ce fichier n'est pas une base de données SQLite : son format est inconnu (il commence "
           "par les octets "
        + std::string(start, std::min<std::size_t>(head.size(), 4) * 3 - 1) + ")";
}

} // namespace purgeval::engine
