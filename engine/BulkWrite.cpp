#include "engine/BulkWrite.h"

#include "Connection.h"
#include "KeysetReader.h"
#include "Statement.h"
#include "engine/RecordSet.h"
#include "engine/SqlText.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>

namespace purgeval::data {

// The two statements of a write, prepared at its first chunk, and the values they write;
// possible is false when a value cannot be written by the statements (the column refuses it,
// or, in a fill, it is Null).
//
// A chunk is the walk's records first..last, given to the statements either as the range of
// their row ids (?1, ?2; the stop check's watch in ?3) or as the JSON array of their keys (?1;
// watch in ?2). The count statement gives the rows of the chunk and whether one is to be
// written; the update's stop check counts, per column and in all, the values it changes.
struct BulkWrite::Statements
{
    bool prepared = false;
    bool possible = false;
    Statement count;
    Statement update;
    bool byRange = false; // the chunk's row ids as a range, or else as a list of keys
    std::vector<std::size_t> columns; // the columns written, in the update's count order
    std::vector<Value> values; // the values bound, as the columns take them
};

BulkWrite::BulkWrite(
    RecordSet &rows, bool fills, std::vector<FillRule> rules, std::vector<Assignment> values)
    : m_rows(&rows), m_fills(fills), m_rules(std::move(rules)), m_values(std::move(values)),
      m_statements(std::make_unique<Statements>())
{
}

BulkWrite BulkWrite::fill(RecordSet &rows, std::vector<FillRule> rules)
{
    return BulkWrite(rows, true, std::move(rules), {});
}

BulkWrite BulkWrite::assign(RecordSet &rows, std::vector<Assignment> values)
{
    return BulkWrite(rows, false, {}, std::move(values));
}

BulkWrite::BulkWrite(BulkWrite &&other) noexcept = default;
BulkWrite &BulkWrite::operator=(BulkWrite &&other) noexcept = default;
BulkWrite::~BulkWrite() = default;

BulkWrite::Chunk BulkWrite::write(std::size_t count)
{
    checkChunkStart();
    Statements &statements = *m_statements;
    if (m_rows->m_reader->ascending() && !statements.prepared) {
        statements.prepared = true;
        statements.possible = m_fills ? prepareFill() : prepareAssign();
    }
    if (!statements.possible)
        return {chunkEnd(count) - m_rows->m_position + 1, false};
    return writeChunk(count);
}

void BulkWrite::checkChunkStart()
{
    RecordSet &rows = *m_rows;
    if (!rows.m_table || rows.m_mode != RecordSet::Mode::None || rows.atEnd() || !rows.m_loaded)
        throw Error(rows.m_deleted ? "Enregistrement supprimé" : "Aucun enregistrement en cours")
            .inFile(rows.m_connection->windowsPath())
            .inTable(rows.tableName());
    rows.reportBoundary();
}

std::size_t BulkWrite::chunkEnd(std::size_t count) const
{
    return std::min(m_rows->m_keys.size(), m_rows->m_position + std::max<std::size_t>(count, 1))
        - 1;
}

// A fill is two statements over a range of row ids: a count of the rows in the range, and
// whether one has a value to replace, then one UPDATE writing the rows that have one,
//   f = CASE WHEN f IS NULL THEN ?value ELSE f END
// for each rule, whose stop check counts the values replaced. The range holds exactly the set's
// records when its count of rows is theirs: rows are only ever added past the largest row id,
// unless a program sets one itself. Nothing is written (no batch begun, no backup taken) when
// no record has a value to replace, as in a walk that sets nothing.
bool BulkWrite::prepareFill()
{
    const TableInfo &info = *m_rows->m_table;
    Connection &connection = *m_rows->m_connection;
    Statements &statements = *m_statements;
    std::string set, any, conditions;
    std::vector<bool> seen(info.columns.size(), false);
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        const FillRule &rule = m_rules[i];
        // A field named twice: the walk tests the second rule against what the first set.
        if (rule.column >= seen.size() || seen[rule.column])
            return false;
        seen[rule.column] = true;
        Value value;
        try {
            value = convertForColumn(rule.value, info.columns[rule.column].kind);
        } catch (const Error &) {
            return false; // raised by the walk, at the first record where the rule applies
        }
        if (value.isNull())
            return false;
        statements.values.push_back(std::move(value));
        statements.columns.push_back(rule.column);
        const std::string name = quoteIdentifier(info.columns[rule.column].name);
        // The walk reads a blob as text: an empty one is the empty text too.
        const std::string applies = rule.emptyTextToo
            ? "(" + name + " IS NULL OR CAST(" + name + " AS BLOB) = x'')"
            : name + " IS NULL";
        set += (i ? ", " : "") + name + " = CASE WHEN " + applies + " THEN ?"
            + std::to_string(i + 4) + " ELSE " + name + " END";
        any += (i ? " OR " : "") + applies;
        conditions += ", " + applies;
    }
    if (m_rules.empty())
        return false;
    const std::string table = quoteIdentifier(info.name);
    statements.byRange = true;
    statements.count = connection.prepare("SELECT count(*), EXISTS (SELECT 1 FROM " + table
            + " WHERE _rowid_ BETWEEN ?1 AND ?2 AND (" + any + ")) FROM " + table
            + " WHERE _rowid_ BETWEEN ?1 AND ?2",
        info.name);
    statements.update = connection.prepare("UPDATE " + table + " SET " + set
            + " WHERE _rowid_ BETWEEN ?1 AND ?2 AND (" + any + ") AND "
            + std::string(Connection::kStopFunction) + "(_rowid_, ?3" + conditions + ")",
        info.name);
    // A value that cannot be bound (longer than the connection takes) is left to the walk,
    // which stops at the first record where the rule applies.
    for (std::size_t i = 0; i < statements.values.size(); ++i)
        if (statements.update.bindValue(int(i) + 4, statements.values[i]) != SQLITE_OK)
            return false;
    return true;
}

