#include "engine/walks/SetEveryRecord.h"

namespace purgeval::data::walks {

void setEveryRecord(RecordSet &rows, const std::vector<Assignment> &values)
{
    BulkWrite::assign(rows, values).writeAll([&] {
        rows.edit();
        for (const Assignment &assignment : values)
            rows.setFieldAt(assignment.column, assignment.value);
        rows.update();
        rows.moveNext();
    });
}

} // namespace purgeval::data::walks
