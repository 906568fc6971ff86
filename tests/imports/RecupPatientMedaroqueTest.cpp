/*
 * Runs the patient import command on a small workbook and checks the patients it adds to TabPat,
 * the messages it shows and the row figures it reports. A test first writes the workbook under the
 * practice's host path and sets the text of the box, because the command takes both as input when
 * it runs. The fixture is built anew for each test, so no patient or message passes from one test
 * to another; tests that loop over several boxes share one practice and clear it themselves.
 */
#include "ImportsTestSupport.h"
#include "catalogue/Catalogue.h"
#include "support/ValuePrint.h"
#include "support/Workbooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace purgeval::test {

namespace {

// The path as the command knows it: hostPath() turns it into the real file to write, while
// messages and the monitor show it in this form.
const char *const kWorkbook = "C:\\OrvaneMERLO\\Patients.xls";
const std::string kSuccess = "Opération effectuée avec succés !!";
// Compared whole, so a change of wording or of the 65536 limit in the command must be made here
// too.
const std::string kWhatToType =
    "Nb Patients : tapez le numéro de la dernière ligne du classeur "
    "C:\\OrvaneMERLO\\Patients.xls à importer, un nombre entier de 65536 au plus (par exemple "
    "250). Aucun patient n'a été importé.";

class RecupPatientMedaroque : public ::testing::Test
{
protected:
    RecupPatientMedaroque() { practice.createFile(catalogue::kPatient); }

    // Reads the Nom column alone, so an expected patient is a row of one value.
    std::vector<Row> names()
    {
        return practice.query(catalogue::kPatient, "SELECT Nom FROM TabPat");
    }

    Practice practice;
};

} // namespace

TEST_F(RecupPatientMedaroque, RowsEachShowARule)
{
    XlsBook book;
    // Cells taken as displayed, spaces kept; a real date, a date that is no date; an empty row;
    // row 5 is past the box's number and never read.
    book.sheet()
        .text("I1", "Nom")
        .text("C2", "1 80 03 75 012 345 67")
        .text("I2", " Dupont ")
        .text("K2", "Jean ")
        .text("L2", " 3 rue de la Paix")
        .date("M2", "1980-03-12")
        .text("N2", "01 23 45 67 89")
        .text("Z2", "Bâtiment B")
        .text("I3", "Martin")
        .text("M3", "31/02/1980")
        .text("I5", "Jamais lu");
    writeWorkbook(practice.hostPath(kWorkbook), book);
    // The spaces around the number are accepted. Row 4 is the last one asked for and has no cell,
    // which covers the empty row.
    practice.ui.nbPatientsText = " 4 ";

    EXPECT_EQ(practice.run("RecupPatientMédaroque").status, job::CommandResult::Status::Completed);

    expectReference(
        dumpTable(practice.dataFolder() / std::string(catalogue::kPatient), catalogue::kTabPat),
        "RecupPatientMedaroque.patients.dump");
    // No busy cursor for this command.
    EXPECT_EQ(practice.ui.events, std::vector<std::string> {"message: " + kSuccess});
}

