// "Praticien3 DURLAC": gives the number 3 to every act, payment and comment whose practitioner
// number reads as 0, and to every receipt whose receipt number RNordre reads as 0 (the receipt's
// practitioner code is not touched). The numbers are compared through CLng, as numbers: a value
// that does not read as a number (letters, the empty text, Null) gives Null there and is passed
// over. A second run finds nothing left to change.

#include "catalogue/Catalogue.h"
#include "engine/walks/SetEveryRecord.h"
#include "repairs/Repairs.h"

#include <array>

namespace purgeval::repairs {

namespace {

struct Pass
{
    std::string_view file;
    const char *selection;
    const char *field; // set to 3
};

const std::array<Pass, 4> kPasses {{
    {catalogue::kActes, "select NumPraticien from Actes where CLng(NumPraticien) = 0",
        "NumPraticien"},
    {catalogue::kRecette, "select RNordre from TabRecet where CLng(RNordre) = 0", "RNordre"},
    {catalogue::kReglements, "select NumPraticien from Règlements where CLng(NumPraticien) = 0",
        "NumPraticien"},
    {catalogue::kCommentaires, "select NumPraticien from Commentaires where CLng(NumPraticien) = 0",
        "NumPraticien"},
}};

} // namespace

void cmdChangeNumPraticienDURLAC_Click(job::JobContext &job)
{
    for (const Pass &pass : kPasses) {
        // The selection is fixed when it opens: a record set to 3 is passed over, not lost.
        engine::RecordSet rows = job.open(pass.file).openRecordset(pass.selection);
        if (!rows.bof())
            engine::walks::setEveryRecord(rows, {{rows.fieldIndex(pass.field), engine::Value(3)}});
        rows.close();
    }
}

} // namespace purgeval::repairs