// An assignment is two statements over a chunk of the set's keys, given as one JSON array: a
// count of the rows with those keys, and whether one holds another value than the one written,
// then one UPDATE writing the rows that do, whose stop check counts the values it changes.
// The chunk holds exactly the set's records when the count is theirs. The rows are visited in
// the order of their keys, which is the walk's, so a stop keeps the records before the one it
// reached. Nothing is written when every record already holds the values.
bool BulkWrite::prepareAssign()
{
    const TableInfo &info = *m_rows->m_table;
    Connection &connection = *m_rows->m_connection;
    Statements &statements = *m_statements;
    std::string set, differs, conditions;
    std::vector<bool> seen(info.columns.size(), false);
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        const Assignment &assignment = m_values[i];
        if (assignment.column >= seen.size() || seen[assignment.column])
            return false;
        seen[assignment.column] = true;
        try {
            statements.values.push_back(
                convertForColumn(assignment.value, info.columns[assignment.column].kind));
        } catch (const Error &) {
            return false; // raised by the walk, at the first record
        }
        statements.columns.push_back(assignment.column);
        const std::string name = quoteIdentifier(info.columns[assignment.column].name);
        const std::string value = "?" + std::to_string(i + 3);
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
    if (m_values.empty())
        return false;
    const std::string table = quoteIdentifier(info.name);
    const std::string chunk = "_rowid_ IN (SELECT value FROM json_each(?1))";
    try {
        statements.count = connection.prepare("SELECT count(*), EXISTS (SELECT 1 FROM " + table
                + " WHERE " + chunk + " AND (" + differs + ")) FROM " + table + " WHERE " + chunk,
            info.name);
        statements.update = connection.prepare("UPDATE " + table + " SET " + set + " WHERE " + chunk
                + " AND (" + differs + ") AND " + std::string(Connection::kStopFunction)
                + "(_rowid_, ?2" + conditions + ")",
            info.name);
    } catch (const Error &) {
        return false; // an engine without its JSON functions: the walk writes every record
    }
    for (std::size_t i = 0; i < statements.values.size(); ++i)
        if (statements.count.bindValue(int(i) + 3, statements.values[i]) != SQLITE_OK
            || statements.update.bindValue(int(i) + 3, statements.values[i]) != SQLITE_OK)
            return false; // left to the walk, which stops at the first record
    return true;
}

