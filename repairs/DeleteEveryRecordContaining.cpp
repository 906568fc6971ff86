/*
 * Deletes the records whose column contains a text, by bulk chunks, and record by record where a
 * chunk comes back unwritten.
 */
#include "repairs/DeleteEveryRecordContaining.h"

#include "engine/BulkWrite.h"

#include <string>

namespace purgeval::repairs {

namespace {

// Records walked by one statement, as for the other chunked walks.
constexpr std::size_t kChunkRecords = 2048;

} // namespace

void deleteEveryRecordContaining(data::RecordSet &rows, std::size_t column, std::string_view text)
{
    data::BulkWrite deletion = data::BulkWrite::deleteContaining(rows, column, std::string(text));
    while (!rows.eof()) {
        data::BulkWrite::Chunk chunk = deletion.write(kChunkRecords);
        if (chunk.written)
            continue;
        for (std::size_t k = 0; k < chunk.records && !rows.eof(); ++k) {
            const Value &field = rows.fieldAt(column);
            // Compared byte for byte, so capitals count; a value that is not text is kept.
            if (field.isText() && field.text().find(text) != std::string::npos)
                rows.deleteRow();
            // Needed after a deletion too: deleteRow does not stand in for the move.
            rows.moveNext();
        }
    }
}

} // namespace purgeval::repairs
