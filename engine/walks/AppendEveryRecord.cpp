#include "engine/walks/AppendEveryRecord.h"

namespace purgeval::data::walks {

void appendEveryRecord(
    RecordSet &source, RecordSet &destination, const std::vector<AppendedField> &fields)
{
    BulkWrite append = BulkWrite::appendFrom(destination, source, fields);
    append.writeAll([&] {
        append.appendOne();
        source.moveNext();
    });
}

} // namespace purgeval::data::walks