std::string BulkWrite::keysOf(std::size_t first, std::size_t last) const
{
    const std::vector<std::int64_t> &keys = m_rows->m_keys;
    std::string list = "[";
    for (std::size_t i = first; i <= last; ++i)
        list += (i > first ? "," : "") + std::to_string(keys[i]);
    return list + "]";
}

// The driver of both writes: the chunk from the set's current record on, counted, then written
// when one of its records is to be written.
BulkWrite::Chunk BulkWrite::writeChunk(std::size_t count)
{
    RecordSet &rows = *m_rows;
    Connection &connection = *rows.m_connection;
    Statements &chunk = *m_statements;
    const std::vector<std::int64_t> &keyset = rows.m_keys;
    const std::size_t first = rows.m_position;
    std::size_t last = chunkEnd(count);
    Chunk result {last - first + 1, false};
    sqlite3 *handle = connection.handle();
    std::vector<std::int64_t> sums(chunk.columns.size());
    std::int64_t changed = 0;
    bool watch = true;
    std::string keys;
    // Whether the chunk's bounds are bound: a list of keys longer than the connection takes
    // leaves the chunk to the walk.
    auto bind = [&](Statement &statement, bool withWatch) {
        int rc = SQLITE_OK;
        if (chunk.byRange) {
            rc = statement.bindInteger(1, keyset[first]);
            if (rc == SQLITE_OK)
                rc = statement.bindInteger(2, keyset[last]);
        } else {
            rc = statement.bindText(1, keys);
        }
        if (rc == SQLITE_OK && withWatch)
            rc = statement.bindInteger(chunk.byRange ? 3 : 2, watch ? 1 : 0);
        return rc == SQLITE_OK;
    };
    for (;;) {
        if (!chunk.byRange)
            keys = keysOf(first, last);
        if (!bind(chunk.count, false))
            return result;
        int rc = chunk.count.step();
        if (rc != SQLITE_ROW) {
            int code = sqlite3_extended_errcode(handle);
            chunk.count.reset();
            rows.fail(code);
        }
        const std::int64_t records = chunk.count.integerAt(0);
        const bool anyToWrite = chunk.count.integerAt(1) != 0;
        chunk.count.reset();
        if (records != std::int64_t(last - first + 1))
            return result; // records removed or added since the set opened
        if (!anyToWrite)
            break;

        if (!bind(chunk.update, true))
            return result;
        connection.beginWrite();
        std::vector<std::int64_t> &counted = connection.stopCheckCounts();
        counted.assign(chunk.columns.size() + 1, 0);
        rc = chunk.update.step();
        int code = sqlite3_extended_errcode(handle);
        chunk.update.reset();
        if (rc == SQLITE_DONE) {
            std::copy(counted.begin(), counted.begin() + std::ptrdiff_t(chunk.columns.size()),
                sums.begin());
            changed = counted[chunk.columns.size()];
            break;
        }
        if (auto stop = connection.takeStopRow()) {
            // The user asked to stop while the statement ran: the records before the one it
            // reached are written, as the walk writes every record before its stop.
            auto reached = std::lower_bound(keyset.begin() + std::ptrdiff_t(first),
                keyset.begin() + std::ptrdiff_t(last) + 1, *stop);
            if (reached == keyset.begin() + std::ptrdiff_t(first)) {
                rows.reportBoundary();
                return result;
            }
            last = std::size_t(reached - keyset.begin()) - 1;
            watch = false;
            continue;
        }
        if (sqlite3_get_autocommit(handle) && connection.inBatch())
            rows.fail(code); // the engine abandoned the batch: there is nothing to write again
        switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_NOMEM:
            // The whole file fails: one record at a time would meet it again, after another
            // wait for the lock.
            rows.fail(code);
        default:
            break;
        }
        rows.loadCurrent(true);
        return result;
    }
    rows.countRead(); // the first
    if (rows.m_counts) {
        rows.m_counts->read += std::int64_t(last - first);
        rows.m_written->changed += changed;
        for (std::size_t i = 0; i < chunk.columns.size(); ++i)
            rows.m_written->fieldChanges[chunk.columns[i]] += sums[i];
    }
    result = {last - first + 1, true};
    rows.m_position = last + 1;
    connection.recordBoundary();
    rows.reportBoundary();
    rows.loadCurrent();
    return result;
}

} // namespace purgeval::data
