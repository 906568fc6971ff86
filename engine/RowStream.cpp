#include "RowStream.h"

#include "StatementValues.h"
#include "workstation/Characters.h"

#include <sqlite3.h>

namespace purgeval::data {

RowStream::RowStream(sqlite3_stmt *statement, bool utf8) : m_statement(statement), m_utf8(utf8)
{
    for (int i = 0; i < sqlite3_column_count(m_statement); ++i)
        m_columns.emplace_back(sqlite3_column_name(m_statement, i));
}

RowStream::~RowStream()
{
    sqlite3_finalize(m_statement);
}

int RowStream::next(std::vector<Value> &row)
{
    int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_DONE)
        m_done = true;
    if (rc != SQLITE_ROW)
        return rc;
    row.resize(m_columns.size());
    for (int i = 0; i < int(m_columns.size()); ++i) {
        const char *declared = sqlite3_column_decltype(m_statement, i);
        bool exact = true;
        readColumn(m_statement, i, declared ? columnKindOf(declared) : ColumnKind::AsStored, m_utf8,
            exact, row[std::size_t(i)]);
    }
    return rc;
}

std::optional<std::size_t> RowStream::find(std::string_view name) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i] == name)
            return i;
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (equalsAsciiNoCase(m_columns[i], name))
            return i;
    return std::nullopt;
}

} // namespace purgeval::data
