#pragma once

// The rows of a read-only record set (distinct, max, joins): its statement stepped from the
// first row to the last, each row read once, in the statement's order.

#include "Statement.h"
#include "engine/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::engine {

class RowStream
{
public:
    // The rows of statement, prepared and bound; utf8 tells how the file keeps its text.
    RowStream(Statement statement, bool utf8);

    // Reads the next row into row: SQLITE_ROW, SQLITE_DONE past the last one (done() then),
    // else the engine's error code.
    [[nodiscard]] int next(std::vector<Value> &row);
    bool done() const { return m_done; }
    // A column by name: the exact name, else the one equal without regard to ASCII case.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const;

private:
    Statement m_statement;
    bool m_utf8;
    bool m_done = false;
    std::vector<std::string> m_columns;
};

} // namespace purgeval::engine
