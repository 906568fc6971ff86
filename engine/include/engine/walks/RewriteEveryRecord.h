#pragma once

// The walk of the commands that give fields of every record of a selection a value computed from
// the one each holds (the amounts' full stops turned into commas, "0" for a payment amount that
// is no number): Edit, read each field and set it where its rewrite gives a value, Update,
// MoveNext, to the end. The records are written a chunk at a time, one statement per chunk; a
// chunk the file refuses is written again one record at a time, so that an error stops the walk
// at its record, the records before it written, as the walk record by record leaves them.

#include "engine/BulkWrite.h"
#include "engine/RecordSet.h"

#include <vector>

namespace purgeval::data::walks {

void rewriteEveryRecord(RecordSet &rows, const std::vector<Rewrite> &fields);

} // namespace purgeval::data::walks
