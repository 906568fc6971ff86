// "Creation Codes Actes": fills the care codes of each practitioner (FisoinParPrat) from the
// care codes the practice has used in its acts. Every distinct CodeSoin of Actes gives three
// rows, for practitioners 1, 2 and 3, described by the first act that carries the code. Rows
// already in FisoinParPrat are left as they are: a second run appends every row again.

#include "catalogue/Catalogue.h"
#include "repairs/RepairRules.h"
#include "repairs/Repairs.h"
#include "workstation/Characters.h"

namespace purgeval::repairs {

namespace {

// The three rows of a code, for practitioners 1, 2 and 3, described by the act.
void appendCareCodes(engine::RecordSet &careCodes, engine::RecordSet &act)
{
    engine::Value libelle = act.field("Libellé");
    engine::Value codeSecu = act.field("CodeSecu");
    engine::Value coefficient = act.field("Coefficient");
    for (int numeroPraticien = 1; numeroPraticien <= 3; ++numeroPraticien) {
        careCodes.addNew();
        careCodes.setField("numeroPraticien", engine::Value(numeroPraticien));
        careCodes.setField("code", act.field("CodeSoin"));
        careCodes.setField("Libelle",
            libelle.isNull() ? libelle
                             : engine::Value(workstation::leftCharacters(libelle.toText(), 10)));
        careCodes.setField("Complet", libelle);
        careCodes.setField("CodeSS", codeSecu);
        careCodes.setField("quantite", coefficient);
        careCodes.setField("Montant", engine::Value("0"));
        careCodes.setField("famindex", engine::Value(famindex(codeSecu, coefficient)));
        careCodes.setField("Matiere", engine::Value(""));
        careCodes.setField("nl", engine::Value(""));
        careCodes.setField("Complet2", libelle);
        careCodes.update();
    }
}

} // namespace

void cmdCreationCodeActes_Click(job::JobContext &job)
{
    engine::Database &actes = job.open(catalogue::kActes);
    engine::Database &fisoin = job.open(catalogue::kFisoin);
    // Every code's describing act, found in one pass over the acts: the act that a lookup of the
    // code meets first (CodeSoin = code without regard to case, as Jet compares, in the
    // table's order) is the first of the code's group. The codes come in the order in which
    // "select distinct CodeSoin" lists them, that of their first act. A Null code is looked up
    // as the empty text: its describing act is the first act of the empty code, if there is
    // one; otherwise it gives no row.
    engine::RecordSet codes = actes.openRecordset(
        "select a.CodeSoin, a.\"Libellé\", a.CodeSecu, a.Coefficient from (select case when "
        "CodeSoin is null then (select min(_rowid_) from Actes where CodeSoin = '' collate "
        "nocase) else min(_rowid_) end as act, min(_rowid_) as first from Actes group by "
        "CodeSoin collate nocase) as c join Actes as a on a._rowid_ = c.act order by c.first");
    engine::RecordSet careCodes = fisoin.openRecordset(std::string(catalogue::kFisoinParPrat));

    if (!codes.bof()) {
        while (!codes.eof()) {
            appendCareCodes(careCodes, codes);
            codes.moveNext();
        }
    }
    codes.close();
    careCodes.close();
}

} // namespace purgeval::repairs
