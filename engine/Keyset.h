#pragma once

// The keys (row ids) of a writable record set's records, in the walk's order, and the chunks of
// them that the bulk writes take. Places are the records' 0-based places in the walk.
//
// A select's keys are all read when the set opens. A whole table's are read lazily, in the
// order of the row ids, up to the largest row id the table had when the set opened (its bound):
// the first key with the first record (the set's reader finds it, nextFrom), then a chunk of
// kChunkKeys keys each time the walk reaches the first record whose key is not read yet. Its
// records are the table's rows when it opened, as if every key had been read then, with one
// difference: a row removed before its chunk is read is not met at all, as if removed before
// the set opened (a row removed once its key is read is met, and found removed, as in a
// select). Rows appended since the set opened, by the set itself or anyone, are past the bound
// and never met. (A program may set a row id itself, below the bound, among keys not read yet:
// that row is met.)
//
// A bulk write's chunk that reaches past the keys read is not read key by key, but taken as a
// range of row ids from the current record's key. At first the range is that of as many row
// ids as the chunk takes records, and the statement over it counts its records (settle): in a
// table whose records were only ever appended, it holds that many. Once a range held fewer
// than half as many records as row ids, one statement finds the row id of each chunk's last
// record (the count-th from the current one; at the end of the table a count of the records
// left), and the range ends there. Once a statement has written a range, the walk is past it
// with only the next record's key read, by the reader: the next chunk is most likely a range
// as well.
//
// The record count (the progress shown) is the count of the table's rows up to the bound when
// first asked, at the set's first record boundary.
//
// Invariants (checkInvariants): the keys read are those of the places from base on; a whole
// table's ascend, each at most the bound, and every row id up to the last one read (or up to
// the last range passed) belongs to a place before them; a select's are all there, each once.
// No statement of the keyset is left stepping.

#include "Statement.h"
#include "engine/BulkWrite.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace purgeval::engine {

class Connection;
struct TableInfo;

// A chunk of a walk: the records at places first to last (first the walk's current record)
// and, when the keys ascend, the range of row ids from low to high, which holds them and no
// other record of the set. A listed chunk's keys were read one by one (Keyset::keysOf gives
// them); a whole table's chunk may be known by its range only, and while not counted, last is
// the most it may hold: the statement over it counts the records it holds (RecordSet::settle).
struct KeySpan
{
    std::size_t first = 0;
    std::size_t last = 0;
    std::int64_t low = 0;
    std::int64_t high = 0;
    bool listed = true;
    bool counted = true;
    std::size_t records() const { return last - first + 1; }
    // The records a walk takes one at a time when a statement leaves the chunk to it: of a
    // range not counted, the first only.
    std::size_t walked() const { return counted ? records() : 1; }
};

class Keyset
{
public:
    using Span = KeySpan;

    // The keys of a whole table read at a time, past the first: as many as a bulk write's chunk.
    static constexpr std::size_t kChunkKeys = BulkWrite::kChunkRecords;

    Keyset() = default;
    // A select's keys: every row id that keys gives (its first column), in its order, read now
    // (an Error as the engine's, naming table).
    Keyset(Connection &connection, const TableInfo &table, Statement &keys);
    // A whole table's: its bound is read now (an Error as the engine's, naming the table).
    Keyset(Connection &connection, const TableInfo &table);

    bool wholeTable() const { return m_table != nullptr; }
    bool ascending() const { return m_ascending; }
    // The records: a select's; a whole table's rows up to its bound, counted when first asked
    // (an Error when they cannot be).
    std::int64_t count();
    std::int64_t bound() const { return m_bound; }

    // When place is the first not read and only its key is to be read next (a whole table's,
    // at its opening or past a span), the row id from which its key is the first up to the
    // bound: the record is then read by the set's reader, which tells the key it found.
    std::optional<std::int64_t> nextFrom(std::size_t place) const;
    // The key of place, as the reader found it from nextFrom (none: no record is left).
    void found(std::size_t place, std::optional<std::int64_t> key);

    // Whether place holds a record, the walk reaching it from the place before it or past a
    // span: the next chunk of keys is read when it is the first place not read yet (an Error
    // naming the record at place when they cannot be).
    bool reach(std::size_t place);
    // Whether the key of place is read (a place reached holds a record exactly then).
    bool holds(std::size_t place) const
    {
        return place >= m_base && place - m_base < m_keys.size();
    }
    std::int64_t at(std::size_t place) const
    {
        assert(holds(place));
        return m_keys[place - m_base];
    }

    // The chunk of at most count records (at least one) from first, a place reached.
    Span span(std::size_t first, std::size_t count);
    // The records of a span not counted yet, as the statement over its range counted them:
    // false when they do not start with the first one (removed since it was read), which the
    // span then leaves to the walk.
    bool settle(Span &span, std::int64_t records, bool firstThere);
    // Cuts span before the record of row, one of its rows: false when that is its first
    // record, which leaves nothing before it (or when a range's first record is gone).
    bool cut(Span &span, std::int64_t row);
    // A listed span's keys, in order.
    const std::int64_t *keysOf(const Span &span) const;
    // The walk is past span.
    void pass(const Span &span);

private:
    // Reads up to count keys from the first row id not read yet, for the places from place on.
    void read(std::size_t place, std::size_t count);
    // The records with row ids from low to high (a whole table's), and whether one has the row
    // id low.
    std::pair<std::int64_t, bool> countRange(
        std::int64_t low, std::int64_t high, std::size_t place);
    void checkInvariants() const;

    std::vector<std::int64_t> m_keys; // those of the places from m_base on
    std::size_t m_base = 0;
    bool m_ascending = true;
    std::int64_t m_count = 0; // a whole table's: -1 until counted
    bool m_done = true; // no record past the keys read
    // A whole table's.
    Connection *m_connection = nullptr;
    const TableInfo *m_table = nullptr;
    std::int64_t m_bound = 0;
    std::optional<std::int64_t> m_frontier; // the last row id read or passed (none: none yet)
    bool m_readAhead = false; // the next record's key is read with a chunk, not by the reader
    bool m_dense = true; // a chunk's range is as many row ids as it takes records
    Statement m_read;
    Statement m_last;
    Statement m_range;
};

} // namespace purgeval::engine
