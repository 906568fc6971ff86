// "Récup Patients Médaroque": the patient list of the Médaroque system, one TabPat record per
// row of C:\OrvaneMERLO\Patients.xls from row 2 to the row typed in the NbPatients box. Cells
// are taken as displayed, spaces and all; the other fields get their fillers, and Cptid is left
// to the table. It only appends: a second run adds every patient again.
//
// A box that does not hold a whole number (empty, letters, "3,5", past the 65 536 rows of a
// sheet) reads nothing and says what to type instead of the closing message. A number of 1 or
// less reads no row and opens no database, and the command ends with its usual message. Rows
// asked for past the last row in which a cell of the sheet shows something are not read: a
// message before the closing one says how many, and so does the run's report (the practice
// software appended each as a blank patient).

#include "SourceSheet.h"
#include "TableOnFirstUse.h"
#include "catalogue/Catalogue.h"
#include "imports/Imports.h"
#include "workstation/Regional.h"

#include <algorithm>

namespace purgeval::imports {

namespace {

constexpr std::string_view kPatientsWorkbook = "C:\\OrvaneMERLO\\Patients.xls";

void writePatient(engine::RecordSet &patient, const SourceSheet &sheet, std::int32_t row)
{
    auto cell = [&](const char *column) { return sheet.text(column, row); };
    const engine::Value blank(" ");
    const engine::Value zero("0");

    patient.setField("Nom", cell("I"));
    patient.setField("Prenom", cell("K"));
    for (const char *field : {"LettreSS", "Titre", "medecin"})
        patient.setField(field, blank);
    patient.setField("Adresse1", cell("L"));
    for (const char *field : {"Adresse2", "CodePostal", "Ville"})
        patient.setField(field, blank);
    patient.setField("Telephone", cell("N"));
    patient.setField("Profession", blank);
    patient.setField("Telephone1", blank);
    patient.setField("Poste", "");
    if (std::string birth = cell("M"); workstation::regional::readDate(birth))
        patient.setField("DateNais", birth);
    for (const char *field : {"NomJF", "CAM", "NlienFam", "PlienFam"})
        patient.setField(field, blank);
    patient.setField("NumeroSS", cell("C"));
    patient.setField("AssureSocN", blank);
    for (const char *field : {"PointHisto", "PointDevis", "PointAntec", "PointDivers", "PointPdb",
             "PointPdt", "PointFamille"})
        patient.setField(field, zero);
    patient.setField("AssureSocP", blank);
    patient.setField("AdrPar", cell("Z"));
    for (const char *field : {"PointDevis1", "PointDevis2", "PointDevis3", "PointDevis4", "ResPat"})
        patient.setField(field, zero);
    for (const char *field : {"TelephoneP", "Fax", "mutuelle"})
        patient.setField(field, blank);
    for (const char *field : {"TauxCam", "TauxMut", "PenChargeTp", "Option"})
        patient.setField(field, zero);
    for (const char *field : {"Filler1", "Filler2", "DateDerLg"})
        patient.setField(field, blank);
    patient.setField("MontantHis", zero);
    for (const char *field : {"cmu", "Email", "Portable"})
        patient.setField(field, blank);
}

// The rows asked for after the sheet's last row, sheetEnd (1 when the sheet shows nothing but
// its title row, or nothing at all), up to asked.
std::string pastTheEnd(std::int32_t sheetEnd, std::int32_t asked)
{
    std::int32_t count = asked - sheetEnd;
    std::string rows = count > 1
        ? "les lignes " + std::to_string(sheetEnd + 1) + " à " + std::to_string(asked)
            + " demandées, après elle, n'ont pas été importées (" + std::to_string(count)
            + " lignes)."
        : "la ligne " + std::to_string(asked) + " demandée, après elle, n'a pas été importée.";
    return "La feuille du classeur " + std::string(kPatientsWorkbook) + " s'arrête à la ligne "
        + std::to_string(sheetEnd) + " : " + rows;
}

} // namespace

void RecupPatientMédaroque_Click(job::JobContext &job)
{
    std::optional<std::int64_t> lastRow =
        workstation::regional::readWholeNumber(job.ui().nbPatients());
    if (!lastRow)
        throw workstation::Refusal(
            job.ui().askNbPatients("le numéro de la dernière ligne du classeur "
                    + std::string(kPatientsWorkbook)
                    + " à importer, un nombre entier de 65536 au plus",
                "250")
            + " Aucun patient n'a été importé.");

    SourceSheet sheet(job, kPatientsWorkbook);
    TableOnFirstUse patients(job, catalogue::kPatient, catalogue::kTabPat);
    const std::int32_t asked = std::int32_t(std::max<std::int64_t>(*lastRow, 1));
    const std::int32_t last = sheet.lastRow(asked);
    job.monitor().setPlace(std::string(kPatientsWorkbook), std::max(0, last - 1));
    engine::SourceReport &source = job.report().source(kPatientsWorkbook);
    for (std::int32_t row = 2; row <= last; ++row) {
        job.monitor().boundary(row - 2);
        source.rowRead();
        patients->addNew();
        writePatient(*patients, sheet, row);
        patients->update();
    }
    job.monitor().boundary(std::max(0, last - 1)); // every row done: n / n
    source.rowsPastEnd = asked - std::max(last, 1);
    if (source.rowsPastEnd > 0)
        job.ui().showMessage(pastTheEnd(std::max(last, 1), asked));
}

} // namespace purgeval::imports
