/*
 * Keeps the set of columns to read and each one's place in the result. When project or
 * endFirstRecord returns true, statements built from selection() no longer match slot() and must
 * be prepared again.
 */
#include "Projection.h"

#include "Connection.h"
#include "engine/SqlText.h"

#include <algorithm>

namespace purgeval::engine {

Projection::Projection(std::size_t columns)
    : m_read(columns, true), m_slot(columns), m_used(columns, false)
{
    for (std::size_t i = 0; i < columns; ++i)
        m_slot[i] = int(i) + 1;
}

std::string Projection::selection(const TableInfo &table) const
{
    if (m_allRead)
        return ", *";
    std::string list;
    for (std::size_t i = 0; i < m_read.size(); ++i)
        if (m_read[i])
            list += ", " + quoteIdentifier(table.columns[i].name);
    return list;
}

bool Projection::endFirstRecord()
{
    if (!m_learning)
        return false;
    m_learning = false;
    return project(m_used);
}

bool Projection::project(std::vector<bool> columns)
{
    std::size_t count = std::size_t(std::count(columns.begin(), columns.end(), true));
    // Of 6 columns, 3 used means all 6 are read; 2 used means just those 2.
    if (count * 2 >= columns.size())
        columns.assign(columns.size(), true);
    if (columns == m_read)
        return false;
    m_read = std::move(columns);
    m_allRead = std::find(m_read.begin(), m_read.end(), false) == m_read.end();
    int next = 1;
    // Slot 0 is the row id: reading the first and third of three columns gives slots 1, -1, 2.
    for (std::size_t i = 0; i < m_read.size(); ++i)
        m_slot[i] = m_read[i] ? next++ : -1;
    return true;
}

} // namespace purgeval::engine
