/*
 * Appends source records to destination through one bulk write, each step moving source on so the
 * same record is not appended again.
 */
#include "repairs/AppendEveryRecord.h"

namespace purgeval::repairs {

void appendEveryRecord(data::RecordSet &source, data::RecordSet &destination,
    const std::vector<data::AppendedField> &fields)
{
    data::BulkWrite append = data::BulkWrite::appendFrom(destination, source, fields);
    append.writeAll([&] {
        append.appendOne();
        source.moveNext();
    });
}

} // namespace purgeval::repairs
