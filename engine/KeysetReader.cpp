/*
 * Reads one record at a time by row id into the caller's vector. Both read and readNext go through
 * fetch, which steps the open cursor, seeks with it, or runs the single-row statement when the
 * keys do not ascend. Each fetch notes the batch number and the change count, and the next one
 * steps on only while unchanged() finds them the same. The set therefore has to report its own
 * write through wroteOwnRecord, or the next read seeks.
 */
#include "KeysetReader.h"

#include "Connection.h"
#include "engine/SqlText.h"

#include <sqlite3.h>

#include <cassert>
#include <utility>

namespace purgeval::engine {

KeysetReader::KeysetReader(Connection &connection, const TableInfo &table, bool ascending)
    : m_connection(connection), m_table(table), m_projection(table.columns.size()),
      m_ascending(ascending)
{
}

int KeysetReader::read(std::int64_t key, std::vector<Value> &record)
{
    return fetch(key, std::nullopt, nullptr, record);
}

int KeysetReader::readNext(
    std::int64_t from, std::int64_t bound, std::int64_t &key, std::vector<Value> &record)
{
    assert(m_ascending);
    return fetch(from, bound, &key, record);
}

int KeysetReader::fetch(std::int64_t key, std::optional<std::int64_t> bound, std::int64_t *found,
    std::vector<Value> &record)
{
    assert(record.size() == m_table.columns.size());
    Statement *statement = nullptr;
    int rc = SQLITE_DONE;
    if (m_ascending) {
        if (!m_cursor)
            m_cursor = m_connection.prepare(std::string(Connection::kCursorMark) + "SELECT _rowid_"
                    + m_projection.selection(m_table) + " FROM " + quoteIdentifier(m_table.name)
                    + " WHERE _rowid_ >= ? ORDER BY _rowid_",
                m_table.name);
        statement = &m_cursor;
        bool trusted = m_cursorOn && unchanged();
        rc = SQLITE_ROW;
        // With the cursor on row 10, read(12) steps over 10 and 11 and stops at 12; if 20 follows
        // 10, row 12 is gone and a seek confirms it. With a bound, from 11 and rows 10 and 14, the
        // step from 10 to 14 proves 14 is the first. A cursor already at or past from before any
        // step proves nothing about the rows between.
        for (int step = 0; trusted && rc == SQLITE_ROW; ++step) {
            std::int64_t at = statement->integerAt(0);
            // The next row from key on is the one the cursor steps to from a row before key.
            if (bound ? at >= key && step > 0 : at == key)
                break;
            if (at > key || (bound && at == key) || step == kCursorSteps)
                trusted = false; // past the key (deleted, or so it seems) or far from it: seek
            else
                rc = statement->step();
        }
        if (!trusted || rc != SQLITE_ROW) {
            // SQLite refuses to bind a parameter while the statement is stepping, so the reset
            // comes first.
            statement->reset();
            rc = statement->bindInteger(1, key);
            if (rc == SQLITE_OK)
                rc = statement->step();
        }
        m_cursorOn = true;
        if (rc == SQLITE_ROW && bound) {
            *found = statement->integerAt(0);
            if (*found > *bound)
                rc = SQLITE_DONE; // past the set's records
        } else if (rc == SQLITE_ROW && statement->integerAt(0) != key) {
            rc = SQLITE_DONE; // removed since the set was opened
        }
    } else {
        if (!m_fetch)
            m_fetch = m_connection.prepare("SELECT _rowid_" + m_projection.selection(m_table)
                    + " FROM " + quoteIdentifier(m_table.name) + " WHERE _rowid_ = ?",
                m_table.name);
        statement = &m_fetch;
        rc = statement->bindInteger(1, key);
        if (rc == SQLITE_OK)
            rc = statement->step();
    }
    m_exact = true;
    if (rc == SQLITE_ROW) {
        const bool utf8 = m_connection.utf8();
        for (std::size_t i = 0; i < m_table.columns.size(); ++i)
            if (m_projection.reads(i))
                statement->read(
                    m_projection.slot(i), m_table.columns[i].kind, utf8, m_exact, record[i]);
    }
    m_readInBatch = rc == SQLITE_ROW && m_connection.inBatch();
    m_readBatch = m_connection.batchNumber();
    m_readChanges = m_connection.totalChanges();
    // The columns are read before this point because a reset ends the row they come from.
    // SQLITE_DONE resets the cursor too, as m_readInBatch is then false.
    if (statement != &m_cursor || !m_readInBatch) {
        statement->reset();
        m_cursorOn = false;
    }
    checkInvariants();
    return rc;
}

void KeysetReader::finish()
{
    if (m_cursorOn)
        m_cursor.reset();
    m_cursorOn = false;
    checkInvariants();
}

bool KeysetReader::unchanged() const
{
    return m_readInBatch && m_connection.inBatch() && m_readBatch == m_connection.batchNumber()
        && m_readChanges == m_connection.totalChanges();
}

void KeysetReader::wroteOwnRecord(std::int64_t changesBefore)
{
    // Read at 40 changes, then one row written: the count becomes 41 and the cursor may step on.
    // At 42, m_readChanges stays 40 and the next fetch seeks.
    if (m_readChanges == changesBefore && m_connection.totalChanges() == changesBefore + 1)
        m_readChanges = changesBefore + 1;
}

void KeysetReader::endFirstRecord()
{
    if (m_projection.endFirstRecord())
        columnsChanged();
}

void KeysetReader::project(std::vector<bool> columns)
{
    if (m_projection.project(std::move(columns)))
        columnsChanged();
}

void KeysetReader::checkInvariants() const
{
    assert(!sqlite3_stmt_busy(m_fetch.get()));
    assert(m_cursorOn || !sqlite3_stmt_busy(m_cursor.get()));
    assert(!m_cursorOn || (m_ascending && m_readInBatch));
}

void KeysetReader::columnsChanged()
{
    // The slots have moved, so a statement prepared with the old selection would give other
    // columns' values; fetch prepares a new one when next called.
    m_cursor = Statement();
    m_fetch = Statement();
    m_cursorOn = false;
}

} // namespace purgeval::engine
