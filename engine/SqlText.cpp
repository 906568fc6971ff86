/*
 * Wraps a name in double quotes, doubling inner ones: a"b becomes "a""b".
 */
#include "engine/SqlText.h"

namespace purgeval::engine {

std::string quoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

} // namespace purgeval::engine
