#include "engine/walks/DeleteEveryRecordContaining.h"

#include "engine/BulkWrite.h"

#include <string>

namespace purgeval::data::walks {

void deleteEveryRecordContaining(RecordSet &rows, std::size_t column, std::string_view text)
{
    BulkWrite::deleteContaining(rows, column, std::string(text)).writeAll([&] {
        const Value &field = rows.fieldAt(column);
        if (field.isText() && field.text().find(text) != std::string::npos)
            rows.deleteRow();
        rows.moveNext();
    });
}

} // namespace purgeval::data::walks
