// "Validation des Actes" and "Validation des HN": both write true into Validé for every act of a
// selection fixed when it opens (an act written true stays in it until the end).

#include "catalogue/Catalogue.h"
#include "engine/walks/SetEveryRecord.h"
#include "repairs/Repairs.h"
#include "workstation/Regional.h"

namespace purgeval::repairs {

namespace {

void validateEvery(engine::RecordSet &acts)
{
    if (!acts.bof())
        engine::walks::setEveryRecord(acts, {{acts.fieldIndex("Validé"), engine::Value(true)}});
    acts.close();
}

} // namespace

// Every act dated before the reversed date (yyyymmdd) typed in the LaDateValidation box. The
// dates are compared as text, so the typed text is used exactly as typed, unchecked; it reaches
// the engine as a bound parameter, never inside the SQL text, so whatever it holds (quotes
// included) only changes which acts are selected. Acts already validated are set to true again,
// which leaves them as they are.
void Command2_Click(job::JobContext &job)
{
    engine::Value laDateValidation(job.ui().dateValidation());
    engine::Database &actes = job.open(catalogue::kActes);
    engine::RecordSet acts = actes.openRecordset(
        "select * from Actes where DateActe < ? collate nocase", laDateValidation);
    validateEvery(acts);
}

std::optional<std::string> dateValidationQuestion(std::string_view typed)
{
    if (workstation::regional::isReversedDate(typed))
        return std::nullopt;
    // An empty box selects no act: the command then only shows its message.
    if (typed.empty())
        return "Aucune date n'est tapée dans « Date Inversée de Fin de Validation » : aucun acte "
               "ne sera validé.\n\nLancer la commande quand même, sans rien valider ?";
    std::string text = "« " + std::string(typed)
        + " » n'est pas une date inversée (aaaammjj, par exemple 20241231 pour le "
          "31/12/2024). Les actes seront choisis en comparant leur date à ce texte caractère "
          "par caractère : seront validés tous les actes dont la date inversée vient avant « "
        + std::string(typed) + " » dans cet ordre, ce qui peut en comprendre bien plus que prévu.";
    return text + "\n\nValider les actes quand même ?";
}

// Every act whose CodeSecu is HN (in any case, as Jet compares) and that is not validated yet.
// An act whose Validé is Null is not selected; acts of any other CodeSecu are not touched.
void ValideHN_Click(job::JobContext &job)
{
    engine::Database &actes = job.open(catalogue::kActes);
    engine::RecordSet acts = actes.openRecordset(
        "Select * from Actes where CodeSecu = 'HN' collate nocase and Validé = 0");
    validateEvery(acts);
}

} // namespace purgeval::repairs
