#include "cleanup/Sweep.h"

#include <string>

namespace purgeval::cleanup {

bool FieldRule::applies(const Value &value) const
{
    if (value.isNull())
        return true;
    return test == Test::NullOrEmptyText && value.isText() && value.text().empty();
}

Value FieldRule::defaultValue() const
{
    if (defaultIsFalse)
        return Value(false);
    return Value(std::string(defaultText));
}

void sweep(JobContext &job, const TableRules &table)
{
    data::Database &database = job.open(table.file);
    data::RecordSet rows = database.openRecordset(std::string(table.table));
    if (!rows.bof()) {
        while (!rows.eof()) {
            rows.edit();
            for (const FieldRule &rule : table.rules)
                if (rule.applies(rows.field(rule.field)))
                    rows.setField(rule.field, rule.defaultValue());
            rows.update();
            rows.moveNext();
        }
    }
    rows.close();
}

} // namespace purgeval::cleanup
