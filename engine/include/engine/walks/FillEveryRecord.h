#pragma once

// The walk that only gives fields a value where they hold none (the null cleanup's sweep of a
// table): Edit, set each rule's field to its value where the rule applies, Update, MoveNext, to
// the end. The records are written a chunk at a time, one statement per chunk (a record with
// nothing to replace is left as it is); a chunk the file refuses is written again one record at
// a time, so that an error stops the walk at its record, the records before it written, as the
// walk record by record leaves them.
//
// bulkFill is its set-based write (see BulkWrite), for a set opened on a table (keys
// ascending): each rule's value, converted as RecordSet::setField converts it, written into
// each record where the rule applies; records that have no value to replace are left as they
// are.

#include "engine/BulkWrite.h"
#include "engine/RecordSet.h"
#include "engine/Value.h"

#include <cstddef>
#include <vector>

namespace purgeval::engine {

// A field a fill writes: the column's place (RecordSet::fieldIndex), the value written where it
// holds Null, or also where it holds the empty text.
struct FillRule
{
    std::size_t column = 0;
    Value value;
    bool emptyTextToo = false;
};

namespace walks {

[[nodiscard]] BulkWrite bulkFill(RecordSet &rows, std::vector<FillRule> rules);
void fillEveryRecord(RecordSet &rows, std::vector<FillRule> rules);

} // namespace walks

} // namespace purgeval::engine
