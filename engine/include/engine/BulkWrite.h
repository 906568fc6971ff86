#pragma once

// Set-based writes of a walk: many records of a writable record set written by one statement,
// leaving the file, the report and the set where the walk record by record would leave them.
// The walk gives the chunk that the statement cannot write (a value the column refuses or a
// record the file refuses, records removed since the set opened) to the record-by-record walk,
// so that an error is raised at the record where the walk meets it.
//
// Two writes are offered, each made for one set and its walk, which it drives from the set's
// current record on:
// - fill: a walk that only gives fields a value where they hold none (the null cleanup) writes
//   each rule's value, converted as RecordSet::setField converts it, into each record where
//   the rule applies; records that have no value to replace are left as they are. For a set
//   opened on a table (keys ascending).
// - assign: a walk that writes the same values into every record of the set (the practitioner
//   number 3, Validé true) writes each value, converted as setField converts it, into each
//   record; a record that already holds every value is left as it is, as the walk leaves it.
//   For a set whose keys ascend (a table, or a select without order).
//
// write(count) takes the records of the walk from the current one on (at most count, in the
// walk's order), writes them, counts them in the report as the walk would, and moves the set
// past them, reporting progress once and honouring a stop asked meanwhile at the record it
// reached. When the statement cannot give what the walk would, it writes nothing and returns
// written false with the set still on its first record; records tells how many to write one at
// a time instead. The set must stay where it is (not moved) while its BulkWrite is used.

#include "engine/Value.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace purgeval::data {

class RecordSet;

// A field a fill writes: the column's place (RecordSet::fieldIndex), the value written where it
// holds Null, or also where it holds the empty text.
struct FillRule
{
    std::size_t column = 0;
    Value value;
    bool emptyTextToo = false;
};

// A field that an assignment gives one value in every record: the column's place
// (RecordSet::fieldIndex) and the value.
struct Assignment
{
    std::size_t column = 0;
    Value value;
};

class BulkWrite
{
public:
    struct Chunk
    {
        std::size_t records = 0;
        bool written = false;
    };

    static BulkWrite fill(RecordSet &rows, std::vector<FillRule> rules);
    static BulkWrite assign(RecordSet &rows, std::vector<Assignment> values);
    BulkWrite(BulkWrite &&other) noexcept;
    BulkWrite &operator=(BulkWrite &&other) noexcept;
    ~BulkWrite();

    [[nodiscard]] Chunk write(std::size_t count);

private:
    struct Statements;

    BulkWrite(
        RecordSet &rows, bool fills, std::vector<FillRule> rules, std::vector<Assignment> values);
    void checkChunkStart();
    std::size_t chunkEnd(std::size_t count) const;
    bool prepareFill();
    bool prepareAssign();
    std::string keysOf(std::size_t first, std::size_t last) const;
    Chunk writeChunk(std::size_t count);

    RecordSet *m_rows;
    bool m_fills; // a fill, else an assignment
    std::vector<FillRule> m_rules; // a fill's
    std::vector<Assignment> m_values; // an assignment's
    std::unique_ptr<Statements> m_statements;
};

} // namespace purgeval::data
