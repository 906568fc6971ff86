// "Validation des HN": validates every act whose CodeSecu is HN (in any case, as Jet compares)
// and that is not validated yet. An act whose Validé is Null is not selected; acts of any other
// CodeSecu are not touched.

#include "data/Catalogue.h"
#include "repairs/Repairs.h"

namespace purgeval {

void ValideHN_Click(JobContext &job)
{
    data::Database &actes = job.open(catalogue::kActes);
    // The selection is fixed when it opens: an act written true stays in it until the end.
    data::RecordSet acts = actes.openRecordset(
        "Select * from Actes where CodeSecu = 'HN' collate nocase and Validé = 0");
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
