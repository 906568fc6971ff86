/*
 * Gives fields their computed values, through a bulk rewrite paired with a one-record step over
 * the same list.
 */
#include "repairs/RewriteEveryRecord.h"

#include <optional>

namespace purgeval::repairs {

void rewriteEveryRecord(data::RecordSet &rows, const std::vector<data::Rewrite> &fields)
{
    data::BulkWrite::rewrite(rows, fields).writeAll([&] {
        rows.edit();
        // Where a rewrite returns nothing, the field keeps its value.
        for (const data::Rewrite &field : fields)
            if (std::optional<Value> value = field.rewrite(rows.fieldAt(field.column)))
                rows.setFieldAt(field.column, *value);
        rows.update();
        rows.moveNext();
    });
}

} // namespace purgeval::repairs
