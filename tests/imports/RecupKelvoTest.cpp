#include "ImportsTestSupport.h"
#include "catalogue/Catalogue.h"
#include "job/KeptReports.h"
#include "support/EngineConnection.h"
#include "support/ValuePrint.h"
#include "support/Workbooks.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::test {

namespace {

// The Windows paths at which the command looks for its workbooks; hostPath gives the place on the
// test machine where each must be written.
const char *const kPatientsWorkbook = "C:\\TAVO\\CIVILTAVO.XLS";
const char *const kActsWorkbook = "C:\\TAVO\\ACTESTAVO.XLS";
const char *const kPaymentsWorkbook = "C:\\TAVO\\REGLTAVO.XLS";

// A practice with the five files the Kelvo command writes to, and its three workbooks, each
// with its header row only unless a test fills it.
class RecupKelvo : public ::testing::Test
{
protected:
    // Row 1 holds the headings, so data starts at row 2 in each workbook. The headings are only
    // set in memory here; nothing is on disk before writeWorkbooks.
    RecupKelvo()
    {
        for (std::string_view file : {catalogue::kPatient, catalogue::kActes,
                 catalogue::kCommentaires, catalogue::kRecette, catalogue::kReglements})
            practice.createFile(file);
        patients.sheet().text("A1", "Civilité").text("B1", "Nom").text("D1", "Numéro");
        acts.sheet().text("C1", "Patient").text("E1", "Code soin");
        payments.sheet().text("C1", "Date").text("E1", "Marque");
    }

    // Without payments the third file is not created at all, which makes the command fail at its
    // last part and not earlier.
    void writeWorkbooks(bool withPayments = true)
    {
        std::vector<std::pair<std::filesystem::path, XlsBook>> books {
            {practice.hostPath(kPatientsWorkbook), patients},
            {practice.hostPath(kActsWorkbook), acts}};
        if (withPayments)
            books.emplace_back(practice.hostPath(kPaymentsWorkbook), payments);
        // The qualified name is needed: inside the class, writeWorkbooks alone finds this member,
        // which hides the shared function of the same name.
        purgeval::test::writeWorkbooks(books);
    }
    std::string dump(std::string_view file, std::string_view table)
    {
        return dumpTable(practice.dataFolder() / std::string(file), table);
    }
    // Gives an empty row unless the query finds exactly one, so that a wrong number of rows shows
    // up as a failed comparison and not as a read past the end.
    Row one(std::string_view file, const std::string &sql)
    {
        std::vector<Row> rows = practice.query(file, sql);
        return rows.size() == 1 ? rows.front() : Row {};
    }

    Practice practice;
    XlsBook patients;
    XlsBook acts;
    XlsBook payments;
};

// In the order of the imports. The tests pick them by index: 0 for patients, 1 for acts and
// comments, 2 for payments.
const std::vector<std::string> kThreeMessages {"Import Patients Terminé !!",
    "Import Actes & Commentaires Terminé !!", "Import Réglements Terminé !!"};

} // namespace

TEST_F(RecupKelvo, PatientsRowsEachShowARule)
{
    const std::string address150 = std::string(140, 'a') + "éééééééééé";
    XlsSheet &sheet = patients.sheet();
    // Every cell trimmed but Cptid and the address; the postal code and phones cut after
    // trimming; the social security number without its spaces; Portable is N uncut.
    sheet.text("B2", " Dupont ")
        .text("C2", " Jean ")
        .text("D2", " 12 ")
        .date("E2", "1980-03-12")
        .text("F2", " M. ")
        .text("G2", " 3 rue de la Paix ")
        .text("I2", " 75 012 ")
        .text("J2", " Paris ")
        .text("K2", "01 23 45 67 89 12")
        .text("L2", " 04 11 22 33 44 55 ")
        .text("N2", " 06 12 34 56 78 90 ")
        .text("P2", " Boulanger ")
        .text("R2", " 1 80 03 75 012 345 67 ")
        .text("T2", " 01 ")
        .text("U2", " MGEN ");
    // Row 3 is empty: a record all the same. Row 4: an address of exactly 150 characters, a
    // birth date that is no date. Row 5: 151 characters, text for a date, no phone.
    sheet.text("B4", "Martin").text("D4", "13").text("G4", address150).text("E4", "31/02/1980");
    sheet.text("B5", "Petit").text("D5", "abc").text("G5", address150 + "ù").text("E5", "bientôt");
    writeWorkbooks();

    EXPECT_EQ(practice.run("cmd_RécupKelvo").status, job::CommandResult::Status::Completed);

    expectReference(dump(catalogue::kPatient, catalogue::kTabPat), "RecupKelvo.patients.dump");
    EXPECT_EQ(practice.ui.events,
        (std::vector<std::string> {"busy", "normal", "message: " + kThreeMessages[0], "busy",
            "normal", "message: " + kThreeMessages[1], "busy", "normal",
            "message: " + kThreeMessages[2]}));
}

