#pragma once

// A record set as the practice software's jobs use it: BOF/EOF, MoveNext, a field read by name,
// Edit/AddNew ... Update, Delete, Close.
//
// A writable set (a table by name, or a select over one table) is a keyset: the rows present
// when it was opened, in the query's order; reading a field gives the row's current value, and
// a row edited out of the query's where stays in the set. A read-only set (distinct, max,
// joins) streams its rows.
//
// A written value is converted to the column's kind when it is set, so a refused value fails
// before anything reaches the file; Update writes the record in one statement. Errors name the
// file, table, field and the record's 1-based position in the walk.

#include "engine/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace purgeval::data {

class Database;
struct TableCounts;
struct TableInfo;

// A field a fill writes: the column's place (RecordSet::fieldIndex), the value written where it
// holds Null, or also where it holds the empty text.
struct FillRule
{
    std::size_t column = 0;
    Value value;
    bool emptyTextToo = false;
};

// A field that a set-based write gives one value in every record: the column's place
// (RecordSet::fieldIndex) and the value.
struct Assignment
{
    std::size_t column = 0;
    Value value;
};

// A field of the records that RecordSet::appendFrom appends, one per record of a source set:
// the column's place (RecordSet::fieldIndex) and its value in each record. With derive, the
// value derive gives for the values of the source record's fields at the places in from
// (the source set's fieldIndex), each read as fieldAt reads it (from may be empty: derive is
// then called once per record with none); without derive, the value of the one source field
// at from, or, when from is empty, value. An Error derive throws is the record's: raised by
// appendOne, it names the source's file, table and record where it names none of them itself.
struct AppendedField
{
    std::size_t column = 0;
    std::vector<std::size_t> from;
    Value value;
    std::function<Value(const std::vector<Value> &)> derive;
};

class RecordSet
{
public:
    RecordSet(RecordSet &&other) noexcept;
    RecordSet &operator=(RecordSet &&other) noexcept;
    RecordSet(const RecordSet &) = delete;
    RecordSet &operator=(const RecordSet &) = delete;
    ~RecordSet();

    bool bof() const { return m_position == 0 && atEnd(); }
    bool eof() const { return atEnd(); }
    void moveNext();

    // The current record's value of field; Null for a field without a value. The reference
    // holds until the set moves, writes or closes.
    const Value &field(std::string_view name);

    // A walk of a writable set that uses the same fields in every record may find each field's
    // place once and read and write it by place: fieldIndex throws as setField does for a field
    // the table lacks; fieldAt and setFieldAt are field and setField of the field at index.
    std::size_t fieldIndex(std::string_view name);
    const Value &fieldAt(std::size_t index);
    void setFieldAt(std::size_t index, const Value &value, std::string_view name = {});

    // A walk that only gives fields a value where they hold none may write many records with one
    // statement: fill takes the records of the walk from the current one on (at most count, in
    // the walk's order), writes each rule's value, converted as setField converts it, into each
    // of them where the rule applies, counts them in the report as the walk would, and moves
    // past them, reporting progress once and honouring a stop asked meanwhile at the record it
    // reached. Records that have no value to replace are left as they are. Every call of a walk
    // passes the same rules, in a set opened on a table with ascending keys.
    //
    // When the statement cannot give what the walk would (a value the column refuses or a
    // record the file refuses, records removed since the set opened), it writes nothing and
    // returns false with the set still on its first record; records tells how many to write one
    // at a time instead, so that the error is raised at the record where the walk meets it.
    struct FillResult
    {
        std::size_t records = 0;
        bool written = false;
    };
    FillResult fill(const std::vector<FillRule> &rules, std::size_t count);

    // A walk that writes the same values into every record of the set may write many records
    // with one statement in the same way: assign takes the records of the walk from the current
    // one on (at most count, in the walk's order), writes each value, converted as setField
    // converts it, into each of them, and otherwise behaves as fill (report, progress, stop,
    // and, when it writes nothing, the records to write one at a time instead). A record that
    // already holds every value is left as it is, as the walk leaves it. Every call of a walk
    // passes the same values, in a set whose keys ascend (a table, or a select without order).
    FillResult assign(const std::vector<Assignment> &values, std::size_t count);

    // A walk that deletes the records whose field at column holds text (a text or blob value
    // containing it, byte for byte: capitals count) may delete many records with one statement
    // in the same way: deleteContaining takes the records of the walk from the current one on
    // (at most count, in the walk's order), deletes those whose field holds text, and otherwise
    // behaves as fill. Every call of a walk passes the same column and text.
    FillResult deleteContaining(std::size_t column, std::string_view text, std::size_t count);

    // AddNew, each field set as fields tell for the current record of source, Update: the
    // record of a walk that appends one record to this set per record of source. The source
    // stays where it is.
    void appendOne(RecordSet &source, const std::vector<AppendedField> &fields);

