/*
 * Quotes names for use in SQL text and compares strings byte by byte without regard to case.
 */
#include "engine/SqlText.h"

#include <cctype>

namespace purgeval::data {

std::string quoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        // A quote inside the name is doubled, so a"b becomes "a""b".
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i]))
            != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace purgeval::data
