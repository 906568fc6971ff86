// "Réparation Règlements": puts "0" into each payment amount (MontantFrancs, MontantEuros) that
// does not hold a number under the regional settings, so that the practice software can add
// them up. The two amounts of a payment are repaired independently; no other field is touched.
// The command shows nothing, not even when it ends.

#include "catalogue/Catalogue.h"
#include "engine/walks/RewriteEveryRecord.h"
#include "repairs/RepairRules.h"
#include "repairs/Repairs.h"

#include <optional>

namespace purgeval::repairs {

void RepReglements_Click(job::JobContext &job)
{
    engine::Database &reglements = job.open(catalogue::kReglements);
    engine::RecordSet payments = reglements.openRecordset(std::string(catalogue::kTabReglements));
    auto repaired = [](const engine::Value &amount) -> std::optional<engine::Value> {
        if (countsAsNumber(amount))
            return std::nullopt;
        return engine::Value("0");
    };
    if (!payments.bof())
        engine::walks::rewriteEveryRecord(payments,
            {{payments.fieldIndex("MontantFrancs"), repaired},
                {payments.fieldIndex("MontantEuros"), repaired}});
    payments.close();
}

} // namespace purgeval::repairs
