// "Réparation Règlements": puts "0" into each payment amount (MontantFrancs, MontantEuros) that
// does not hold a number under the regional settings, so that the practice software can add
// them up. The two amounts of a payment are repaired independently; no other field is touched.
// The command shows nothing, not even when it ends.

#include "catalogue/Catalogue.h"
#include "repairs/RepairRules.h"
#include "repairs/Repairs.h"

namespace purgeval {

void RepReglements_Click(JobContext &job)
{
    data::Database &reglements = job.open(catalogue::kReglements);
    data::RecordSet payments = reglements.openRecordset(std::string(catalogue::kTabReglements));
    if (!payments.bof()) {
        while (!payments.eof()) {
            payments.edit();
            if (!repairs::countsAsNumber(payments.field("MontantFrancs")))
                payments.setField("MontantFrancs", Value("0"));
            if (!repairs::countsAsNumber(payments.field("MontantEuros")))
                payments.setField("MontantEuros", Value("0"));
            payments.update();
            payments.moveNext();
        }
    }
    payments.close();
}

} // namespace purgeval
