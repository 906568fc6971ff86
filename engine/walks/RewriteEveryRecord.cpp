#include "engine/walks/RewriteEveryRecord.h"

#include <optional>

namespace purgeval::data::walks {

void rewriteEveryRecord(RecordSet &rows, const std::vector<Rewrite> &fields)
{
    BulkWrite::rewrite(rows, fields).writeAll([&] {
        rows.edit();
        for (const Rewrite &field : fields)
            if (std::optional<Value> value = field.rewrite(rows.fieldAt(field.column)))
                rows.setFieldAt(field.column, *value);
        rows.update();
        rows.moveNext();
    });
}

} // namespace purgeval::data::walks
