#include "ChunkedWrite.h"

#include "Connection.h"
#include "engine/RunReport.h"
#include "engine/SqlText.h"
#include "workstation/Error.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace purgeval::engine {

BulkWrite::BulkWrite(std::unique_ptr<Unit> unit) : m_unit(std::move(unit)) { }
BulkWrite::BulkWrite(BulkWrite &&other) noexcept = default;
BulkWrite &BulkWrite::operator=(BulkWrite &&other) noexcept = default;
BulkWrite::~BulkWrite() = default;

BulkWrite::Chunk BulkWrite::write(std::size_t count)
{
    return m_unit->write(count);
}

void BulkWrite::writeAll()
{
    const RecordSet &walked = m_unit->walked();
    while (!walked.eof()) {
        Chunk chunk = m_unit->write(kChunkRecords);
        if (chunk.written)
            continue;
        for (std::size_t k = 0; k < chunk.records && !walked.eof(); ++k)
            m_unit->step();
    }
}

namespace walks {

Stopped cutAtStop(Connection &connection, RecordSet &walked, KeySpan &span)
{
    const std::optional<std::int64_t> stop = connection.takeStopRow();
    if (!stop)
        return Stopped::No;
    if (!walked.cutBefore(span, *stop)) {
        walked.reportBoundary();
        return Stopped::AtFirst;
    }
    return Stopped::Cut;
}

std::string firstThere(const RecordSet &rows, const std::string &table)
{
    return rows.wholeTable() ? ", EXISTS (SELECT 1 FROM " + table + " WHERE _rowid_ = ?1)" : "";
}

int lookUp(Statement &has, std::int64_t key)
{
    int rc = has.bindInteger(1, key);
    if (rc == SQLITE_OK)
        rc = has.step();
    has.reset();
    return rc;
}

BulkWrite::Chunk writeCounted(CountedUpdate &chunk, RecordSet &rows, std::size_t count)
{
    Connection &connection = rows.connection();
    KeySpan span = rows.span(count);
    auto left = [&span] { return BulkWrite::Chunk {span.walked(), false}; };
    sqlite3 *handle = connection.handle();
    std::vector<std::int64_t> sums(chunk.columns.size());
    std::int64_t changed = 0;
    bool watch = true;
    // Binds the chunk's range, and the stop check's watch.
    auto bind = [&](Statement &statement, bool withWatch) {
        int rc = statement.bindInteger(1, span.low);
        if (rc == SQLITE_OK)
            rc = statement.bindInteger(2, span.high);
        if (rc == SQLITE_OK && withWatch)
            rc = statement.bindInteger(chunk.watchParameter, watch ? 1 : 0);
        return rc == SQLITE_OK;
    };
    for (;;) {
        if (chunk.onChunk)
            chunk.onChunk(span);
        if (!bind(chunk.count, false))
            return left();
        int rc = chunk.count.step();
        if (rc != SQLITE_ROW) {
            int code = sqlite3_extended_errcode(handle);
            chunk.count.reset();
            rows.fail(code);
        }
        const std::int64_t records = chunk.count.integerAt(0);
        const bool anyToWrite = chunk.count.integerAt(1) != 0;
        const bool first = !span.counted && chunk.count.integerAt(2) != 0;
        chunk.count.reset();
        if (span.counted ? records != std::int64_t(span.records())
                         : !rows.settle(span, records, first))
            return left(); // records removed or added since the set opened
        if (!anyToWrite)
            break;

        if (!bind(chunk.update, true))
            return left();
        connection.beginWrite();
        std::vector<std::int64_t> &counted = connection.stopCheckCounts();
        counted.assign(chunk.columns.size() + 1, 0);
        rc = chunk.update.step();
        int code = sqlite3_extended_errcode(handle);
        chunk.update.reset();
        if (rc == SQLITE_DONE) {
            std::copy(counted.begin(), counted.begin() + std::ptrdiff_t(chunk.columns.size()),
                sums.begin());
            changed =
                chunk.changedAreWritten ? sqlite3_changes64(handle) : counted[chunk.columns.size()];
            break;
        }
        // A stop asked while the statement ran cuts the chunk (the keys ascend: the statements
        // were prepared for ascending keys only).
        const Stopped stopped = cutAtStop(connection, rows, span);
        if (stopped == Stopped::AtFirst)
            return left();
        if (stopped == Stopped::Cut) {
            watch = false;
            continue;
        }
        if (sqlite3_get_autocommit(handle) && connection.inBatch())
            rows.fail(code); // the engine abandoned the batch: there is nothing to write again
        if (wholeFileFailure(code))
            rows.fail(code);
        rows.reload();
        return left();
    }
    if (TableCounts *written = rows.written()) {
        written->changed += changed;
        for (std::size_t i = 0; i < chunk.columns.size(); ++i)
            written->fieldChanges[chunk.columns[i]] += sums[i];
    }
    rows.passChunk(span);
    return {span.records(), true};
}

bool prepareSavepointWrite(
    SavepointWrite &bulk, RecordSet &rows, const std::string &applies, const std::string &write)
{
    const TableInfo &info = *rows.table();
    Connection &connection = rows.connection();
    bulk.byRange = rows.keysAscend();
    const std::string table = quoteIdentifier(info.name);
    const std::string chunks[] = {
        "_rowid_ IN (SELECT value FROM json_each(?1))", "_rowid_ BETWEEN ?1 AND ?2"};
    try {
        for (int range : {0, 1}) {
            const std::string &chunk = chunks[range];
            bulk.counts[range] = connection.prepare("SELECT count(*), EXISTS (SELECT 1 FROM "
                    + table + " WHERE " + chunk + " AND " + applies + ")" + firstThere(rows, table)
                    + " FROM " + table + " WHERE " + chunk,
                info.name);
            bulk.writes[range] = connection.prepare(write + " WHERE " + chunk + " AND "
                    + std::string(Connection::kStopFunction) + "(_rowid_, ?3, 1) AND " + applies,
                info.name);
        }
        bulk.savepoint = connection.prepare("SAVEPOINT purgeval_chunk");
        bulk.rollbackTo = connection.prepare("ROLLBACK TO purgeval_chunk");
        bulk.release = connection.prepare("RELEASE purgeval_chunk");
    } catch (const workstation::Error &error) {
        if (error.wholeFile())
            throw;
        return false;
    }
    return true;
}

namespace {

// One chunk of a write within a savepoint, from the set's current record on: its count, then
// its write. Either may leave the chunk to the walk (left() is then the chunk's result).
class SavepointChunk
{
public:
    SavepointChunk(SavepointWrite &bulk, RecordSet &rows, std::size_t count)
        : m_bulk(bulk), m_rows(rows), m_connection(rows.connection()),
          m_handle(m_connection.handle()), m_span(rows.span(count))
    {
    }

