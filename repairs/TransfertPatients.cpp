// "Transfert Patients": copies every patient of Patient.mdb into Patient1.mdb. Each patient
// keeps its number, identity and contact fields as they are (Null included); its counters and
// rates start again at "0" in the copy. The destination only receives records: a second run
// copies every patient a second time, wherever the destination accepts them.

#include "catalogue/Catalogue.h"
#include "engine/walks/AppendEveryRecord.h"
#include "repairs/Repairs.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace purgeval::repairs {

namespace {

// The sixteen fields that the copy sets to "0" instead of copying them: the eleven Point
// counters, ResPat, the two rates, PenChargeTp and Option.
constexpr std::array<std::string_view, 16> kZeroedFields {"PointHisto", "PointDevis", "PointAntec",
    "PointDivers", "PointPdb", "PointPdt", "PointFamille", "PointDevis1", "PointDevis2",
    "PointDevis3", "PointDevis4", "ResPat", "TauxCam", "TauxMut", "PenChargeTp", "Option"};

bool zeroedOnTransfer(std::string_view field)
{
    return std::find(kZeroedFields.begin(), kZeroedFields.end(), field) != kZeroedFields.end();
}

} // namespace

void Command1_Click(job::JobContext &job)
{
    engine::Database &patients = job.open(catalogue::kPatient);
    engine::Database &patients1 = job.open(catalogue::kPatient1);
    engine::RecordSet source = patients.openRecordset("select * from TabPat");
    engine::RecordSet destination = patients1.openToAppend(std::string(catalogue::kTabPat));

    // The catalogue lists TabPat's fields in the order the patient is written. Each field's place
    // in both sets is found once, in the first patient (a field missing from either table stops
    // the copy there, as writing it by name would).
    const catalogue::Table &tabPat = catalogue::table(catalogue::kTabPat);
    if (!source.bof()) {
        std::vector<engine::AppendedField> fields;
        for (const catalogue::Field &field : tabPat.fields) {
            if (zeroedOnTransfer(field.name))
                fields.push_back({destination.fieldIndex(field.name), {}, engine::Value("0"), {}});
            else
                fields.push_back(
                    {destination.fieldIndex(field.name), {source.fieldIndex(field.name)}, {}, {}});
        }
        engine::walks::appendEveryRecord(source, destination, fields);
    }
    source.close();
    destination.close();
}

} // namespace purgeval::repairs
