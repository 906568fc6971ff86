/*
 * Checks Command1, which copies the patients of TabPat from the kPatient file to the kPatient1
 * file and writes zero in a fixed set of fields. Each test creates both files, fills the source,
 * runs the command and reads the destination back in record order. The expectations follow the
 * catalogue's field list, so a field outside kZeroed is expected to arrive unchanged. The
 * remaining tests cover a repeated run, an empty source and a record the destination refuses.
 */
#include "RepairsTesting.h"

#include <gtest/gtest.h>

#include <set>

namespace purgeval::test {

namespace {

// Fields the copy must hold as zero whatever the source has, a value or Null. A field that the
// command starts or stops resetting must be added or removed here, as any other field is compared
// with its source.
const std::set<std::string> kZeroed {"PointHisto", "PointDevis", "PointAntec", "PointDivers",
    "PointPdb", "PointPdt", "PointFamille", "PointDevis1", "PointDevis2", "PointDevis3",
    "PointDevis4", "ResPat", "TauxCam", "TauxMut", "PenChargeTp", "Option"};

const catalogue::Table &tabPat()
{
    return catalogue::table(catalogue::kTabPat);
}

// A patient with a value of its own in every field: digits for the digit fields, the field's
// name for the others.
Fields fullPatient(int cptid)
{
    // The name inside each text value makes two swapped columns visible, and its accent and quote
    // show that such characters survive the copy. Digit fields all hold "7", so a swap between two
    // of them would not show.
    Fields fields;
    for (const catalogue::Field &field : tabPat().fields) {
        // Tested before the kind, so that the patient number is used whatever kind the catalogue
        // gives this field.
        if (field.name == "Cptid")
            fields.emplace_back(field.name, engine::Value(std::to_string(cptid)));
        else if (field.kind == catalogue::Kind::Digits)
            fields.emplace_back(field.name, engine::Value("7"));
        else
            fields.emplace_back(field.name, engine::Value(field.name + " é'"));
    }
    return fields;
}

} // namespace

TEST(TransfertPatients, CopiesEveryPatientWithCountersAndRatesAtZero)
{
    Practice practice;
    practice.createFile(catalogue::kPatient);
    practice.createFile(catalogue::kPatient1, /*numberColumns=*/true);
    // Patient 12 has every field filled; patient 13 has only its number, which leaves its other
    // fields Null.
    practice.exec(catalogue::kPatient,
        insertInto("TabPat", fullPatient(12)) + insertInto("TabPat", {{"Cptid", "13"}}));
    // Serves twice: to show that the command leaves the source as it was, and as the expected
    // values of the copied fields.
    auto sourceBefore = practice.query(catalogue::kPatient, "SELECT * FROM TabPat");

    job::CommandResult result = practice.run("Command1");

    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    EXPECT_EQ(practice.ui.events, (std::vector<std::string> {"message: Transfert terminé !"}));
    EXPECT_EQ(practice.query(catalogue::kPatient, "SELECT * FROM TabPat"), sourceBefore);

    auto copies = practice.query(catalogue::kPatient1, "SELECT * FROM TabPat ORDER BY _rowid_");
    ASSERT_EQ(copies.size(), 2u);
    const auto &fields = tabPat().fields;
    // The index i stands for both a catalogue field and a column of SELECT *, so the table's
    // columns must be in catalogue order.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i].name);
        const std::string &name = fields[i].name;
        // Row 0 had a value in these fields and row 1 had Null; both must end as zero.
        if (kZeroed.count(name)) {
            EXPECT_EQ(copies[0][i], engine::Value(0)); // "0" stored by a number column as 0
            EXPECT_EQ(copies[1][i], engine::Value(0));
        } else if (name == "Cptid") {
            // The source holds the text "12", which this destination's number column stores as the
            // number 12.
            EXPECT_EQ(copies[0][i], engine::Value(12));
            EXPECT_EQ(copies[1][i], engine::Value(13));
        } else {
            EXPECT_EQ(copies[0][i], sourceBefore[0][i]);
            EXPECT_EQ(copies[1][i], engine::Value::null()); // Null is copied as Null
        }
    }
}

TEST(TransfertPatients, SecondRunAppendsASecondCopy)
{
    Practice practice;
    practice.createFile(catalogue::kPatient);
    // Created without number columns, so values come back as text: "01" keeps its leading zero and
    // a reset rate reads "0".
    practice.createFile(catalogue::kPatient1);
    practice.exec(catalogue::kPatient,
        insertInto("TabPat", {{"Cptid", "01"}, {"Nom", "Martin"}, {"TauxCam", "70"}})
            + insertInto("TabPat", {{"Cptid", "2"}, {"Nom", "Durand"}}));
    ASSERT_EQ(practice.run("Command1").status, job::CommandResult::Status::Completed);
    ASSERT_EQ(practice.run("Command1").status, job::CommandResult::Status::Completed);

    // The first two records remain and two more follow, so a run neither empties the destination
    // nor skips patients already there. Both the rate of 70 and Durand's Null rate arrive as "0".
    EXPECT_EQ(practice.query(
                  catalogue::kPatient1, "SELECT Cptid, Nom, TauxCam FROM TabPat ORDER BY _rowid_"),
        (std::vector<Row> {{"01", "Martin", "0"}, {"2", "Durand", "0"}, {"01", "Martin", "0"},
            {"2", "Durand", "0"}}));
    EXPECT_EQ(practice.ui.messages.size(), 2u);
}

TEST(TransfertPatients, EmptySourceCopiesNothingAndStillReports)
{
    Practice practice;
    practice.createFile(catalogue::kPatient);
    practice.createFile(catalogue::kPatient1);

    // An empty source is a success, not an error.
    ASSERT_EQ(practice.run("Command1").status, job::CommandResult::Status::Completed);
    EXPECT_TRUE(practice.query(catalogue::kPatient1, "SELECT * FROM TabPat").empty());
    EXPECT_EQ(practice.ui.messages, (std::vector<std::string> {"Transfert terminé !"}));
}

TEST(TransfertPatients, RefusedPatientStopsWithPatientsBeforeItCopied)
{
    Practice practice;
    practice.createFile(catalogue::kPatient);
    practice.createFile(catalogue::kPatient1);
    // This destination admits each patient number once, and already holds patient 2.
    practice.exec(catalogue::kPatient1,
        Script("CREATE UNIQUE INDEX OneCptid ON TabPat (Cptid)")
            + insertInto("TabPat", {{"Cptid", "2"}}));
    // Patient 1 is accepted, patient 2 collides with the record already there, and patient 3 shows
    // whether the command goes on after a refusal.
    practice.exec(catalogue::kPatient,
        insertInto("TabPat", {{"Cptid", "1"}}) + insertInto("TabPat", {{"Cptid", "2"}})
            + insertInto("TabPat", {{"Cptid", "3"}}));

    job::CommandResult result = practice.run("Command1");

    EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
    // The error must name both the destination file and the table.
    EXPECT_NE(result.error.find("Patient1.mdb"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("table TabPat"), std::string::npos) << result.error;
    // "2" is the record placed beforehand and "1" the copy made before the refusal. Patient 1 is
    // therefore not rolled back, and the absence of "3" shows that the command stops instead of
    // skipping the refused patient.
    EXPECT_EQ(column(practice, catalogue::kPatient1, "SELECT Cptid FROM TabPat ORDER BY _rowid_"),
        (std::vector<engine::Value> {"2", "1"}));
    EXPECT_TRUE(practice.ui.messages.empty());
}

} // namespace purgeval::test
