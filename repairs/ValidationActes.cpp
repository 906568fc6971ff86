// "Validation des Actes": validates every act dated before the reversed date (yyyymmdd) typed in
// the LaDateValidation box. The dates are compared as text, so the typed text is used exactly
// as typed, unchecked; it reaches the engine as a bound parameter, never inside the SQL text,
// so whatever it holds (quotes included) only changes which acts are selected. Acts already
// validated are written again with true.

#include "data/Catalogue.h"
#include "repairs/Repairs.h"

namespace purgeval {

void Command2_Click(JobContext &job)
{
    Value laDateValidation(job.ui().dateValidation());
    data::Database &actes = job.open(catalogue::kActes);
    data::RecordSet acts = actes.openRecordset(
        "select * from Actes where DateActe < ? collate nocase", laDateValidation);
    if (!acts.bof()) {
        while (!acts.eof()) {
            acts.edit();
            acts.setField("Validé", Value(true));
            acts.update();
            acts.moveNext();
        }
    }
    acts.close();
}

} // namespace purgeval
