#pragma once

// The table sweep of the null cleanup, the same for every table: open the table by its name,
// and rewrite every record in the engine's order, giving each Null of a listed field its
// default. Every record is put into edit mode and written back, also when nothing changed.
//
// An error (missing file, table or field, a default the column refuses) stops the sweep at
// that record, which is not written; the records before it keep their changes.

#include "app/JobContext.h"
#include "cleanup/FieldRules.h"

namespace purgeval::cleanup {

void sweep(JobContext &job, const TableRules &table);

} // namespace purgeval::cleanup
