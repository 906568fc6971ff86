#pragma once

// A set-based write of a walk: many records written by one statement, leaving the files, the
// report and the sets where the walk record by record would leave them. Each kind is a unit of
// its own, which makes its BulkWrite (engine/walks/: the fill, the assignment, the rewrite, the
// deletion, the append); the unit holds both forms, the statement and the walk record by record
// that the statement must match. The walk gives the chunk that the statement cannot write (a
// value the column refuses or a record the file refuses, records removed since the set opened)
// to the record-by-record walk, so that an error is raised at the record where the walk meets
// it.
//
// write(count) takes the records of the walk from the current one on (at most count, in the
// walk's order; for an append, the source's), writes them, counts them in the report as the
// walk would, and moves the set past them, reporting progress once and honouring a stop asked
// meanwhile at the record it reached. When the statement cannot give what the walk would, it
// writes nothing and returns written false with the set still on its first record; records
// tells how many to write one at a time instead. The sets must stay where they are (not moved)
// while their BulkWrite is used.
//
// writeAll() is the whole walk, to its end: a chunk of kChunkRecords written by each statement,
// and a chunk that the statement cannot write walked again one record at a time, so that an
// error stops the walk at its record, the records before it written.

#include <cstddef>
#include <memory>

namespace purgeval::engine {

class BulkWrite
{
public:
    struct Chunk
    {
        std::size_t records = 0;
        bool written = false;
    };
    // One kind of write: its statements and its walk record by record (engine/walks/).
    class Unit;

    explicit BulkWrite(std::unique_ptr<Unit> unit);
    BulkWrite(BulkWrite &&other) noexcept;
    BulkWrite &operator=(BulkWrite &&other) noexcept;
    ~BulkWrite();

    // Records written by one statement in writeAll: small enough for the progress shown and a
    // stop asked to follow within a few milliseconds, large enough that each statement's own
    // cost is lost in it.
    static constexpr std::size_t kChunkRecords = 2048;

    [[nodiscard]] Chunk write(std::size_t count);
    void writeAll();

private:
    std::unique_ptr<Unit> m_unit;
};

} // namespace purgeval::engine