    BulkWrite::Chunk left() const { return {m_span.walked(), false}; }
    // The chunk, shorter once a stop cut it.
    const KeySpan &span() const { return m_span; }

    // Whether one of the chunk's records is to be written, once its count shows that the chunk
    // holds exactly the set's records; nothing when the chunk is left to the walk.
    std::optional<bool> count()
    {
        while (true) {
            Statement &counting = m_bulk.counts[m_bulk.byRange];
            if (!bind(counting))
                return std::nullopt;
            if (m_bulk.onStatement)
                m_bulk.onStatement(false);
            int rc = counting.step();
            if (rc != SQLITE_ROW) {
                int code = sqlite3_extended_errcode(m_handle);
                counting.reset();
                if (wholeFileFailure(code))
                    m_rows.fail(code);
                return std::nullopt; // a value the walk refuses, at its record
            }
            const std::int64_t records = counting.integerAt(0);
            const bool any = counting.integerAt(1) != 0;
            const bool first = !m_span.counted && counting.integerAt(2) != 0;
            counting.reset();
            if (!m_span.counted) {
                if (!m_rows.settle(m_span, records, first))
                    return std::nullopt; // the first record removed since it was read
                return any;
            }
            if (records == std::int64_t(m_span.records()))
                return any;
            if (!rangeHoldsOthers())
                return std::nullopt; // records removed since the set opened
        }
    }