TEST_F(RecupKelvo, PatientsStopAtTheFixedLastRow)
{
    patients.sheet().text("B2092", "Dernier").text("B2093", "Au-delà");
    writeWorkbooks();

    EXPECT_EQ(practice.run("cmd_RécupKelvo").status, job::CommandResult::Status::Completed);

    EXPECT_EQ(one(catalogue::kPatient, "SELECT count(*), max(Nom) FROM TabPat"),
        (Row {engine::Value(std::int64_t(2091)), engine::Value("Dernier")}));
}

TEST_F(RecupKelvo, ProgressReachesTheTotal)
{
    // The status bar stopped one short of the rows read ("2 / 3") when an import ended.
    patients.sheet().text("B2", "Un").text("B3", "Deux").text("B4", "Trois");
    writeWorkbooks();
    std::vector<engine::Monitor::Snapshot> seen;
    practice.ui.onMessage = [&] { seen.push_back(practice.engine.monitor().snapshot()); };

    EXPECT_EQ(practice.run("cmd_RécupKelvo").status, job::CommandResult::Status::Completed);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].place, kPatientsWorkbook);
    EXPECT_EQ(seen[0].done, 3);
    EXPECT_EQ(seen[0].total, 3);
}

TEST_F(RecupKelvo, ActsAndCommentsRowsEachShowARule)
{
    const std::string comment255 = std::string(250, 'c') + "ççççç";
    XlsSheet &sheet = acts.sheet();
    // A francs act validated; a euros act whose N holds only spaces.
    sheet.text("C2", " 12 ").text("D2", "25/12/2005").text("E2", " SC1 ").text("F2", " 11 12 ");
    sheet.text("H2", " SC12 ").text("K2", "100").text("N2", "x");
    sheet.text("C3", "12").text("D3", "26/12/2005").text("E3", "HN").text("H3", "HN");
    sheet.text("K3", "10").text("N3", "   ").text("AN3", "E");
    // "1C" and "1c"; an amount that is not a number (message, row kept); an empty amount.
    sheet.text("C4", "12").text("E4", "C").text("H4", "1C").text("K4", "15,24").text("AN4", "E");
    sheet.text("C5", "12").text("E5", "C").text("H5", "1c").text("K5", "abc");
    sheet.text("C6", "12").text("E6", "D").text("H6", "D10").text("K6", "");
    // A code of digits only, and a lower-case currency mark counting as francs.
    sheet.text("C7", "12").text("E7", "X").text("H7", "1234").text("K7", "12,5").text("AN7", "e");
    // Comments: a text of 256 characters, a care code of spaces with 255, then an empty row.
    sheet.text("C8", "12").text("D8", "01/02/2003").text("P8", comment255 + "d");
    sheet.text("C9", "13").text("D9", "1/2/2003").text("E9", "   ").text("P9", comment255);
    sheet.text("E11", "Y").text("C11", "13").text("H11", "HN");
    writeWorkbooks();

    EXPECT_EQ(practice.run("cmd_RécupKelvo").status, job::CommandResult::Status::Completed);

    expectReference(dump(catalogue::kActes, catalogue::kTabActes), "RecupKelvo.actes.dump");
    expectReference(dump(catalogue::kCommentaires, catalogue::kTabCommentaires),
        "RecupKelvo.commentaires.dump");
    EXPECT_EQ(practice.ui.messages,
        (std::vector<std::string> {
            kThreeMessages[0], "Ce n'est pas un chiffre", kThreeMessages[1], kThreeMessages[2]}));
}

