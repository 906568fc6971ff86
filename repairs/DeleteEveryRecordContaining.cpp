#include "repairs/DeleteEveryRecordContaining.h"

namespace purgeval::repairs {

namespace {

// Records walked by one statement, as for the other chunked walks.
constexpr std::size_t kChunkRecords = 2048;

} // namespace

void deleteEveryRecordContaining(data::RecordSet &rows, std::size_t column, std::string_view text)
{
    while (!rows.eof()) {
        data::RecordSet::FillResult chunk = rows.deleteContaining(column, text, kChunkRecords);
        if (chunk.written)
            continue;
        for (std::size_t k = 0; k < chunk.records && !rows.eof(); ++k) {
            const Value &field = rows.fieldAt(column);
            if (field.isText() && field.text().find(text) != std::string::npos)
                rows.deleteRow();
            rows.moveNext();
        }
    }
}

} // namespace purgeval::repairs
