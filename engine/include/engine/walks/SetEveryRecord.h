#pragma once

// The walk of the commands that write the same values into every record of a selection (the
// practitioner number 3, Validé true): Edit, set the fields, Update, MoveNext, to the end. The
// records are written a chunk at a time, one statement per chunk; a chunk the file refuses is
// written again one record at a time, so that an error stops the walk at its record, the
// records before it written, as the walk record by record leaves them.

#include "engine/BulkWrite.h"
#include "engine/RecordSet.h"

#include <vector>

namespace purgeval::data::walks {

void setEveryRecord(RecordSet &rows, const std::vector<Assignment> &values);

} // namespace purgeval::data::walks
