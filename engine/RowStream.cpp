/*
 * Steps a prepared SQLite statement and hands out its rows as values, whose places match the
 * column names taken once at construction.
 */
#include "RowStream.h"

#include "workstation/Characters.h"

#include <sqlite3.h>

#include <utility>

namespace purgeval::engine {

RowStream::RowStream(Statement statement, bool utf8)
    : m_statement(std::move(statement)), m_utf8(utf8)
{
    for (int i = 0; i < sqlite3_column_count(m_statement.get()); ++i)
        m_columns.emplace_back(sqlite3_column_name(m_statement.get(), i));
}

int RowStream::next(std::vector<Value> &row)
{
    int rc = m_statement.step();
    if (rc == SQLITE_DONE)
        m_done = true;
    if (rc != SQLITE_ROW)
        return rc;
    row.resize(m_columns.size());
    for (int i = 0; i < int(m_columns.size()); ++i) {
        // An expression such as max(x) has no declared type: SQLite gives null for it, and the
        // value is read as stored.
        const char *declared = sqlite3_column_decltype(m_statement.get(), i);
        bool exact = true;
        m_statement.read(i, declared ? columnKindOf(declared) : ColumnKind::AsStored, m_utf8, exact,
            row[std::size_t(i)]);
    }
    return rc;
}

std::optional<std::size_t> RowStream::find(std::string_view name) const
{
    // The whole list is searched for the exact name first: with columns "Nom" and "nom", "nom"
    // gives 1, not 0.
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i] == name)
            return i;
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (workstation::equalsAsciiNoCase(m_columns[i], name))
            return i;
    return std::nullopt;
}

} // namespace purgeval::engine
