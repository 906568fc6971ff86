#include "repairs/RewriteEveryRecord.h"

namespace purgeval::repairs {

namespace {

// Records written by one statement, as for the other chunked walks.
constexpr std::size_t kChunkRecords = 2048;

} // namespace

void rewriteEveryRecord(data::RecordSet &rows, const std::vector<data::Rewrite> &fields)
{
    data::BulkWrite rewrite = data::BulkWrite::rewrite(rows, fields);
    while (!rows.eof()) {
        data::BulkWrite::Chunk chunk = rewrite.write(kChunkRecords);
        if (chunk.written)
            continue;
        for (std::size_t k = 0; k < chunk.records && !rows.eof(); ++k) {
            rows.edit();
            for (const data::Rewrite &field : fields)
                if (std::optional<Value> value = field.rewrite(rows.fieldAt(field.column)))
                    rows.setFieldAt(field.column, *value);
            rows.update();
            rows.moveNext();
        }
    }
}

} // namespace purgeval::repairs
