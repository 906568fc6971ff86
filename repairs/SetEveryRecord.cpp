/*
 * Writes one fixed list of values into a selection, through a bulk assignment paired with a step
 * for one record.
 */
#include "repairs/SetEveryRecord.h"

namespace purgeval::repairs {

void setEveryRecord(data::RecordSet &rows, const std::vector<data::Assignment> &values)
{
    data::BulkWrite::assign(rows, values).writeAll([&] {
        rows.edit();
        for (const data::Assignment &assignment : values)
            rows.setFieldAt(assignment.column, assignment.value);
        rows.update();
        rows.moveNext();
    });
}

} // namespace purgeval::repairs
