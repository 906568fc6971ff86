#pragma once

// The rows of a read-only record set (distinct, max, joins): its statement stepped from the
// first row to the last, each row read once, in the statement's order.

#include "engine/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace purgeval::data {

class RowStream
{
public:
    // Takes statement, prepared and bound, over; utf8 tells how the file keeps its text.
    RowStream(sqlite3_stmt *statement, bool utf8);
    ~RowStream();
    RowStream(const RowStream &) = delete;
    RowStream &operator=(const RowStream &) = delete;

    // Reads the next row into row: SQLITE_ROW, SQLITE_DONE past the last one (done() then),
    // else the engine's error code.
    int next(std::vector<Value> &row);
    bool done() const { return m_done; }
    // A column by name: the exact name, else the one equal without regard to ASCII case.
    std::optional<std::size_t> find(std::string_view name) const;

private:
    sqlite3_stmt *m_statement;
    bool m_utf8;
    bool m_done = false;
    std::vector<std::string> m_columns;
};

} // namespace purgeval::data
