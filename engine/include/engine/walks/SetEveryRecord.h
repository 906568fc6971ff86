#pragma once

// The walk of the commands that write the same values into every record of a selection (the
// practitioner number 3, Validé true): Edit, set the fields, Update, MoveNext, to the end. The
// records are written a chunk at a time, one statement per chunk; a chunk the file refuses is
// written again one record at a time, so that an error stops the walk at its record, the
// records before it written, as the walk record by record leaves them.
//
// bulkAssign is its set-based write (see BulkWrite), for a set whose keys ascend (a table, or a
// select without order): each value, converted as RecordSet::setField converts it, written into
// each record; a record that already holds every value is left as it is, as the walk leaves it.

#include "engine/BulkWrite.h"
#include "engine/RecordSet.h"
#include "engine/Value.h"

#include <cstddef>
#include <vector>

namespace purgeval::engine {

// A field that an assignment gives one value in every record: the column's place
// (RecordSet::fieldIndex) and the value.
struct Assignment
{
    std::size_t column = 0;
    Value value;
};

namespace walks {

[[nodiscard]] BulkWrite bulkAssign(RecordSet &rows, std::vector<Assignment> values);
void setEveryRecord(RecordSet &rows, const std::vector<Assignment> &values);

} // namespace walks

} // namespace purgeval::engine
