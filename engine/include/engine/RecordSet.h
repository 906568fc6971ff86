#pragma once

// A record set as the practice software's jobs use it: BOF/EOF, MoveNext, a field read by name,
// Edit/AddNew ... Update, Delete, Close.
//
// A writable set (a table by name, or a select over one table) is a keyset: the rows present
// when it was opened, in the query's order; reading a field gives the row's current value, and
// a row edited out of the query's where stays in the set. A select's keys are read when it
// opens; a whole table's (its name, or a select of its columns with no clause after the table)
// lazily, a chunk at a time, in the order of the row ids, up to the largest one the table had
// when the set opened (engine/Keyset.h): a row removed before the walk has read its chunk's
// keys is then not met at all. A read-only set (distinct, max, joins) streams its rows.
//
// A written value is converted to the column's kind when it is set, so a refused value fails
// before anything reaches the file; Update writes the record in one statement. Errors name the
// file, table, field and the record's 1-based position in the walk.
//
// Invariants of an open set (checkInvariants): a writable set has its keys, each once, a reader
// and writes, and no stream; its current record is a place whose key is read, or the end, past
// the last; a record is loaded or found removed only at a place before the end, never both; a
// record counted as read later is a loaded one; Edit or AddNew, with one value and one mark per
// column, only in a writable set.

#include "engine/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::engine {

class Connection;
class Keyset;
struct KeySpan;
class KeysetReader;
class RowStream;
class Statement;
class WriteStatements;
struct TableCounts;
struct TableInfo;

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

    // A walk may also write many records with one statement: see engine/walks/.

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

    // What the engine's bulk writes (engine/walks/) use of a writable set, the walk of which one
    // statement takes a chunk of records at a time: its file and table, the chunks of its keys
    // from the current record on, and the moves that a walk record by record would make over a
    // chunk. None of them reaches the set's state otherwise than as its own operations do.

    Connection &connection() const { return *m_connection; }
    // The writable set's table; nullptr for a set that only streams its rows.
    const TableInfo *table() const { return m_table; }
    // Whether the keys ascend: those of a whole table, a select's as the set found them.
    bool keysAscend() const;
    // Whether the set is a whole table's: every row in the range of a chunk is one of its
    // records, but for a row a program put there itself with a row id of its choosing.
    bool wholeTable() const;
    // The chunk of at most count records (at least one) from the current one, which must be a
    // record (engine/Keyset.h); a whole table's may take a statement to find.
    KeySpan span(std::size_t count);
    // A span not counted yet (a whole table's range), as the statement over it counted its
    // records and found whether the first one is still there: false leaves it to the walk.
    bool settle(KeySpan &span, std::int64_t records, bool firstThere);
    // Cuts span before the record of row, one of its rows: false when that is its first.
    bool cutBefore(KeySpan &span, std::int64_t row);
    // A listed span's keys, in the walk's order; as a JSON array.
    const std::int64_t *keysOf(const KeySpan &span) const;
    std::string keysText(const KeySpan &span) const;
    // What the set's batch wrote to its table, until its commit; nullptr without a report.
    TableCounts *written() const { return m_written; }

    // Before a chunk is written: throws as a write of the current record does when the set is
    // not on a record with nothing being edited or added, then reports the record boundary
    // (progress, a stop asked).
    void startChunk();
    // An append to the set: throws unless it is writable with nothing being edited or added.
    void checkAppendable() const;
    // A record boundary at the current record: progress, and where a stop asked is thrown.
    void reportBoundary();
    // The walk past the records of span (from the current one), which a statement wrote: each
    // counted as read, the set on the record after it.
    void passChunk(const KeySpan &span);
    // The current record read again from the file, as a walk's failed write leaves it.
    void reload() { loadCurrent(true); }
    // An error of the file at the current record (and field, when one is named).
    [[noreturn]] void fail(int code, std::string_view field = {});

private:
    friend class Database;
    enum class Mode { None, Edit, AddNew };

    // A writable set on table (keys its records, in the walk's order), or a read-only one
    // streaming the rows of stream (prepared and bound).
    RecordSet(Connection &connection, const TableInfo *table, Statement stream, Keyset keys);

    // Closes the set; a failed commit is thrown only when mayThrow.
    void release(bool mayThrow);
    bool atEnd() const;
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
    std::optional<std::size_t> column(std::string_view name, bool forWrite);
    const Value &readField(std::size_t index, std::string_view name);
    void countEdit();
    void checkInvariants() const;

    Connection *m_connection = nullptr;
    std::shared_ptr<Connection *> m_open; // while the set is open: its connection, null once closed
    const TableInfo *m_table = nullptr; // the writable set's table, else nullptr
    std::unique_ptr<RowStream> m_stream; // the read-only set's rows
    std::unique_ptr<KeysetReader> m_reader; // the writable set's reads
    std::unique_ptr<WriteStatements> m_writes; // and writes
    std::unique_ptr<Keyset> m_keys; // the writable set's
    std::size_t m_position = 0;
    std::size_t m_hint = 0; // the column found last: jobs read the fields of a record in order
    std::uint64_t m_placeShown = 0; // the monitor's number of the showing of its place, if any
    bool m_loaded = false;
    bool m_deleted = false;
    bool m_readPending = false; // the current record is loaded and not counted as read yet
    std::vector<Value> m_current; // the current record, by column
    Mode m_mode = Mode::None;
    std::vector<Value> m_buffer; // Edit/AddNew: values being written
    std::vector<bool> m_dirty;
    TableCounts *m_counts = nullptr; // the command's report of the table (records read), if any
    TableCounts *m_written = nullptr; // what the batch wrote to the table, until its commit
};

} // namespace purgeval::engine
