#include "repairs/SetEveryRecord.h"

namespace purgeval::repairs {

namespace {

// Records written by one statement: small enough for the progress shown and a stop asked to
// follow within a few milliseconds, large enough that each statement's own cost is lost in it.
constexpr std::size_t kChunkRecords = 2048;

} // namespace

void setEveryRecord(data::RecordSet &rows, const std::vector<data::Assignment> &values)
{
    data::BulkWrite assign = data::BulkWrite::assign(rows, values);
    while (!rows.eof()) {
        data::BulkWrite::Chunk chunk = assign.write(kChunkRecords);
        if (chunk.written)
            continue;
        for (std::size_t k = 0; k < chunk.records && !rows.eof(); ++k) {
            rows.edit();
            for (const data::Assignment &assignment : values)
                rows.setFieldAt(assignment.column, assignment.value);
            rows.update();
            rows.moveNext();
        }
    }
}

} // namespace purgeval::repairs
