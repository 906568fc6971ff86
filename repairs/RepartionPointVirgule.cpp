// "Réparation point en Virgule": every full stop in the amounts of the payments, receipts and
// acts becomes a comma, the decimal separator the practice software reads. Every record is
// rewritten, also when it holds no full stop, so a second run leaves the data as the first did.
// A Null amount has no text to repair and stays Null.
//
// The file and its entry point carry the practice software's control name as it spells it,
// "cmdRepartionPointVirgule" (sic), so that one search finds the command in both programs.

#include "catalogue/Catalogue.h"
#include "engine/walks/RewriteEveryRecord.h"
#include "repairs/RepairRules.h"
#include "repairs/Repairs.h"

#include <array>
#include <optional>

namespace purgeval::repairs {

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

void cmdRepartionPointVirgule_Click(job::JobContext &job)
{
    auto repaired = [](const engine::Value &amount) -> std::optional<engine::Value> {
        if (amount.isNull())
            return std::nullopt;
        return engine::Value(pointToComma(amount.toText()));
    };
    for (const Pass &pass : kPasses) {
        engine::RecordSet rows = job.open(pass.file).openRecordset(pass.source);
        if (!rows.bof())
            engine::walks::rewriteEveryRecord(rows,
                {{rows.fieldIndex(pass.amounts[0]), repaired},
                    {rows.fieldIndex(pass.amounts[1]), repaired}});
        rows.close();
    }
}

} // namespace purgeval::repairs
