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
// values must stay as they are until it has run.

#include "engine/Value.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct sqlite3_stmt;

namespace purgeval::data {

class Connection;
struct TableInfo;

class WriteStatements
{
public:
    WriteStatements(Connection &connection, const TableInfo &table);
    ~WriteStatements();
    WriteStatements(const WriteStatements &) = delete;
    WriteStatements &operator=(const WriteStatements &) = delete;

    // The Edit of the record key: the fields that written marks take their value from values.
    // wholeRead: every column of the record was read into current, exactly, within the current
    // batch, and nothing but the set has written since.
    sqlite3_stmt *update(std::int64_t key, const std::vector<bool> &written,
        const std::vector<Value> &values, const std::vector<Value> &current, bool wholeRead);
    // The AddNew of a record with the fields that written marks, from values.
    sqlite3_stmt *insert(const std::vector<bool> &written, const std::vector<Value> &values);
    // The Delete of the record key.
    sqlite3_stmt *remove(std::int64_t key);

private:
    static constexpr std::size_t kExactUpdates = 4;
    static constexpr std::size_t kInserts = 8;
    static constexpr std::size_t kMaskBits = 62; // fields per mask parameter

    using Cache = std::vector<std::pair<std::vector<bool>, sqlite3_stmt *>>;
    // The statement of cache for exactly the fields written, if there is one; a new one, added.
    static sqlite3_stmt *find(const Cache &cache, const std::vector<bool> &written);
    sqlite3_stmt *add(Cache &cache, bool insert, const std::vector<bool> &written);

    Connection &m_connection;
    const TableInfo &m_table;
    sqlite3_stmt *m_remove = nullptr;
    sqlite3_stmt *m_anyUpdate = nullptr;
    sqlite3_stmt *m_wholeUpdate = nullptr;
    Cache m_updates;
    Cache m_inserts; // oldest first
};

} // namespace purgeval::data
