#include "repairs/AppendEveryRecord.h"

namespace purgeval::repairs {

namespace {

// Records appended by one statement: small enough for the progress shown and a stop asked to
// follow within a few milliseconds, large enough that each statement's own cost is lost in it.
constexpr std::size_t kChunkRecords = 2048;

} // namespace

void appendEveryRecord(data::RecordSet &source, data::RecordSet &destination,
    const std::vector<data::AppendedField> &fields)
{
    data::BulkWrite append = data::BulkWrite::appendFrom(destination, source, fields);
    while (!source.eof()) {
        data::BulkWrite::Chunk chunk = append.write(kChunkRecords);
        if (chunk.written)
            continue;
        for (std::size_t k = 0; k < chunk.records && !source.eof(); ++k) {
            append.appendOne();
            source.moveNext();
        }
    }
}

} // namespace purgeval::repairs
