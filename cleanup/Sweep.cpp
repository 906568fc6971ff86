#include "cleanup/Sweep.h"

#include "engine/BulkWrite.h"

#include <string>
#include <vector>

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
        // Each listed field's place in the table, found in the first record (a field the table
        // lacks stops the sweep there), and each default as the engine takes it.
        std::vector<std::size_t> fields;
        std::vector<Value> defaults;
        std::vector<data::FillRule> fills;
        for (const FieldRule &rule : table.rules) {
            fields.push_back(rows.fieldIndex(rule.field));
            defaults.push_back(rule.defaultValue());
            fills.push_back({fields.back(), defaults.back(), rule.test == Test::NullOrEmptyText});
        }
        data::BulkWrite::fill(rows, std::move(fills)).writeAll([&] {
            rows.edit();
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (table.rules[i].applies(rows.fieldAt(fields[i])))
                    rows.setFieldAt(fields[i], defaults[i]);
            rows.update();
            rows.moveNext();
        });
    }
    rows.close();
}

} // namespace purgeval::cleanup
