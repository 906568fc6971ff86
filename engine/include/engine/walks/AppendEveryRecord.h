#pragma once

// The walk of the commands that append one record to a table per record of a selection (the
// patients copied into the second patient file, a comment per agreement request): AddNew, set
// the fields, Update, then MoveNext on the selection, to its end. The records are appended a
// chunk at a time, one statement per chunk; a chunk the engine cannot append so is appended
// again one record at a time, so that an error stops the walk at its record, the records
// before it appended, as the walk record by record leaves them.

#include "engine/BulkWrite.h"
#include "engine/RecordSet.h"

#include <vector>

namespace purgeval::data::walks {

void appendEveryRecord(
    RecordSet &source, RecordSet &destination, const std::vector<AppendedField> &fields);

} // namespace purgeval::data::walks
