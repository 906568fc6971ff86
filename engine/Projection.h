#pragma once

// Which columns a writable record set reads from the file: only those the job uses. Every
// column of the first record is read, then those the job read or wrote in it (every column
// when that is half of them or more). A column used later for the first time is added, and the
// record read again by the set. The columns written are read too: the report counts the values
// a write changes, and a write that changes nothing is not made.

#include <cstddef>
#include <string>
#include <vector>

namespace purgeval::engine {

struct TableInfo;

class Projection
{
public:
    explicit Projection(std::size_t columns);

    bool reads(std::size_t column) const { return m_read[column]; }
    bool readsAll() const { return m_allRead; }
    const std::vector<bool> &columns() const { return m_read; }
    // The column's place in a result that selects the row id, then selection().
    int slot(std::size_t column) const { return m_slot[column]; }
    // What a statement selects after the row id: ", *" or ", "A", "C"".
    std::string selection(const TableInfo &table) const;

    // The job read or wrote the column; noted within the first record only.
    void use(std::size_t column)
    {
        if (m_learning)
            m_used[column] = true;
    }
    // The first record is over: from then on, the columns the job used in it. Whether the
    // columns read changed.
    bool endFirstRecord();
    // Reads the given columns from now on (every one when that is half of them or more).
    // Whether the columns read changed.
    bool project(std::vector<bool> columns);

private:
    std::vector<bool> m_read;
    std::vector<int> m_slot;
    bool m_allRead = true;
    bool m_learning = true;
    std::vector<bool> m_used;
};

} // namespace purgeval::engine
