#pragma once

// The statements that write a writable record set's records, prepared once and kept for the
// walk: the Delete of a record, the Update of an AddNew (one per set of fields written, the
// last few kept), and the Update of an Edit, by one of three kinds of statement:
// - when the whole record was read within the current batch and nothing but the set has
//   written since, and the table has neither index nor primary key, the whole record is written
//   from what was read and what was set: SQLite then has no old value to copy, which is most of
//   the cost of rewriting a record field by field;
// - otherwise a statement for exactly the fields set, prepared once for each of the first few
//   sets of fields;
// - past them, one statement that writes any field, its mask parameters telling which, so that
//   a walk writing different fields in each record prepares nothing per record.
// Each statement is given bound, ready to run once: a text is bound without a copy, so the
// values must stay as they are until it has run. A value that cannot be bound is an Error, and
// nothing is written.

#include "Statement.h"
#include "engine/Value.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace purgeval::engine {

class Connection;
struct TableInfo;

class WriteStatements
{
public:
    WriteStatements(Connection &connection, const TableInfo &table);

    // The Edit of the record key, at row in the walk: the fields that written marks take their
    // value from values. wholeRead: every column of the record was read into current, exactly,
    // within the current batch, and nothing but the set has written since.
    Statement &update(std::int64_t key, long long row, const std::vector<bool> &written,
        const std::vector<Value> &values, const std::vector<Value> &current, bool wholeRead);
    // The AddNew of a record with the fields that written marks, from values.
    Statement &insert(const std::vector<bool> &written, const std::vector<Value> &values);
    // The Delete of the record key, at row in the walk.
    Statement &remove(std::int64_t key, long long row);

private:
    static constexpr std::size_t kExactUpdates = 4;
    static constexpr std::size_t kInserts = 8;
    static constexpr std::size_t kMaskBits = 62; // fields per mask parameter

    using Cache = std::vector<std::pair<std::vector<bool>, Statement>>;
    // The statement of cache for exactly the fields written, if there is one; a new one, added.
    static Statement *find(Cache &cache, const std::vector<bool> &written);
    Statement &add(Cache &cache, bool insert, const std::vector<bool> &written);
    // Binds the value of column, or a number (a key, a mask); a bind that fails (a text longer than
    // the connection takes) is an Error naming the table, the field and the row (0: none).
    void bind(Statement &statement, int parameter, const std::vector<Value> &values,
        std::size_t column, long long row);
    void bindNumber(Statement &statement, int parameter, std::int64_t number, long long row);

    Connection &m_connection;
    const TableInfo &m_table;
    Statement m_remove;
    Statement m_anyUpdate;
    Statement m_wholeUpdate;
    Cache m_updates;
    Cache m_inserts; // oldest first
};

} // namespace purgeval::engine
