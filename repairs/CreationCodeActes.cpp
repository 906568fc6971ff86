// "Creation Codes Actes": fills the care codes of each practitioner (FisoinParPrat) from the
// care codes the practice has used in its acts. Every distinct CodeSoin of Actes gives three
// rows, for practitioners 1, 2 and 3, described by the first act that carries the code. Rows
// already in FisoinParPrat are left as they are: a second run appends every row again.

#include "catalogue/Catalogue.h"
#include "repairs/RepairRules.h"
#include "repairs/Repairs.h"
#include "workstation/Characters.h"

namespace purgeval {

void cmdCreationCodeActes_Click(JobContext &job)
{
    data::Database &actes = job.open(catalogue::kActes);
    data::Database &fisoin = job.open(catalogue::kFisoin);
    // Jet compares text without regard to case: "hn01" and "HN01" are one code.
    data::RecordSet codes =
        actes.openRecordset("select distinct CodeSoin collate nocase as CodeSoin from Actes");
    data::RecordSet careCodes = fisoin.openRecordset(std::string(catalogue::kFisoinParPrat));

    if (!codes.bof()) {
        while (!codes.eof()) {
            // The code is looked up as a text parameter, whatever quotes or punctuation it
            // holds; a Null code is looked up as the empty text. Only the first act is read.
            Value code = codes.field("CodeSoin");
            data::RecordSet acts =
                actes.openRecordset("select * from Actes where CodeSoin = ? collate nocase limit 1",
                    Value(code.toText()));
            if (!acts.bof()) {
                Value libelle = acts.field("Libellé");
                Value codeSecu = acts.field("CodeSecu");
                Value coefficient = acts.field("Coefficient");
                for (int numeroPraticien = 1; numeroPraticien <= 3; ++numeroPraticien) {
                    careCodes.addNew();
                    careCodes.setField("numeroPraticien", Value(numeroPraticien));
                    careCodes.setField("code", acts.field("CodeSoin"));
                    careCodes.setField("Libelle",
                        libelle.isNull() ? libelle : Value(leftCharacters(libelle.toText(), 10)));
                    careCodes.setField("Complet", libelle);
                    careCodes.setField("CodeSS", codeSecu);
                    careCodes.setField("quantite", coefficient);
                    careCodes.setField("Montant", Value("0"));
                    careCodes.setField("famindex", Value(repairs::famindex(codeSecu, coefficient)));
                    careCodes.setField("Matiere", Value(""));
                    careCodes.setField("nl", Value(""));
                    careCodes.setField("Complet2", libelle);
                    careCodes.update();
                }
            }
            acts.close();
            codes.moveNext();
        }
    }
    codes.close();
    careCodes.close();
}

} // namespace purgeval
