#pragma once

// Set-based writes of a walk: many records written by one statement, leaving the files, the
// report and the sets where the walk record by record would leave them. The walk gives the
// chunk that the statement cannot write (a value the column refuses or a record the file
// refuses, records removed since the set opened) to the record-by-record walk, so that an
// error is raised at the record where the walk meets it.
//
// Each write is made for one walk, which it drives from its set's current record on:
// - fill: a walk that only gives fields a value where they hold none (the null cleanup) writes
//   each rule's value, converted as RecordSet::setField converts it, into each record where
//   the rule applies; records that have no value to replace are left as they are. For a set
//   opened on a table (keys ascending).
// - assign: a walk that writes the same values into every record of the set (the practitioner
//   number 3, Validé true) writes each value, converted as setField converts it, into each
//   record; a record that already holds every value is left as it is, as the walk leaves it.
//   For a set whose keys ascend (a table, or a select without order).
// - rewrite: a walk that gives fields of every record a value computed from the one each holds
//   (Edit, read each field, set it where its Rewrite gives a value, Update) writes the records
//   where a value differs from the one stored, each converted as setField converts it; a record
//   already holding every value is left as it is, as the walk leaves it.
// - deleteContaining: a walk that deletes the records whose field at column holds text (a text
//   or blob value containing it, byte for byte: capitals count) deletes them.
// - appendFrom: a walk that appends to destination one record per record of source (AddNew,
//   each field set as its AppendedField tells, Update, then MoveNext on source) appends them.
//   The source's file is read, through the destination's connection, under the destination's
//   write lock: while the walk goes on, the destination's file is locked for writing by
//   batches that also hold the source file's read lock (another program may not commit a
//   change to the source until they end), so the source is not written meanwhile, by this
//   command either. appendOne() is the walk's own step for the source's current record.
//
// write(count) takes the records of the walk from the current one on (at most count, in the
// walk's order; for an append, the source's), writes them, counts them in the report as the
// walk would, and moves the set past them, reporting progress once and honouring a stop asked
// meanwhile at the record it reached. When the statement cannot give what the walk would, it
// writes nothing and returns written false with the set still on its first record; records
// tells how many to write one at a time instead. The sets must stay where they are (not moved)
// while their BulkWrite is used.
//
// writeAll(step) is the whole walk, to its end: a chunk of kChunkRecords written by each
// statement, and a chunk that the statement cannot write walked again one record at a time by
// step (the walk's own work for the current record, then MoveNext), so that an error stops the
// walk at its record, the records before it written.

#include "engine/Value.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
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

// A field of the records that an append writes, one per record of a source set: the column's
// place (RecordSet::fieldIndex) and its value in each record. With derive, the value derive
// gives for the values of the source record's fields at the places in from (the source set's
// fieldIndex), each read as fieldAt reads it (from may be empty: derive is then called once
// per record with none); without derive, the value of the one source field at from, or, when
// from is empty, value. An Error derive throws is the record's: raised by appendOne, it names
// the source's file, table and record where it names none of them itself. derive gives the
// same value for the same source values.
struct AppendedField
{
    std::size_t column = 0;
    std::vector<std::size_t> from;
    Value value;
    std::function<Value(const std::vector<Value> &)> derive;
};

// A field that a rewrite gives a value from the one it holds: the column's place
// (RecordSet::fieldIndex), and the value rewrite gives for the field's value, read as fieldAt
// reads it; nothing leaves the field as it is. An Error rewrite throws is the record's, raised
// by the walk at it. rewrite gives the same value for the same value.
struct Rewrite
{
    std::size_t column = 0;
    std::function<std::optional<Value>(const Value &)> rewrite;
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
    static BulkWrite rewrite(RecordSet &rows, std::vector<Rewrite> fields);
    static BulkWrite deleteContaining(RecordSet &rows, std::size_t column, std::string text);
    static BulkWrite appendFrom(
        RecordSet &destination, RecordSet &source, std::vector<AppendedField> fields);
    BulkWrite(BulkWrite &&other) noexcept;
    BulkWrite &operator=(BulkWrite &&other) noexcept;
    ~BulkWrite();

    // Records written by one statement in writeAll: small enough for the progress shown and a
    // stop asked to follow within a few milliseconds, large enough that each statement's own
    // cost is lost in it.
    static constexpr std::size_t kChunkRecords = 2048;

    [[nodiscard]] Chunk write(std::size_t count);
    void writeAll(const std::function<void()> &step);
    // An append's step record by record: AddNew on the destination, each field set as the
    // fields tell for the source's current record, Update. The source stays where it is.
    void appendOne();

private:
    enum class Kind { Fill, Assign, Rewrite, Delete, Append };
    struct Statements;

    BulkWrite(Kind kind, RecordSet &rows);
    void checkChunkStart(RecordSet &walked);
    std::size_t chunkEnd(const RecordSet &walked, std::size_t count) const;
    std::string keysOf(const RecordSet &walked, std::size_t first, std::size_t last) const;
    // Where a chunk from first to last ends once the user's stop reached the record of row id
    // stop (its keys searched in order when they ascend): the record before it, or nothing when
    // the stop came at the chunk's first record.
    std::optional<std::size_t> lastBeforeStop(const RecordSet &walked, std::size_t first,
        std::size_t last, std::int64_t stop, bool ascending) const;
    bool prepareFill();
    bool prepareAssign();
    Chunk writeChunk(std::size_t count);
    bool prepareRewrite();
    bool prepareDelete();
    bool prepareChunkStatements(const std::string &applies, const std::string &write);
    // The driver of rewrite and deleteContaining: each chunk's statement within a savepoint.
    Chunk savepointChunk(std::size_t count);
    bool prepareAppend();
    Chunk appendChunk(std::size_t count);
    // A whole file failed a statement of the append: the source's, when reading it alone
    // fails as well, else the destination's.
    [[noreturn]] void failReading(int code);

    Kind m_kind;
    RecordSet *m_rows; // the set written (an append's destination)
    RecordSet *m_source = nullptr; // an append's source, whose walk it is
    std::vector<FillRule> m_rules; // a fill's
    std::vector<Assignment> m_values; // an assignment's
    std::vector<Rewrite> m_rewrites; // a rewrite's
    std::size_t m_column = 0; // a deletion's field
    std::string m_text; // and text
    std::vector<AppendedField> m_fields; // an append's
    std::unique_ptr<Statements> m_statements;
};

} // namespace purgeval::data