TEST_F(RecupKelvo, PaymentsRowsEachShowARule)
{
    // Receipt numbers as text: read as numbers, 10 is the largest.
    practice.exec(catalogue::kRecette, "INSERT INTO TabRecet (RNordre) VALUES ('9'), ('10')");
    patients.sheet().text("B2", "Dupont").text("C2", "Jean").text("D2", " 12 ");
    patients.sheet().text("B3", "Sans").text("C3", "Numéro").text("D3", "abc");
    patients.sheet().text("B4", "Martin").text("C4", "Anne").text("D4", "13");
    XlsSheet &sheet = payments.sheet();
    // Francs 100; euros 10 for patient 0 (patient 1: nobody); a row without mark, skipped.
    sheet.text("C2", "25/12/2005").text("D2", " 100 ").text("E2", "x").text("J2", " 12 ");
    sheet.text("P2", "CH");
    sheet.date("C3", "2005-12-26").text("D3", "10").text("E3", "x").text("J3", "0");
    sheet.text("P3", "cb").text("T3", " E ");
    sheet.text("C4", "27/12/2005").text("D4", "50").text("E4", "  ").text("J4", "12");
    sheet.text("P4", "CH");
    // A long label; a lower-case mark counting as francs.
    sheet.text("C5", "28/12/2005").text("D5", "12,5").text("E5", "x").text("J5", "13");
    sheet.text("P5", "Virement bancaire mensuel").text("T5", "e");
    // Mode texts: an accent matches nothing, lower case matches; patient 13,4 is 13.
    sheet.text("C6", "29/12/2005").text("D6", "1 234,50").text("E6", "x").text("J6", "13,4");
    sheet.text("P6", "ESPÈCES");
    sheet.text("C7", "30/12/2005").text("D7", "0").text("E7", "x").text("J7", "99");
    sheet.text("P7", "ESPECEs");
    writeWorkbooks();

    EXPECT_EQ(practice.run("cmd_RécupKelvo").status, job::CommandResult::Status::Completed);

    expectReference(dump(catalogue::kRecette, catalogue::kTabRecet), "RecupKelvo.tabrecet.dump");
    expectReference(
        dump(catalogue::kReglements, catalogue::kTabReglements), "RecupKelvo.reglements.dump");
    EXPECT_EQ(practice.ui.messages, kThreeMessages);
}

// The next receipt number is the largest one read plus 1 for as long as the receipts' write
// lock is held: the largest is read under that lock, so that no other program numbers a
// receipt between the read and the write.
TEST_F(RecupKelvo, LargestReceiptNumberIsReadUnderTheWriteLock)
{
    practice.exec(catalogue::kRecette, "INSERT INTO TabRecet (RNordre) VALUES ('7')");
    for (int row = 2; row <= 4; ++row)
        payments.sheet()
            .text("C" + std::to_string(row), "01/01/2006")
            .text("D" + std::to_string(row), "10")
            .text("E" + std::to_string(row), "x")
            .text("J" + std::to_string(row), "1");
    writeWorkbooks();
    // Whether the connection held a transaction (BEGIN IMMEDIATE: the write lock) at each read
    // of the largest number.
    std::vector<bool> locked;
    sqlite3_trace_v2(
        engineConnection(practice.job, catalogue::kRecette), SQLITE_TRACE_STMT,
        [](unsigned, void *context, void *statement, void *) {
            std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
            if (sql.find("max(CLng(RNordre))") != std::string_view::npos)
                static_cast<std::vector<bool> *>(context)->push_back(!sqlite3_get_autocommit(
                    sqlite3_db_handle(static_cast<sqlite3_stmt *>(statement))));
            return 0;
        },
        &locked);

    EXPECT_EQ(practice.run("cmd_RécupKelvo").status, job::CommandResult::Status::Completed);
    ASSERT_FALSE(locked.empty());
    EXPECT_EQ(std::count(locked.begin(), locked.end(), false), 0);
    EXPECT_EQ(practice.query(catalogue::kRecette, "SELECT RNordre FROM TabRecet ORDER BY rowid"),
        (std::vector<Row> {{"7"}, {"8"}, {"9"}, {"10"}}));
}