// Rows asked for past the sheet's last row were read as blank patients: "65536" on a workbook
// of 25 rows appended 65 511 of them, and the command said only that it had succeeded.
TEST_F(RecupPatientMedaroque, TheBoxSetsTheLastRowWithinTheSheet)
{
    XlsBook book;
    book.sheet().text("I2", "Un").text("I3", "Deux");
    writeWorkbook(practice.hostPath(kWorkbook), book);
    // Row 3 is the last row because I3 is the lowest cell written below.
    const std::string sheetEnds =
        "La feuille du classeur C:\\OrvaneMERLO\\Patients.xls s'arrête à la ligne 3 : ";
    struct Case
    {
        const char *name;
        std::string box;
        std::vector<Row> names; // appended to TabPat
        std::int64_t pastTheEnd; // rows asked for past the sheet's end
        std::string message; // before the closing message
    };
    // Import starts at row 2, so boxes of 1 or less complete with no patient. For 65536, rows 2
    // and 3 are read and 65536 - 3 = 65533 lie past the end.
    const std::vector<Case> cases {
        {"Two", "2", {{engine::Value("Un")}}, 0, ""},
        {"TheLastRow", "3", {{engine::Value("Un")}, {engine::Value("Deux")}}, 0, ""},
        {"OnePastTheData", "+4", {{engine::Value("Un")}, {engine::Value("Deux")}}, 1,
            sheetEnds + "la ligne 4 demandée, après elle, n'a pas été importée."},
        {"TheWholeSheet", "65536", {{engine::Value("Un")}, {engine::Value("Deux")}}, 65533,
            sheetEnds
                + "les lignes 4 à 65536 demandées, après elle, n'ont pas été importées (65533 "
                  "lignes)."},
        {"One", "1", {}, 0, ""},
        {"Zero", "0", {}, 0, ""},
        {"Negative", "-3", {}, 0, ""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one practice: without these two resets, patients and messages of the
        // case before would be counted again.
        practice.exec(catalogue::kPatient, "DELETE FROM TabPat");
        practice.ui.messages.clear();
        practice.ui.nbPatientsText = test.box;

        EXPECT_EQ(
            practice.run("RecupPatientMédaroque").status, job::CommandResult::Status::Completed);

        EXPECT_EQ(names(), test.names);
        // Order matters: the warning about the sheet's end comes before the closing message.
        std::vector<std::string> messages {kSuccess};
        if (!test.message.empty())
            messages.insert(messages.begin(), test.message);
        EXPECT_EQ(practice.ui.messages, messages);
        const engine::CommandReport &report = practice.engine.report().commands.back();
        // Stops here if the count is wrong, since the next lines index the first source.
        ASSERT_EQ(report.sources.size(), 1u);
        EXPECT_EQ(report.sources[0].rowsPastEnd, test.pastTheEnd);
        EXPECT_EQ(report.sources[0].rowsRead, std::int64_t(test.names.size()));
    }
}

TEST_F(RecupPatientMedaroque, ProgressReachesTheTotal)
{
    // The status bar stopped one short of the rows read ("2 / 3") when the import ended.
    XlsBook book;
    book.sheet().text("I2", "Un").text("I3", "Deux").text("I4", "Trois");
    writeWorkbook(practice.hostPath(kWorkbook), book);
    practice.ui.nbPatientsText = "4";
    std::vector<engine::Monitor::Snapshot> seen;
    // Takes the snapshot while the message is being shown, before run() returns, so it holds the
    // progress at the end of the import.
    practice.ui.onMessage = [&] { seen.push_back(practice.engine.monitor().snapshot()); };

    EXPECT_EQ(practice.run("RecupPatientMédaroque").status, job::CommandResult::Status::Completed);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].place, kWorkbook);
    // Rows 2 to 4 make 3 rows, not the 4 typed in the box.
    EXPECT_EQ(seen[0].done, 3);
    EXPECT_EQ(seen[0].total, 3);
}

TEST_F(RecupPatientMedaroque, NoRowOpensNoDatabase)
{
    // Removes the file the fixture created; the command must still complete, as a box of 1 leaves
    // no row to write.
    std::filesystem::remove(practice.dataFolder() / std::string(catalogue::kPatient));
    XlsBook empty;
    empty.sheet();
    writeWorkbook(practice.hostPath(kWorkbook), empty);
    practice.ui.nbPatientsText = "1";

    EXPECT_EQ(practice.run("RecupPatientMédaroque").status, job::CommandResult::Status::Completed);
    EXPECT_EQ(practice.ui.messages, std::vector<std::string> {kSuccess});
}

TEST_F(RecupPatientMedaroque, RefusesABoxThatIsNotAWholeNumber)
{
    XlsBook book;
    book.sheet().text("I2", "Un");
    writeWorkbook(practice.hostPath(kWorkbook), book);
    // 65537 is the first number above the limit; "3,5" and "2 patients" start with a valid number
    // but are refused whole.
    for (const char *box : {"", "  ", "abc", "3,5", "2 patients", "65537"}) {
        SCOPED_TRACE(box);
        practice.ui.messages.clear();
        practice.ui.nbPatientsText = box;

        EXPECT_EQ(
            practice.run("RecupPatientMédaroque").status, job::CommandResult::Status::Refused);

        // Nothing is deleted between boxes, so a patient added by any earlier one would show here
        // too.
        EXPECT_TRUE(names().empty());
        EXPECT_EQ(practice.ui.messages, std::vector<std::string> {kWhatToType});
    }
}

TEST_F(RecupPatientMedaroque, MissingWorkbookStopsTheCommand)
{
    // A valid number, so that the failure comes from the workbook, which this test does not write.
    practice.ui.nbPatientsText = "3";

    job::CommandResult result = practice.run("RecupPatientMédaroque");

    EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
    EXPECT_NE(result.error.find("fichier C:\\OrvaneMERLO\\Patients.xls"), std::string::npos)
        << result.error;
    EXPECT_TRUE(practice.ui.messages.empty());
}

} // namespace purgeval::test
