// "Récup Données Kelvo": the migration of a practice kept in the Kelvo system, from the three
// workbooks of its export. The patients first, one TabPat record per row of CIVILTAVO.XLS, then
// the acts and comments, then the payments, whose payers are found among these patients by
// number. Each of the three shows the busy cursor around its work and ends with its own
// message. It only appends: a second run adds everything again.
//
// Rows are read from 2 to the fixed last row of the export (2092 for the patients), or to the
// last row in which a cell shows something when the sheet ends before; every row of that range
// yields a record, an empty one included.

#include "Kelvo.h"
#include "SourceSheet.h"
#include "TableOnFirstUse.h"
#include "catalogue/Catalogue.h"
#include "imports/Imports.h"
#include "workstation/Characters.h"
#include "workstation/Regional.h"

namespace purgeval::imports {

namespace {

constexpr std::string_view kPatientsWorkbook = "C:\\TAVO\\CIVILTAVO.XLS";
constexpr std::int32_t kLastPatientRow = 2092;
// An address longer than this goes on in Adresse2.
constexpr std::size_t kAddressLength = 150;

void writePatient(engine::RecordSet &patient, const SourceSheet &sheet, std::int32_t row)
{
    auto trim = [&](const char *column) { return sheet.trimmed(column, row); };
    const engine::Value blank(" ");
    const engine::Value zero("0");

    // The payments find their payer by this number: it is taken as displayed, spaces included.
    patient.setField("Cptid", sheet.text("D", row));
    patient.setField("Nom", trim("B"));
    patient.setField("Prenom", trim("C"));
    patient.setField("LettreSS", blank);
    patient.setField("Titre", trim("F"));
    patient.setField("medecin", blank);
    std::string address = sheet.text("G", row);
    if (workstation::characterCount(address) > kAddressLength) {
        patient.setField("Adresse1", workstation::leftCharacters(address, kAddressLength));
        patient.setField("Adresse2", workstation::charactersAfter(address, kAddressLength));
    } else {
        patient.setField("Adresse1", address);
        patient.setField("Adresse2", blank);
    }
    patient.setField("CodePostal", workstation::leftCharacters(trim("I"), 5));
    patient.setField("Ville", trim("J"));
    std::string phone = trim("N");
    patient.setField("Telephone", workstation::leftCharacters(phone, 14));
    patient.setField("Profession", trim("P"));
    patient.setField("Telephone1", workstation::leftCharacters(trim("K"), 14));
    patient.setField("Poste", "");
    if (std::string birth = trim("E"); workstation::regional::readDate(birth))
        patient.setField("DateNais", birth);
    patient.setField("NomJF", blank);
    patient.setField("CAM", trim("T"));
    patient.setField("NlienFam", blank);
    patient.setField("PlienFam", blank);
    std::string socialSecurity = trim("R");
    std::erase(socialSecurity, ' ');
    patient.setField("NumeroSS", socialSecurity);
    patient.setField("AssureSocN", blank);
    for (const char *field : {"PointHisto", "PointDevis", "PointAntec", "PointDivers", "PointPdb",
             "PointPdt", "PointFamille"})
        patient.setField(field, zero);
    patient.setField("AssureSocP", blank);
    patient.setField("AdrPar", blank);
    for (const char *field : {"PointDevis1", "PointDevis2", "PointDevis3", "PointDevis4", "ResPat"})
        patient.setField(field, zero);
    patient.setField("TelephoneP", workstation::leftCharacters(trim("L"), 14));
    patient.setField("Fax", blank);
    patient.setField("mutuelle", trim("U"));
    for (const char *field : {"TauxCam", "TauxMut", "PenChargeTp", "Option"})
        patient.setField(field, zero);
    for (const char *field : {"Filler1", "Filler2", "DateDerLg"})
        patient.setField(field, blank);
    patient.setField("MontantHis", zero);
    patient.setField("cmu", blank);
    patient.setField("Email", blank);
    // The mobile is the same column as Telephone, uncut.
    patient.setField("Portable", phone.empty() ? blank : engine::Value(phone));
}

} // namespace

void cmd_RécupKelvo_Click(job::JobContext &job)
{
    {
        SourceSheet sheet(job, kPatientsWorkbook);
        job.ui().setBusy(true);
        TableOnFirstUse patients(job, catalogue::kPatient, catalogue::kTabPat);
        sheet.eachRow(job, kLastPatientRow, [&](std::int32_t row, engine::SourceReport &) {
            patients->addNew();
            writePatient(*patients, sheet, row);
            patients->update();
        });
    }
    job.ui().setBusy(false);
    job.partDone("Import Patients Terminé !!");

    RecupActesKelvo(job);
    RecupReglementsKelvo(job);
}

} // namespace purgeval::imports
