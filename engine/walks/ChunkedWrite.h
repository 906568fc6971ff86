#pragma once

// What the units of the bulk writes share: the unit's interface, and the two drivers of their
// statements over a chunk of the set's records, each with its own checks that the chunk holds
// exactly the set's records and its way of honouring a stop asked while a statement runs.
// - A counted update (the fill, the assignment): a count of the chunk's rows and whether one is
//   to be written, then one UPDATE over the range of the chunk's row ids (the keys ascend),
//   whose stop check counts what it changes.
// - A write within a savepoint (the rewrite, the deletion): the chunk as a range of row ids or
//   the list of its keys; the statement's work undone when the chunk did not hold exactly the
//   set's records.
// A whole table's chunk past the keys read may be a range of row ids whose records are not
// counted yet (Keyset.h): the first statement over it that counts its rows (the count, or the
// write within a savepoint or the append once they go without one) gives its records, after a
// look-up, within the write's batch, that its first record, read before, is still there.
// A unit that writes the set it walks with one of them is a WriteOfSet, which drives each chunk.

#include "Keyset.h"
#include "Statement.h"
#include "engine/BulkWrite.h"
#include "engine/RecordSet.h"
#include "engine/Value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace purgeval::engine {

struct TableCounts;

class BulkWrite::Unit
{
public:
    virtual ~Unit() = default;
    // The set whose walk it is (an append's source).
    virtual const RecordSet &walked() const = 0;
    virtual Chunk write(std::size_t count) = 0;
    // The walk's own work for the current record of walked(), then MoveNext.
    virtual void step() = 0;
};

namespace walks {

// Once a statement over the chunk span of walked's records failed on connection: whether the
// user asked to stop while it ran, and what is left of the chunk. The records before the one the
// stop reached are written, as the walk writes every record before its stop: the chunk is cut
// before it, and written again without the stop check's watch (Cut). A stop at the chunk's first
// record leaves nothing to write there, the record boundary reported (AtFirst).
enum class Stopped { No, Cut, AtFirst };
Stopped cutAtStop(Connection &connection, RecordSet &walked, KeySpan &span);

// The statements of a counted update and the values they write. count takes the chunk's range
// at ?1 and ?2, and gives the rows in it, whether one is to be written, and whether the chunk's
// first record is there (firstThere); update takes the range and the stop check's watch at
// watchParameter; columns are those written, in the order of the stop check's counts, which give
// each one's changes.
struct CountedUpdate
{
    Statement count;
    Statement update;
    std::vector<std::size_t> columns;
    std::vector<Value> values; // bound, as the columns take them
    int watchParameter = 3;
    // The records changed: the rows the update wrote, or (false) the stop check's count of
    // those where one of its conditions held.
    bool changedAreWritten = true;
    // Before each count of a chunk.
    std::function<void(const KeySpan &span)> onChunk;
};

// What a count over a chunk of rows' records adds as its last value, for a whole table: whether
// the chunk's first record, whose row id the count takes at ?1, is there. A whole table's range
// not counted yet is counted by the statement over it, which tells its records only when it
// holds the first.
std::string firstThere(const RecordSet &rows, const std::string &table);
// Looks up the row of row id key with has (SELECT 1 FROM table WHERE _rowid_ = ?1), on the
// connection of the write that follows, within its batch: SQLITE_ROW when it is there,
// SQLITE_DONE when it is not, else the engine's error code.
[[nodiscard]] int lookUp(Statement &has, std::int64_t key);

// The chunk from the set's current record on, counted, then written when one of its records is
// to be written.
BulkWrite::Chunk writeCounted(CountedUpdate &update, RecordSet &rows, std::size_t count);

// The statements of a write within a savepoint: the count and the write for a chunk given as a
// list of keys [0] and as a range of row ids [1]; whether a chunk wrote records (the file's
// backup is then taken, and the count no longer comes first).
struct SavepointWrite
{
    bool byRange = false;
    std::array<Statement, 2> counts;
    std::array<Statement, 2> writes;
    Statement has; // whether the table has a row, by row id (a whole table's, once needed)
    bool wrote = false;
    Statement savepoint;
    Statement rollbackTo;
    Statement release;
    // Before each statement over a chunk: whether it is the write, whose changes count.
    std::function<void(bool counting)> onStatement;
    // Adds to the batch's counts what the write of a chunk changed (rows: the rows it wrote).
    std::function<void(TableCounts &written, std::int64_t rows)> addCounts;
};

// The count and the write of the records of a chunk where applies holds:
//   SELECT count(*), EXISTS (SELECT 1 FROM table WHERE chunk AND applies) FROM table WHERE chunk
//   write WHERE chunk AND stop check AND applies
// for a chunk as a list of keys and as a range of row ids, and the savepoint's statements. False
// when the engine cannot prepare them (no JSON functions): the walk writes every record.
bool prepareSavepointWrite(
    SavepointWrite &bulk, RecordSet &rows, const std::string &applies, const std::string &write);
BulkWrite::Chunk writeInSavepoint(SavepointWrite &bulk, RecordSet &rows, std::size_t count);

// A unit that writes the records of the set it walks with one of the drivers (Statements: a
// CountedUpdate or a SavepointWrite). Its statements are prepared once, at the first chunk (a
// counted update's only when the keys ascend, its range being that of the chunk's row ids);
// when they could not be, every chunk is left to the walk record by record (step). The unit
// keeps what is its own: its statements (prepare) and its step.
template <class Statements> class WriteOfSet : public BulkWrite::Unit
{
public:
    const RecordSet &walked() const final { return m_rows; }

    BulkWrite::Chunk write(std::size_t count) final
    {
        constexpr bool counted = std::is_same_v<Statements, CountedUpdate>;
        m_rows.startChunk();
        if (!m_prepared && (!counted || m_rows.keysAscend())) {
            m_prepared = true;
            m_possible = prepare();
        }
        if (!m_possible)
            return {m_rows.span(count).walked(), false};
        if constexpr (counted)
            return writeCounted(m_statements, m_rows, count);
        else
            return writeInSavepoint(m_statements, m_rows, count);
    }

protected:
    explicit WriteOfSet(RecordSet &rows) : m_rows(rows) { }

    // The unit's statements, into m_statements; false leaves every chunk to the walk.
    virtual bool prepare() = 0;

    RecordSet &m_rows;
    Statements m_statements;

private:
    bool m_prepared = false;
    bool m_possible = false;
};

} // namespace walks

} // namespace purgeval::engine