TEST_F(RecupKelvo, PaymentStopsAtAValueThatIsNotANumber)
{
    struct Case
    {
        const char *name;
        const char *cell;
        const char *text;
        const char *mark;
        std::vector<std::string> messages; // after the first two closing messages
        std::string error;
    };
    const std::string where = " - fichier C:\\TAVO\\REGLTAVO.XLS, feuille Feuil1, cellule ";
    const std::vector<Case> cases {
        {"PatientNumberNotANumber", "J3", "douze", "", {},
            "Type de données incompatible" + where + "J3"},
        {"EmptyPatientNumber", "J3", "", "", {}, "Type de données incompatible" + where + "J3"},
        {"FrancsNotANumber", "D3", "cent", "", {}, "Type de données incompatible" + where + "D3"},
        {"EurosNotANumber", "D3", "cent", "E", {"Ce n'est pas un chiffre"},
            "Type de données incompatible" + where + "D3"},
        {"EmptyAmount", "D3", "", "E", {}, "Type de données incompatible" + where + "D3"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        Practice fresh;
        for (std::string_view file : {catalogue::kPatient, catalogue::kActes,
                 catalogue::kCommentaires, catalogue::kRecette, catalogue::kReglements})
            fresh.createFile(file);
        XlsBook book;
        for (int row : {2, 3, 4})
            book.sheet()
                .text("C" + std::to_string(row), "01/01/2006")
                .text("D" + std::to_string(row), "10")
                .text("E" + std::to_string(row), "x")
                .text("J" + std::to_string(row), std::to_string(row));
        book.sheet().text(test.cell, test.text).text("T3", test.mark);
        purgeval::test::writeWorkbooks({{fresh.hostPath(kPatientsWorkbook), patients},
            {fresh.hostPath(kActsWorkbook), acts}, {fresh.hostPath(kPaymentsWorkbook), book}});

        job::CommandResult result = fresh.run("cmd_RécupKelvo");

        EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
        EXPECT_EQ(errorLine(result), test.error);
        std::vector<std::string> messages {kThreeMessages[0], kThreeMessages[1]};
        messages.insert(messages.end(), test.messages.begin(), test.messages.end());
        EXPECT_EQ(fresh.ui.messages, messages);
        // Row 2 stored in both files, row 3 in neither, row 4 not read.
        EXPECT_EQ(fresh.query(catalogue::kRecette, "SELECT RNordre, RNoPat FROM TabRecet"),
            (std::vector<Row> {{engine::Value("1"), engine::Value("2")}}));
        EXPECT_EQ(fresh.query(catalogue::kReglements, "SELECT NumLigneRecette FROM Règlements"),
            (std::vector<Row> {{engine::Value("1")}}));
    }
}

TEST_F(RecupKelvo, MissingWorkbookStopsAfterTheEarlierImports)
{
    patients.sheet().text("B2", "Dupont");
    acts.sheet().text("E2", "SC").text("H2", "SC2").text("P3", "Un commentaire");
    writeWorkbooks(/*withPayments=*/false);

    job::CommandResult result = practice.run("cmd_RécupKelvo");

    EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
    EXPECT_NE(result.error.find("fichier C:\\TAVO\\REGLTAVO.XLS"), std::string::npos)
        << result.error;
    EXPECT_EQ(
        practice.ui.messages, (std::vector<std::string> {kThreeMessages[0], kThreeMessages[1]}));
    EXPECT_EQ(practice.query(catalogue::kPatient, "SELECT Nom FROM TabPat"),
        std::vector<Row> {{engine::Value("Dupont")}});
    EXPECT_EQ(practice.query(catalogue::kActes, "SELECT CodeSecu FROM Actes"),
        std::vector<Row> {{engine::Value("SC")}});
    EXPECT_EQ(practice.query(catalogue::kCommentaires, "SELECT Libellé FROM Commentaires"),
        std::vector<Row> {{engine::Value("Un commentaire")}});
    EXPECT_EQ(practice.ui.events.back(), "normal"); // the hourglass does not stay
}

TEST_F(RecupKelvo, StopAskedDuringTheActsKeepsTheRowsBefore)
{
    // The user asks to stop while "Ce n'est pas un chiffre" is on screen for row 3.
    class StoppingUi : public RecordingUi
    {
    public:
        explicit StoppingUi(engine::Monitor &monitor) : m_monitor(monitor) { }
        void showMessage(const std::string &text) override
        {
            RecordingUi::showMessage(text);
            if (text == "Ce n'est pas un chiffre")
                m_monitor.requestCancel();
        }

    private:
        engine::Monitor &m_monitor;
    };
    acts.sheet().text("E2", "SC").text("H2", "SC1").text("K2", "10");
    acts.sheet().text("E3", "SC").text("H3", "SC2").text("K3", "dix");
    acts.sheet().text("E4", "SC").text("H4", "SC3").text("K4", "10");
    payments.sheet().text("C2", "01/01/2006").text("D2", "10").text("E2", "x").text("J2", "1");
    writeWorkbooks();
    StoppingUi ui(practice.engine.monitor());
    job::JobContext job(ui, practice.engine, {"C:\\Cab", "C:\\Base\\Fichiers"});

    job::CommandResult result = job::runCommand(practice.command("cmd_RécupKelvo"), job);

    EXPECT_EQ(result.status, job::CommandResult::Status::Cancelled);
    EXPECT_EQ(practice.query(catalogue::kActes, "SELECT Libellé FROM Actes"),
        (std::vector<Row> {{engine::Value("SC1")}, {engine::Value("SC2")}}));
    EXPECT_TRUE(practice.query(catalogue::kRecette, "SELECT * FROM TabRecet").empty());
    EXPECT_EQ(
        ui.messages, (std::vector<std::string> {kThreeMessages[0], "Ce n'est pas un chiffre"}));
}

} // namespace purgeval::test

