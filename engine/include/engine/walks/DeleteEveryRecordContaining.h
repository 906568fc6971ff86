#pragma once

// The walk of a command that removes the records of a selection whose field holds a text
// (the comments about agreement requests): read the field, Delete where its text holds the
// words (capitals count; Null and numbers hold none), MoveNext, to the end. The records are
// removed a chunk at a time, one statement per chunk; a chunk the file refuses is walked again
// one record at a time, so that an error stops the walk at its record, the records before it
// removed, as the walk record by record leaves them.
//
// bulkDeleteContaining is its set-based write (see BulkWrite): the records whose field at
// column holds text (a text or blob value containing it, byte for byte) deleted.

#include "engine/BulkWrite.h"
#include "engine/RecordSet.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace purgeval::engine::walks {

[[nodiscard]] BulkWrite bulkDeleteContaining(RecordSet &rows, std::size_t column, std::string text);
void deleteEveryRecordContaining(RecordSet &rows, std::size_t column, std::string_view text);

} // namespace purgeval::engine::walks