    // Such a walk may append many records with one statement: appendFrom takes the records of
    // source from its current one on (at most count, in its walk's order), appends to this set
    // one record per source record, each as appendOne appends it, counts them in both sets'
    // reports as the walk would, and moves source past them, reporting progress once and
    // honouring a stop asked meanwhile at the source record it reached. The source's file is
    // read, through this set's connection, under this set's write lock: while the walk goes
    // on, this set's file is locked for writing by batches that also hold the source file's
    // read lock (another program may not commit a change to the source until they end), so
    // the source is not written meanwhile, by this command either.
    //
    // When the statement cannot give what the walk would (a value that derive refuses by
    // throwing, or the column or the file refuses; source records removed since its set
    // opened; a source file that cannot be read alongside), it appends nothing and returns
    // written false with source still on its first record; records tells how many to append
    // one at a time instead, so that the error is raised at the record where the walk meets
    // it. Every call of a walk passes the same source and fields, and fields whose values
    // derive does not change from one call to the next but for the records given.
    FillResult appendFrom(
        RecordSet &source, const std::vector<AppendedField> &fields, std::size_t count);

    void edit();
    void addNew();
    void setField(std::string_view name, const Value &value);
    void update();
    void deleteRow();
    // Closes the set; when it was the last one open on its file, the file's batch is committed
    // (which may fail, as any commit).
    void close();

    bool writable() const { return m_table != nullptr; }
    // 1-based position of the current record in the walk (0 before the first).
    long long position() const { return m_position + 1; }
    const std::string &tableName() const;

private:
    friend class Database;
    enum class Mode { None, Edit, AddNew };
    struct Statements;
    struct BulkStatements; // deleteContaining's and appendFrom's

    RecordSet(Database &database, const TableInfo *table, sqlite3_stmt *stream,
        std::vector<std::int64_t> keys);

    // Closes the set; a failed commit is thrown only when mayThrow.
    void release(bool mayThrow);
    bool atEnd() const;
    // A record boundary: progress, and where a stop asked by the user is thrown.
    void reportBoundary();
    // Reads the current record; counted in the report unless it is read again.
    void loadCurrent(bool again = false);
    // Counts the current record as read, once: a record counts when the job reads a field of
    // it, edits or deletes it, or moves past it, so that a table opened only to append to it
    // counts none.
    void countRead();
    // Makes the columns the set reads from the file those the job has used, then reads the
    // current record again when one it needs was not read.
    void readColumns(const std::vector<bool> &needed);
    bool unchangedWrite() const;
    [[noreturn]] void fail(int code, std::string_view field = {});
    std::optional<std::size_t> column(std::string_view name, bool forWrite);
    const Value &readField(std::size_t index, std::string_view name);
    sqlite3_stmt *writeStatement(bool insert);
    void wroteOwnRecord(std::int64_t changesBefore);
    bool readUnchanged() const;
    void countEdit();
    bool prepareFill(const std::vector<FillRule> &rules);
    bool prepareAssign(const std::vector<Assignment> &values);
    std::string keysOf(std::size_t first, std::size_t last) const;
    struct Chunk
    {
        sqlite3_stmt *count = nullptr;
        sqlite3_stmt *update = nullptr;
        bool byRange = false; // the chunk's row ids as a range, or else as a list of keys
        std::vector<std::size_t> columns; // the columns written, in the update's count order
    };
    void checkChunkStart();
    std::size_t chunkEnd(std::size_t count) const;
    FillResult writeChunk(const Chunk &chunk, std::size_t count);
    bool prepareDelete(std::size_t column, std::string_view text);
    bool prepareAppend(RecordSet &source, const std::vector<AppendedField> &fields);
    // A whole file failed a statement reading source through this set's connection.
    [[noreturn]] void failReading(RecordSet &source, int code);

    Database *m_database = nullptr;
    std::shared_ptr<Database *> m_open; // while the set is open: its database, null once closed
    const TableInfo *m_table = nullptr; // the writable set's table, else nullptr
    sqlite3_stmt *m_stream = nullptr; // the read-only set's statement
    bool m_streamDone = false;
    std::vector<std::string> m_streamColumns;
    std::vector<std::int64_t> m_keys;
    std::size_t m_position = 0;
    bool m_reported = false;
    bool m_loaded = false;
    bool m_deleted = false;
    bool m_readPending = false; // the current record is loaded and not counted as read yet
    std::vector<Value> m_current; // the current record, by column
    Mode m_mode = Mode::None;
    std::vector<Value> m_buffer; // Edit/AddNew: values being written
    std::vector<bool> m_dirty;
    std::unique_ptr<Statements> m_statements;
    std::shared_ptr<BulkStatements> m_bulk;
    TableCounts *m_counts = nullptr; // the command's report of the table (records read), if any
    TableCounts *m_written = nullptr; // what the batch wrote to the table, until its commit
};

} // namespace purgeval::data
