#pragma once

// Reads the records of a writable record set by their keys (row ids), only the columns of its
// projection.
//
// Keys in ascending order (a table walked by its row ids, or most selects) are read through one
// cursor, SELECT ... WHERE _rowid_ >= key ORDER BY _rowid_, which steps from one record to the
// next instead of seeking each. Within a batch the file's write lock keeps other programs out,
// so the cursor stays positioned from one record to the next as long as the only write on the
// connection is the set's own write of the record it stands on (what SQLite guarantees for a
// statement stepping along a table). Anything else (a new batch, a write by another set, a key
// the cursor has stepped past) makes the reader seek the key afresh. Outside a batch the cursor
// is reset once the record is read, so that it holds no lock. Keys in any other order are each
// fetched by one statement.
//
// Invariants (checkInvariants): the fetch statement is never left stepping; the cursor is left
// stepping only while cursorOn, which holds only for keys in ascending order and a record read
// within a batch (a commit resets the cursor under the reader, which then seeks afresh).

#include "Projection.h"
#include "Statement.h"
#include "engine/Value.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace purgeval::engine {

class Connection;
struct TableInfo;

class KeysetReader
{
public:
    KeysetReader(Connection &connection, const TableInfo &table, bool ascending);

    bool ascending() const { return m_ascending; }
    const Projection &projection() const { return m_projection; }
    void use(std::size_t column) { m_projection.use(column); }

    // Reads the columns of the projection of the record with this key into record (the others
    // are left as they are): SQLITE_ROW, SQLITE_DONE when the record was removed since the set
    // opened, else the engine's error code.
    [[nodiscard]] int read(std::int64_t key, std::vector<Value> &record);
    // Keys in ascending order, the next one not read yet: reads as read does the record with
    // the first row id from from on, its key then in key; SQLITE_DONE when there is none up
    // to bound (a whole table's next record, Keyset.h).
    [[nodiscard]] int readNext(
        std::int64_t from, std::int64_t bound, std::int64_t &key, std::vector<Value> &record);
    // The walk is past its last record: the cursor lets go of the file.
    void finish();
    // The record read last was read within the current batch and nothing but the set has
    // written since: what was read is what the file holds.
    bool unchanged() const;
    // Writing back what was read last stores exactly what is stored.
    bool exact() const { return m_exact; }
    // The set wrote the record it read; changesBefore is the connection's count of changed
    // rows before that write. What was read stays trusted when this write was the only one.
    void wroteOwnRecord(std::int64_t changesBefore);

    // The first record is over; or the set needs these columns from now on (see Projection).
    void endFirstRecord();
    void project(std::vector<bool> columns);

private:
    static constexpr int kCursorSteps = 4; // steps over other rows before seeking instead

    // The record of key (bound: the first from key on, up to bound, its key in found).
    int fetch(std::int64_t key, std::optional<std::int64_t> bound, std::int64_t *found,
        std::vector<Value> &record);
    void columnsChanged();
    void checkInvariants() const;

    Connection &m_connection;
    const TableInfo &m_table;
    Projection m_projection;
    bool m_ascending; // the keys ascend: walk with the cursor
    Statement m_cursor;
    Statement m_fetch;
    bool m_cursorOn = false; // the cursor was stepped and not reset since
    // The record was read within batch m_readBatch, when the connection had changed
    // m_readChanges rows (m_readInBatch false: read outside a batch); writing back what was
    // read stores exactly what is stored (m_exact).
    bool m_readInBatch = false;
    std::uint64_t m_readBatch = 0;
    std::int64_t m_readChanges = 0;
    bool m_exact = false;
};

} // namespace purgeval::engine
