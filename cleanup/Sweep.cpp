#include "cleanup/Sweep.h"

#include "engine/walks/FillEveryRecord.h"

#include <string>
#include <vector>

namespace purgeval::cleanup {

engine::Value FieldRule::defaultValue() const
{
    if (defaultIsFalse)
        return engine::Value(false);
    return engine::Value(std::string(defaultText));
}

void sweep(job::JobContext &job, const TableRules &table)
{
    engine::Database &database = job.open(table.file);
    engine::RecordSet rows = database.openRecordset(std::string(table.table));
    if (!rows.bof()) {
        // Each listed field's place in the table, found in the first record (a field the table
        // lacks stops the sweep there), and each default as the engine takes it.
        std::vector<engine::FillRule> fills;
        for (const FieldRule &rule : table.rules)
            fills.push_back({rows.fieldIndex(rule.field), rule.defaultValue(),
                rule.test == Test::NullOrEmptyText});
        engine::walks::fillEveryRecord(rows, std::move(fills));
    }
    rows.close();
}

} // namespace purgeval::cleanup
