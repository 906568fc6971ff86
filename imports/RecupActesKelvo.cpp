// The acts and comments of the Kelvo export, C:\TAVO\ACTESTAVO.XLS: a row with a care code
// (column E) is an act of Actes, any other row a comment of Commentaires, empty rows included.
// Each act keeps its amount in both currencies: column AN "E" marks euros, anything else francs,
// and the other currency is converted. An amount that is not a number is told with "Ce n'est
// pas un chiffre" (the run's report notes its cell and text) and the act is stored without its
// converted amount.
//
// Rows are read from 2 to 21032, or to the last row in which a cell shows something when the
// sheet ends before. Cells are taken without their leading and trailing spaces.

#include "Kelvo.h"
#include "SourceSheet.h"
#include "TableOnFirstUse.h"
#include "catalogue/Catalogue.h"
#include "imports/KelvoConversions.h"
#include "workstation/Characters.h"

namespace purgeval::imports {

namespace {

constexpr std::string_view kActsWorkbook = "C:\\TAVO\\ACTESTAVO.XLS";
constexpr std::int32_t kLastActRow = 21032;
constexpr std::size_t kCommentLength = 255;

struct ActCode
{
    std::string codeSecu;
    std::string coefficient;
};

// The act code is a letter key followed by its coefficient (SC12); "1C" is key C with
// coefficient 1. The comparison is exact: "1c" is a key of its own with no coefficient.
ActCode splitActCode(const std::string &code)
{
    if (code == "1C")
        return {"C", "1"};
    std::size_t keyLength = code.size();
    while (keyLength > 0 && code[keyLength - 1] >= '0' && code[keyLength - 1] <= '9')
        --keyLength;
    return {code.substr(0, keyLength), code.substr(keyLength)};
}

void writeAct(
    job::JobContext &job, engine::RecordSet &act, const SourceSheet &sheet, std::int32_t row)
{
    auto cell = [&](const char *column) { return sheet.trimmed(column, row); };

    act.setField("laface", "");
    act.setField("lateinte", "");
    act.setField("CodeProthesite", "");
    act.setField("DateActe", DateInversee(cell("D")));
    std::string code = cell("H");
    ActCode split = splitActCode(code);
    act.setField("Libellé", code);
    act.setField("CodeSecu", split.codeSecu);
    act.setField("Coefficient", split.coefficient);
    engine::Value amount(cell("K"));
    bool euros = cell("AN") == "E";
    auto tell = [&](const std::string &message) { sheet.tell(job, message, "K", row); };
    act.setField("MontantFrancs", euros ? EurosEnFrancs(amount, tell) : amount);
    act.setField("MontantEuros", euros ? amount : FrancsEnEuros(amount, tell));
    act.setField("NumPatient", cell("C"));
    act.setField("NumPraticien", "01");
    act.setField("NumerosDent", cell("F"));
    act.setField("Codefamille", "");
    act.setField("CodeSoin", cell("E"));
    act.setField("Heure", "000000");
    act.setField("Solde", 0);
    act.setField("Validé", !cell("N").empty());
}

void writeComment(engine::RecordSet &comment, const SourceSheet &sheet, std::int32_t row)
{
    auto cell = [&](const char *column) { return sheet.trimmed(column, row); };

    comment.setField("DateCommentaire", DateInversee(cell("D")));
    comment.setField("Libellé", workstation::leftCharacters(cell("P"), kCommentLength));
    comment.setField("NumPatient", cell("C"));
    comment.setField("NumPraticien", "01");
    comment.setField("NumDent", "");
    comment.setField("Heure", "000000");
}

} // namespace

void RecupActesKelvo(job::JobContext &job)
{
    {
        SourceSheet sheet(job, kActsWorkbook);
        job.ui().setBusy(true);
        engine::RecordSet acts =
            job.open(catalogue::kActes).openRecordset(std::string(catalogue::kTabActes));
        TableOnFirstUse comments(job, catalogue::kCommentaires, catalogue::kTabCommentaires);
        sheet.eachRow(job, kLastActRow, [&](std::int32_t row, engine::SourceReport &) {
            if (!sheet.trimmed("E", row).empty()) {
                acts.addNew();
                writeAct(job, acts, sheet, row);
                acts.update();
            } else {
                comments->addNew();
                writeComment(*comments, sheet, row);
                comments->update();
            }
        });
    }
    job.ui().setBusy(false);
    job.partDone("Import Actes & Commentaires Terminé !!");
}

} // namespace purgeval::imports
