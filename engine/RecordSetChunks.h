#pragma once

// What the engine's bulk writes (walks/) use of a writable record set, the walk of which one
// statement takes a chunk of records at a time: its file and table, its keys and the current
// record's place among them, and the moves that a walk record by record would make over the
// chunk. Nothing outside the engine includes this header.

#include "engine/RecordSet.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace purgeval::data {

struct TableCounts;

class RecordSet::Chunks
{
public:
    explicit Chunks(RecordSet &set) : m_set(&set) { }

    RecordSet &set() const { return *m_set; }
    Connection &connection() const { return *m_set->m_connection; }
    // The writable set's table; nullptr for a set that only streams its rows.
    const TableInfo *table() const { return m_set->m_table; }
    const std::vector<std::int64_t> &keys() const { return m_set->m_keys; }
    // Whether the keys ascend, as the set found them when it opened.
    bool keysAscend() const;
    // The current record's place in keys().
    std::size_t current() const { return m_set->m_position; }
    // The last place of a chunk of at most count records (at least one) from the current one.
    std::size_t chunkEnd(std::size_t count) const;
    // What the set's batch wrote to its table, until its commit; nullptr without a report.
    TableCounts *written() const { return m_set->m_written; }

    // Before a chunk is written: throws as a write of the current record does when the set is
    // not on a record with nothing being edited or added, then reports the record boundary
    // (progress, a stop asked).
    void startChunk();
    // An append to the set: throws unless it is writable with nothing being edited or added.
    void checkAppendable() const;
    // A record boundary at the current record: progress, and where a stop asked is thrown.
    void boundary();
    // The walk past the records from the current one to the one at last, which a statement
    // wrote: each counted as read, the set on the record after it.
    void pass(std::size_t last);
    // The current record read again from the file, as a walk's failed write leaves it.
    void reload();
    // An error of the file at the current record.
    [[noreturn]] void fail(int code) const;

private:
    RecordSet *m_set;
};

} // namespace purgeval::data
