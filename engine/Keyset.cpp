/*
 * Walks the records of a table by place, counted from 0, and turns runs of places into row ids.
 * One constructor takes a complete list of keys from a statement; the other reads row ids in
 * ascending order as the walk advances, up to the highest one present when the set opened. In that
 * second form, reach, or nextFrom followed by found, makes the current key known, span proposes a
 * run of records from it, settle or cut corrects the run to what is there, and pass moves the walk
 * beyond it. The keys held, their first place and the frontier, the last row id walked or read,
 * must change together.
 */
#include "Keyset.h"

#include "Connection.h"
#include "engine/SqlText.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace purgeval::engine {

// Keeps the keys in the order the statement gives them, which need not be that of the row ids.
Keyset::Keyset(Connection &connection, const TableInfo &table, Statement &keys)
{
    int rc;
    while ((rc = keys.step()) == SQLITE_ROW)
        m_keys.push_back(keys.integerAt(0));
    if (rc != SQLITE_DONE)
        connection.fail(rc, table.name);
    m_count = std::int64_t(m_keys.size());
    // Strictly ascending: 3, 7, 9 passes, while 3, 9, 7 or 3, 7, 7 does not. cut relies on this to
    // choose a binary search.
    m_ascending =
        std::adjacent_find(m_keys.begin(), m_keys.end(), std::greater_equal<std::int64_t>())
        == m_keys.end();
#ifndef NDEBUG
    std::vector<std::int64_t> sorted = m_keys;
    std::sort(sorted.begin(), sorted.end());
    assert(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
#endif
}

// Keeps pointers to the connection and the table, so both must outlive the set. The bound fixed
// here keeps records appended later with higher row ids out of the walk. A count of -1 means not
// counted yet.
Keyset::Keyset(Connection &connection, const TableInfo &table)
    : m_count(-1), m_done(false), m_connection(&connection), m_table(&table)
{
    Statement bound =
        connection.prepare("SELECT max(_rowid_) FROM " + quoteIdentifier(table.name), table.name);
    int rc = bound.step();
    if (rc != SQLITE_ROW)
        connection.fail(rc, table.name);
    if (sqlite3_column_type(bound.get(), 0) == SQLITE_NULL)
        m_done = true; // an empty table
    else
        m_bound = bound.integerAt(0);
    checkInvariants();
}

// Counts on the first call only; later calls return the same figure even if records have been
// deleted since.
std::int64_t Keyset::count()
{
    if (m_count >= 0)
        return m_count;
    // count(*) alone is counted from the table's pages, without reading its rows; those past
    // the bound are only the few appended since the set opened.
    const std::string name = quoteIdentifier(m_table->name);
    Statement count = m_connection->prepare("SELECT (SELECT count(*) FROM " + name
            + ") - (SELECT count(*) FROM " + name + " WHERE _rowid_ > ?1)",
        m_table->name);
    int rc = count.bindInteger(1, m_bound);
    if (rc == SQLITE_OK)
        rc = count.step();
    if (rc != SQLITE_ROW)
        m_connection->fail(rc, m_table->name);
    m_count = count.integerAt(0);
    return m_count;
}

// Gives the lowest row id the record at place can have, so that a caller can look for it with its
// own statement and report the result to found. Nothing is given when the key is held, the walk
// has ended, or keys were read ahead and no range was passed since.
std::optional<std::int64_t> Keyset::nextFrom(std::size_t place) const
{
    if (holds(place) || m_done || m_readAhead || (m_frontier && *m_frontier >= m_bound))
        return std::nullopt;
    assert(place == m_base + m_keys.size());
    // The lowest 64-bit value, not 0 or 1, starts the walk because SQLite row ids may be negative.
    return m_frontier ? *m_frontier + 1 : std::numeric_limits<std::int64_t>::min();
}

// Takes the key met by the caller's search from nextFrom, or none when no record is left up to the
// bound, which ends the walk.
void Keyset::found(std::size_t place, std::optional<std::int64_t> key)
{
    assert(nextFrom(place) && (!key || (*key >= *nextFrom(place) && *key <= m_bound)));
    m_keys.clear();
    m_base = place;
    if (key) {
        m_keys.push_back(*key);
        m_frontier = key;
    } else {
        m_done = true;
    }
    m_readAhead = true;
    checkInvariants();
}

bool Keyset::reach(std::size_t place)
{
    if (holds(place))
        return true;
    if (m_done)
        return false;
    // The walk moves one record at a time, or past a span: place is the first not read.
    assert(place == m_base + m_keys.size());
    read(place, kChunkKeys);
    m_readAhead = true;
    checkInvariants();
    return holds(place);
}

void Keyset::read(std::size_t place, std::size_t count)
{
    m_keys.clear(); // the walk is past them
    m_base = place;
    // Stopping here also keeps the frontier + 1 below from overflowing when the bound is the
    // largest row id.
    if (m_frontier && *m_frontier >= m_bound) {
        m_done = true;
        return;
    }
    if (!m_read)
        m_read = m_connection->prepare("SELECT _rowid_ FROM " + quoteIdentifier(m_table->name)
                + " WHERE _rowid_ >= ?1 AND _rowid_ <= ?2 ORDER BY _rowid_ LIMIT ?3",
            m_table->name);
    int rc = m_read.bindInteger(
        1, m_frontier ? *m_frontier + 1 : std::numeric_limits<std::int64_t>::min());
    if (rc == SQLITE_OK)
        rc = m_read.bindInteger(2, m_bound);
    if (rc == SQLITE_OK)
        rc = m_read.bindInteger(3, std::int64_t(count));
    if (rc == SQLITE_OK)
        while ((rc = m_read.step()) == SQLITE_ROW)
            m_keys.push_back(m_read.integerAt(0));
    // Reset before any failure is raised, since a statement left mid-way would keep its read open.
    m_read.reset();
    if (rc != SQLITE_DONE) {
        // A partial chunk is dropped and the frontier has not moved, so reading the same place
        // again starts from the same row id.
        m_keys.clear();
        m_connection->fail(rc, m_table->name, {}, (long long)(place + 1));
    }
    if (m_keys.size() < count)
        m_done = true;
    if (!m_keys.empty())
        m_frontier = m_keys.back();
}

// Proposes up to count records from first, whose key must be held. The result is either listed,
// with each key in memory, or a range of row ids; a range taken on the assumption of few gaps is
// left uncounted and must go through settle before pass.
Keyset::Span Keyset::span(std::size_t first, std::size_t count)
{
    assert(holds(first));
    count = std::max<std::size_t>(count, 1);
    const std::size_t unread = m_base + m_keys.size(); // the first place whose key is not read
    const std::int64_t low = at(first);
    if (first + count <= unread || m_done || unread > first + 1 || count == 1 || low >= m_bound) {
        const std::size_t last = std::min(first + count, unread) - 1;
        return {first, last, low, at(last), true};
    }
    // Only the current record's key is read: a range from it.
    if (m_dense) {
        // With low 950, count 100 and bound 1000, the distance 50 is under 99, so the range stops
        // at 1000; with low 1 it ends at 100. The subtraction is unsigned because a negative low
        // could overflow a signed one.
        const std::int64_t high = std::uint64_t(m_bound) - std::uint64_t(low) < count - 1
            ? m_bound
            : low + std::int64_t(count) - 1;
        return {first, first + std::size_t(high - low), low, high, false, false};
    }
    // The range to the count-th record from it.
    if (!m_last)
        m_last = m_connection->prepare("SELECT _rowid_ FROM " + quoteIdentifier(m_table->name)
                + " WHERE _rowid_ > ?1 AND _rowid_ <= ?2 ORDER BY _rowid_ LIMIT 1 OFFSET ?3",
            m_table->name);
    int rc = m_last.bindInteger(1, low);
    if (rc == SQLITE_OK)
        rc = m_last.bindInteger(2, m_bound);
    // The offset skips count - 2 records after low: for count 100, it skips 98 and lands on the
    // 99th after low, the 100th of the span. count is at least 2 here.
    if (rc == SQLITE_OK)
        rc = m_last.bindInteger(3, std::int64_t(count) - 2);
    if (rc == SQLITE_OK)
        rc = m_last.step();
    const std::int64_t high = rc == SQLITE_ROW ? m_last.integerAt(0) : 0;
    m_last.reset();
    if (rc == SQLITE_ROW)
        return {first, first + count - 1, low, high, false};
    if (rc != SQLITE_DONE)
        m_connection->fail(rc, m_table->name, {}, (long long)(first + 1));
    // Fewer records are left: the chunk is the rest of the table.
    const std::int64_t left = countRange(low + 1, m_bound, first).first;
    if (left == 0)
        return {first, first, low, low, true};
    return {first, first + std::size_t(left), low, m_bound, false};
}

// Corrects an uncounted range once the number of records really in it is known. Returns false,
// leaving the span as it was, when its first record is gone or nothing was found.
bool Keyset::settle(Span &span, std::int64_t records, bool firstThere)
{
    assert(!span.counted && records <= span.high - span.low + 1);
    if (!firstThere || records <= 0)
        return false;
    // A range of row ids holding fewer than half as many records: the table has gaps.
    if (records < (span.high - span.low + 1) / 2)
        m_dense = false;
    span.last = span.first + std::size_t(records) - 1;
    span.counted = true;
    return true;
}

// Shortens the span to end just before row, and returns false when no record would remain. With
// records 5, 7 and 9 and row 9, two records stay and the range ends at 8.
bool Keyset::cut(Span &span, std::int64_t row)
{
    std::size_t before = 0; // the span's records before the one of row
    if (span.listed) {
        const std::int64_t *begin = keysOf(span);
        const std::int64_t *end = begin + span.records();
        const std::int64_t *reached =
            m_ascending ? std::lower_bound(begin, end, row) : std::find(begin, end, row);
        before = std::size_t(reached - begin);
    } else if (row > span.low) {
        const auto [records, firstThere] = countRange(span.low, row - 1, span.first);
        if (firstThere)
            before = std::min<std::size_t>(std::size_t(records), span.records());
    }
    if (before == 0)
        return false;
    span.last = span.first + before - 1;
    span.high = span.listed ? at(span.last) : row - 1;
    span.counted = true;
    return true;
}

// The pointer holds only until the keys are next replaced by read, found or pass.
const std::int64_t *Keyset::keysOf(const Span &span) const
{
    assert(span.listed && holds(span.first) && holds(span.last));
    return m_keys.data() + (span.first - m_base);
}

void Keyset::pass(const Span &span)
{
    assert(span.counted);
    if (span.listed)
        return; // the keys read stay until the walk is past the last of them
    m_keys.clear();
    m_base = span.last + 1;
    // The frontier takes the end of the range, not the last record's key, so row ids already
    // covered are not searched again.
    m_frontier = span.high;
    m_readAhead = false;
    checkInvariants();
}

// Counts the records from low to high and tells whether low itself still exists, in one statement
// so both answers describe the same state. place serves only the error, which numbers records from
// 1.
std::pair<std::int64_t, bool> Keyset::countRange(
    std::int64_t low, std::int64_t high, std::size_t place)
{
    if (!m_range) {
        const std::string table = quoteIdentifier(m_table->name);
        m_range = m_connection->prepare("SELECT count(*), EXISTS (SELECT 1 FROM " + table
                + " WHERE _rowid_ = ?1) FROM " + table + " WHERE _rowid_ BETWEEN ?1 AND ?2",
            m_table->name);
    }
    int rc = m_range.bindInteger(1, low);
    if (rc == SQLITE_OK)
        rc = m_range.bindInteger(2, high);
    if (rc == SQLITE_OK)
        rc = m_range.step();
    const std::int64_t records = rc == SQLITE_ROW ? m_range.integerAt(0) : 0;
    const bool lowThere = rc == SQLITE_ROW && m_range.integerAt(1) != 0;
    m_range.reset();
    if (rc != SQLITE_ROW)
        m_connection->fail(rc, m_table->name, {}, (long long)(place + 1));
    return {records, lowThere};
}

void Keyset::checkInvariants() const
{
#ifndef NDEBUG
    for (const Statement *statement : {&m_read, &m_last, &m_range})
        assert(!sqlite3_stmt_busy(statement->get()));
    if (m_table) {
        assert(m_ascending);
        assert(std::adjacent_find(m_keys.begin(), m_keys.end(), std::greater_equal<std::int64_t>())
            == m_keys.end());
        assert(m_keys.empty() || (m_keys.back() <= m_bound && m_frontier == m_keys.back()));
    } else {
        assert(m_done && m_base == 0 && !m_frontier);
    }
#endif
}

} // namespace purgeval::engine
