#include "engine/walks/SetEveryRecord.h"

#include "ChunkedWrite.h"
#include "Connection.h"
#include "engine/SqlText.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace purgeval::engine::walks {

namespace {

// "purgeval_in_chunk(keys, row)": whether row is one of the keys of the chunk written.
constexpr char kInChunkFunction[] = "purgeval_in_chunk";

// The type under which a chunk's keys are bound to kInChunkFunction.
// Aligned: SQLite compares it with strcmp at every call of the function, and strcmp takes a
// slower path for a string that lies where its first 32 bytes may cross a page (where the
// program's layout happens to put it).
alignas(32) constexpr char kKeysType[] = "purgeval_keys";

// The keys of a chunk, ascending, as kInChunkFunction looks them up: the rows of a range are
// visited in the order of their row ids, so the next key is tried first.
struct ChunkKeys
{
    const std::int64_t *begin = nullptr;
    const std::int64_t *end = nullptr;
    const std::int64_t *next = nullptr;

    void set(const RecordSet &rows, const KeySpan &span)
    {
        begin = next = rows.keysOf(span);
        end = begin + span.records();
    }
    bool holds(std::int64_t row)
    {
        if (next == end || *next != row)
            next = std::lower_bound(begin, end, row);
        if (next == end || *next != row)
            return false;
        ++next;
        return true;
    }
};

// kInChunkFunction(keys, row): whether row is one of the chunk's keys.
void inChunkFunction(sqlite3_context *context, int count, sqlite3_value **arguments)
{
    auto *keys = count == 2
        ? static_cast<ChunkKeys *>(sqlite3_value_pointer(arguments[0], kKeysType))
        : nullptr;
    if (!keys) {
        sqlite3_result_error(context, "purgeval_in_chunk: keys and row expected", -1);
        return;
    }
    sqlite3_result_int(context, keys->holds(sqlite3_value_int64(arguments[1])) ? 1 : 0);
}

class Assign final : public WriteOfSet<CountedUpdate>
{
public:
    Assign(RecordSet &rows, std::vector<Assignment> assignments)
        : WriteOfSet(rows), m_assignments(std::move(assignments))
    {
        m_statements.watchParameter = 4; // after the chunk's keys
        m_statements.changedAreWritten = false;
        // Every row of a whole table's range is one of its records.
        if (!rows.wholeTable())
            m_statements.onChunk = [this](const KeySpan &span) { m_keys.set(m_rows, span); };
    }

    void step() override
    {
        RecordSet &rows = m_rows;
        rows.edit();
        for (const Assignment &assignment : m_assignments)
            rows.setFieldAt(assignment.column, assignment.value);
        rows.update();
        rows.moveNext();
    }

private:
    bool prepare() override;

    std::vector<Assignment> m_assignments;
    ChunkKeys m_keys; // bound by address
};

} // namespace

// An assignment is two statements over a chunk of the set's keys, the range from its first
// key to its last, in which kInChunkFunction tells the rows with a key of the chunk (a
// selection leaves rows out; every row of a whole table's range is one of its records): a
// count of the rows with those keys, and whether one holds
// another value than the one written, then one UPDATE writing the rows that do, whose stop
// check counts the values it changes. The chunk holds exactly the set's records when the count
// is theirs. The rows are visited in the order of their keys, which is the walk's, so a stop
// keeps the records before the one it reached. Nothing is written when every record already
// holds the values.
bool Assign::prepare()
{
    const TableInfo &info = *m_rows.table();
    Connection &connection = m_rows.connection();
    CountedUpdate &statements = m_statements;
    std::string set, differs, conditions;
    std::vector<bool> seen(info.columns.size(), false);
    for (std::size_t i = 0; i < m_assignments.size(); ++i) {
        const Assignment &assignment = m_assignments[i];
        if (assignment.column >= seen.size() || seen[assignment.column])
            return false;
        seen[assignment.column] = true;
        try {
            statements.values.push_back(
                convertForColumn(assignment.value, info.columns[assignment.column].kind));
        } catch (const workstation::Error &) {
            return false; // raised by the walk, at the first record
        }
        statements.columns.push_back(assignment.column);
        const std::string name = quoteIdentifier(info.columns[assignment.column].name);
        const std::string value = "?" + std::to_string(i + 5);
        set += (i ? ", " : "") + name + " = " + value;
        differs += (i ? " OR " : "") + name + " IS NOT " + value;
        // What the report counts as a change is what the walk counts: the value it read (a
        // yes/no column's number as true or false, a blob as its text) against the one
        // written, numbers compared as numbers.
        if (statements.values.back().isNull())
            conditions += ", " + name + " IS NOT NULL";
        else if (info.columns[assignment.column].kind == ColumnKind::YesNo)
            conditions += ", NOT (typeof(" + name + ") IN ('integer', 'real') AND (" + name
                + " <> 0) = (" + value + " <> 0))";
        else
            conditions += ", (CASE WHEN typeof(" + name + ") = 'blob' THEN CAST(" + name
                + " AS TEXT) ELSE " + name + " END) IS NOT " + value;
    }
    if (m_assignments.empty())
        return false;
    if (connection.addFunction(kInChunkFunction, 2, inChunkFunction) != SQLITE_OK)
        return false;
    const std::string table = quoteIdentifier(info.name);
    const std::string chunk = m_rows.wholeTable()
        ? "_rowid_ BETWEEN ?1 AND ?2"
        : "_rowid_ BETWEEN ?1 AND ?2 AND " + std::string(kInChunkFunction) + "(?3, _rowid_)";
    try {
        statements.count = connection.prepare("SELECT count(*), EXISTS (SELECT 1 FROM " + table
                + " WHERE " + chunk + " AND (" + differs + "))" + firstThere(m_rows, table)
                + " FROM " + table + " WHERE " + chunk,
            info.name);
        statements.update = connection.prepare("UPDATE " + table + " SET " + set + " WHERE " + chunk
                + " AND (" + differs + ") AND " + std::string(Connection::kStopFunction)
                + "(_rowid_, ?4" + conditions + ")",
            info.name);
    } catch (const workstation::Error &error) {
        if (error.wholeFile())
            throw;
        return false;
    }
    for (Statement *statement : {&statements.count, &statements.update})
        if (!m_rows.wholeTable() && statement->bindPointer(3, &m_keys, kKeysType) != SQLITE_OK)
            return false;
    for (std::size_t i = 0; i < statements.values.size(); ++i)
        if (statements.count.bindValue(int(i) + 5, statements.values[i]) != SQLITE_OK
            || statements.update.bindValue(int(i) + 5, statements.values[i]) != SQLITE_OK)
            return false; // left to the walk, which stops at the first record
    return true;
}

BulkWrite bulkAssign(RecordSet &rows, std::vector<Assignment> values)
{
    return BulkWrite(std::make_unique<Assign>(rows, std::move(values)));
}

void setEveryRecord(RecordSet &rows, const std::vector<Assignment> &values)
{
    bulkAssign(rows, values).writeAll();
}

} // namespace purgeval::engine::walks
