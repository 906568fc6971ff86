#pragma once

// The table sweep of the null cleanup, the same for every table: open the table by its name,
// and rewrite every record in the engine's order, giving each Null of a listed field its
// default. The records are written a chunk at a time, one statement per chunk (a record with
// nothing to replace is left as it is); a chunk the file refuses is written again one record at
// a time, so that the file holds exactly what a walk rewriting every record leaves.
//
// An error (missing file, table or field, a default the column refuses) stops the sweep at
// that record, which is not written; the records before it keep their changes.

#include "cleanup/FieldRules.h"
#include "job/JobContext.h"

namespace purgeval::cleanup {

void sweep(job::JobContext &job, const TableRules &table);

} // namespace purgeval::cleanup
