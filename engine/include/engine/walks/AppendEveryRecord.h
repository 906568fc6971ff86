#pragma once

// The walk of the commands that append one record to a table per record of a selection (the
// patients copied into the second patient file, a comment per agreement request): AddNew, set
// the fields, Update, then MoveNext on the selection, to its end. The records are appended a
// chunk at a time, one statement per chunk; a chunk the engine cannot append so is appended
// again one record at a time, so that an error stops the walk at its record, the records
// before it appended, as the walk record by record leaves them.
//
// bulkAppend is its set-based write (see BulkWrite), whose chunks are the source's records.
// The source's file is read, through the destination's connection, under the destination's
// write lock: while the walk goes on, the destination's file is locked for writing by batches
// that also hold the source file's read lock (another program may not commit a change to the
// source until they end), so the source is not written meanwhile, by this command either.

#include "engine/BulkWrite.h"
#include "engine/RecordSet.h"
#include "engine/Value.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace purgeval::engine {

// A field of the records that an append writes, one per record of a source set: the column's
// place (RecordSet::fieldIndex) and its value in each record. With derive, the value derive
// gives for the values of the source record's fields at the places in from (the source set's
// fieldIndex), each read as fieldAt reads it (from may be empty: derive is then called once
// per record with none); without derive, the value of the one source field at from, or, when
// from is empty, value. An Error derive throws is the record's: raised by the walk, it names
// the source's file, table and record where it names none of them itself.
//
// Whether the records are appended a chunk at a time or one at a time, derive is called as the
// walk record by record calls it: for each record as it is appended, in the walk's order. It is
// called again for a record whose chunk the engine undoes and leaves to the walk (a source record
// removed meanwhile, a stop asked, a value refused), and only the value of its last call is
// written: derive has no effect but its value, which depends on the source values and may
// depend on the moment of the call (the time of day at which a record is written).
struct AppendedField
{
    std::size_t column = 0;
    std::vector<std::size_t> from;
    Value value;
    std::function<Value(const std::vector<Value> &)> derive;
};

namespace walks {

[[nodiscard]] BulkWrite bulkAppend(
    RecordSet &destination, RecordSet &source, std::vector<AppendedField> fields);
void appendEveryRecord(
    RecordSet &source, RecordSet &destination, const std::vector<AppendedField> &fields);

} // namespace walks

} // namespace purgeval::engine