namespace purgeval::test {

TEST_F(RecupKelvo, ReportGivesEachWorkbooksRowsReadAndSkipped)
{
    patients.sheet().text("B2", "Dupont").text("C2", "Jean").text("D2", "12");
    XlsSheet &sheet = payments.sheet();
    sheet.text("C2", "25/12/2005").text("D2", "100").text("E2", "x").text("J2", "12");
    sheet.text("C3", "26/12/2005").text("D3", "50").text("E3", " ").text("J3", "12");
    sheet.text("C4", "27/12/2005").text("D4", "20").text("E4", "x").text("J4", "12");
    writeWorkbooks();

    ASSERT_EQ(practice.run("cmd_RécupKelvo").status, job::CommandResult::Status::Completed);

    const engine::CommandReport &report = practice.engine.report().commands.back();
    EXPECT_TRUE(report.completed);
    ASSERT_EQ(report.sources.size(), 3u);
    EXPECT_EQ(report.sources[0].path, kPatientsWorkbook);
    EXPECT_EQ(report.sources[0].rowsRead, 1);
    EXPECT_EQ(report.sources[1].path, kActsWorkbook);
    EXPECT_EQ(report.sources[1].rowsRead, 0);
    EXPECT_EQ(report.sources[2].path, kPaymentsWorkbook);
    EXPECT_EQ(report.sources[2].rowsRead, 3);
    ASSERT_EQ(report.sources[2].rowsSkipped.size(), 1u);
    EXPECT_EQ(report.sources[2].rowsSkipped[0].row, 3);
    EXPECT_EQ(report.sources[2].rowsSkipped[0].why, "colonne E (marque) vide");
    // The appended records counted are those in the files.
    auto appended = [&](std::string_view file, std::string_view table) {
        for (const engine::TableCounts &counts : report.tables)
            if (counts.file == file && counts.table == table)
                return counts.appended;
        return std::int64_t(-1);
    };
    EXPECT_EQ(appended(catalogue::kPatient, catalogue::kTabPat), 1);
    EXPECT_EQ(appended(catalogue::kRecette, catalogue::kTabRecet),
        std::int64_t(practice.query(catalogue::kRecette, "SELECT * FROM TabRecet").size()));
    EXPECT_EQ(appended(catalogue::kRecette, catalogue::kTabRecet), 2);
}

// "Ce n'est pas un chiffre" named neither the row nor the value: the window shows the message
// alone, as the practice software does, and the report kept with the run lists each amount with
// its workbook, row and text (which the batch runner prints after the message).
TEST_F(RecupKelvo, EachAmountThatIsNotANumberIsNamedInTheReport)
{
    XlsSheet &sheet = acts.sheet();
    sheet.text("C2", "12").text("E2", "C").text("H2", "C").text("K2", "à voir");
    sheet.text("C3", "12").text("E3", "C").text("H3", "C").text("K3", "10");
    sheet.text("C4", "12").text("E4", "C").text("H4", "C").text("K4", " N/A ").text("AN4", "E");
    writeWorkbooks();

    ASSERT_EQ(practice.run("cmd_RécupKelvo").status, job::CommandResult::Status::Completed);

    EXPECT_EQ(practice.ui.messages,
        (std::vector<std::string> {kThreeMessages[0], "Ce n'est pas un chiffre",
            "Ce n'est pas un chiffre", kThreeMessages[1], kThreeMessages[2]}));
    std::vector<job::StoredReport> kept = job::listReports(practice.engine, practice.job.folders());
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept.front().file, std::ios::binary);
    std::string report {std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(report.find("{\"path\": \"C:\\\\TAVO\\\\ACTESTAVO.XLS\", \"rows_read\": 3, "
                          "\"rows_skipped\": [], \"rows_past_end\": 0, \"values_noted\": ["
                          "{\"row\": 2, \"column\": \"K\", \"value\": \"à voir\", "
                          "\"message\": \"Ce n'est pas un chiffre\"}, "
                          "{\"row\": 4, \"column\": \"K\", \"value\": \" N/A \", "
                          "\"message\": \"Ce n'est pas un chiffre\"}]}"),
        std::string::npos)
        << report;
}

} // namespace purgeval::test
