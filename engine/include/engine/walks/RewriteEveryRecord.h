#pragma once

// The walk of the commands that give fields of every record of a selection a value computed from
// the one each holds (the amounts' full stops turned into commas, "0" for a payment amount that
// is no number): Edit, read each field and set it where its rewrite gives a value, Update,
// MoveNext, to the end. The records are written a chunk at a time, one statement per chunk; a
// chunk the file refuses is written again one record at a time, so that an error stops the walk
// at its record, the records before it written, as the walk record by record leaves them.
//
// bulkRewrite is its set-based write (see BulkWrite): the records where a value differs from the
// one stored, each converted as RecordSet::setField converts it; a record already holding every
// value is left as it is, as the walk leaves it.

#include "engine/BulkWrite.h"
#include "engine/RecordSet.h"
#include "engine/Value.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace purgeval::engine {

// A field that a rewrite gives a value from the one it holds: the column's place
// (RecordSet::fieldIndex), and the value rewrite gives for the field's value, read as fieldAt
// reads it; nothing leaves the field as it is. An Error rewrite throws is the record's, raised
// by the walk at it. rewrite gives the same value for the same value.
struct Rewrite
{
    std::size_t column = 0;
    std::function<std::optional<Value>(const Value &)> rewrite;
};

namespace walks {

[[nodiscard]] BulkWrite bulkRewrite(RecordSet &rows, std::vector<Rewrite> fields);
void rewriteEveryRecord(RecordSet &rows, const std::vector<Rewrite> &fields);

} // namespace walks

} // namespace purgeval::engine