    // The rows written by the chunk's write in its savepoint, undone and tried again as a list
    // of keys when the range held other rows, cut before the record where the user's stop
    // came; nothing when the chunk is left to the walk.
    std::optional<std::int64_t> write()
    {
        bool watch = true;
        while (true) {
            Statement &write = m_bulk.writes[m_bulk.byRange];
            if (!bind(write) || write.bindInteger(3, watch ? 1 : 0) != SQLITE_OK)
                return std::nullopt;
            m_connection.beginWrite();
            // A range not counted yet: its first record, read before the batch, may be gone.
            if (!m_span.counted && !m_bulk.has)
                m_bulk.has = m_connection.prepare("SELECT 1 FROM "
                        + quoteIdentifier(m_rows.table()->name) + " WHERE _rowid_ = ?1",
                    m_rows.table()->name);
            const int found = m_span.counted ? SQLITE_ROW : lookUp(m_bulk.has, m_span.low);
            if (found != SQLITE_ROW && found != SQLITE_DONE)
                m_rows.fail(found);
            const bool first = found == SQLITE_ROW;
            run(m_bulk.savepoint);
            std::vector<std::int64_t> &visited = m_connection.stopCheckCounts();
            visited.assign(2, 0);
            if (m_bulk.onStatement)
                m_bulk.onStatement(true);
            int rc = write.step();
            const int code = sqlite3_extended_errcode(m_handle);
            write.reset();
            if (rc == SQLITE_DONE) {
                const bool counted = m_span.counted || m_rows.settle(m_span, visited[0], first);
                if (counted && visited[0] == std::int64_t(m_span.records())) {
                    std::int64_t written = sqlite3_changes64(m_handle);
                    run(m_bulk.release);
                    return written;
                }
                run(m_bulk.rollbackTo);
                run(m_bulk.release);
                if (counted && rangeHoldsOthers())
                    continue;
                return std::nullopt; // records removed since the set opened
            }
            if (sqlite3_get_autocommit(m_handle) && m_connection.inBatch())
                m_rows.fail(
                    code); // the engine abandoned the batch: there is nothing to write again
            run(m_bulk.release); // the failed statement wrote nothing
            const Stopped stopped = cutAtStop(m_connection, m_rows, m_span);
            if (stopped == Stopped::AtFirst)
                return std::nullopt;
            if (stopped == Stopped::Cut) {
                watch = false;
                continue;
            }
            if (wholeFileFailure(code))
                m_rows.fail(code);
            m_rows.reload();
            return std::nullopt;
        }
    }

private:
    // Whether the chunk is bound: a list of keys longer than the connection takes leaves the
    // chunk to the walk.
    bool bind(Statement &statement)
    {
        if (!m_bulk.byRange) {
            m_keys = m_rows.keysText(m_span);
            return statement.bindText(1, m_keys) == SQLITE_OK;
        }
        return statement.bindInteger(1, m_span.low) == SQLITE_OK
            && statement.bindInteger(2, m_span.high) == SQLITE_OK;
    }

    // Runs one of the savepoint's statements; a failure fails the whole batch.
    void run(Statement &statement)
    {
        int rc = statement.step();
        statement.reset();
        if (rc != SQLITE_DONE)
            m_rows.fail(sqlite3_extended_errcode(m_handle));
    }

    // The range of the chunk's row ids holds other rows than the set's (a selection leaving
    // some out, rows another program added): this chunk and the next ones are given as lists
    // of keys. Whether a list is still to be tried. A whole table's range holds only its
    // records but for rows a program put there itself, which are left to the walk with the
    // chunk: its keys may not be read one by one.
    bool rangeHoldsOthers() { return !m_rows.wholeTable() && std::exchange(m_bulk.byRange, false); }

    SavepointWrite &m_bulk;
    RecordSet &m_rows;
    Connection &m_connection;
    sqlite3 *m_handle;
    KeySpan m_span;
    std::string m_keys;
};

} // namespace

BulkWrite::Chunk writeInSavepoint(SavepointWrite &bulk, RecordSet &rows, std::size_t count)
{
    SavepointChunk chunk(bulk, rows, count);
    // Once a chunk has written, the next ones go straight to their write.
    std::optional<bool> any = bulk.wrote ? std::optional<bool>(true) : chunk.count();
    if (!any)
        return chunk.left();
    std::optional<std::int64_t> written = *any ? chunk.write() : std::optional<std::int64_t>(0);
    if (!written)
        return chunk.left();
    bulk.wrote = bulk.wrote || *written > 0;
    if (TableCounts *counts = rows.written())
        bulk.addCounts(*counts, *written);
    rows.passChunk(chunk.span());
    return {chunk.span().records(), true};
}

} // namespace walks

} // namespace purgeval::engine
