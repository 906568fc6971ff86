// "Réparation point en Virgule": every full stop in the amounts of the payments, receipts and
// acts becomes a comma, the decimal separator the practice software reads. Every record is
// rewritten, also when it holds no full stop, so a second run leaves the data as the first did.
// A Null amount has no text to repair and stays Null.

#include "catalogue/Catalogue.h"
#include "repairs/RepairRules.h"
#include "repairs/Repairs.h"

#include <array>

namespace purgeval {

namespace {

struct Pass
{
    std::string_view file;
    const char *source; // an updatable selection of the two amounts
    std::array<const char *, 2> amounts; // rewritten in this order
};

const std::array<Pass, 3> kPasses {{
    {catalogue::kReglements, "Select MontantEuros,MontantFrancs from Règlements",
        {"MontantEuros", "MontantFrancs"}},
    {catalogue::kRecette, "Select MontantEuro,RMontant from TabRecet", {"MontantEuro", "RMontant"}},
    {catalogue::kActes, "Select MontantEuros,MontantFrancs from Actes",
        {"MontantEuros", "MontantFrancs"}},
}};

} // namespace

void cmdRepartionPointVirgule_Click(JobContext &job)
{
    for (const Pass &pass : kPasses) {
        data::RecordSet rows = job.open(pass.file).openRecordset(pass.source);
        if (!rows.bof()) {
            const std::array<std::size_t, 2> amounts {
                rows.fieldIndex(pass.amounts[0]), rows.fieldIndex(pass.amounts[1])};
            while (!rows.eof()) {
                rows.edit();
                for (std::size_t amount : amounts) {
                    const Value &value = rows.fieldAt(amount);
                    if (!value.isNull())
                        rows.setFieldAt(amount, Value(repairs::pointToComma(value.toText())));
                }
                rows.update();
                rows.moveNext();
            }
        }
        rows.close();
    }
}

} // namespace purgeval
