// The run report and the dry run: what the record sets count against what a run really
// changed, the JSON purgeval-batch writes (after a failure as well), and a dry run that only
// reads the real files yet reports what a real run then changes.

#include "app/Backups.h"
#include "app/BatchRunner.h"
#include "backup/BackupSet.h"
#include "catalogue/Catalogue.h"
#include "support/BatchRun.h"
#include "support/Practice.h"
#include "support/ValuePrint.h"
#include "workstation/TextPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The report with every time written "T".
std::string withoutTimes(const std::string &json)
{
    return std::regex_replace(json, std::regex("\"(started|ended)\": \"[^\"]*\""), "\"$1\": \"T\"");
}

void insertActs(Practice &practice)
{
    practice.createFile(catalogue::kActes);
    practice.exec(catalogue::kActes,
        "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Détartrage'), "
        "('AMO', 0, 'Couronne'), ('hn', 0, 'Inlay'), ('HN', -1, 'Bridge')");
}

TEST(RunReport, CountsAreTheRecordsAndValuesTheRunReallyChanged)
{
    Practice practice;
    insertActs(practice);
    std::vector<Row> before = practice.query(catalogue::kActes, "SELECT * FROM Actes");

    practice.engine.beginCommand("essai");
    data::Database &actes = practice.job.open(catalogue::kActes);
    data::RecordSet acts = actes.openRecordset("Actes");
    acts.edit(); // the same values again: no change
    acts.setField("CodeSecu", Value("HN"));
    acts.setField("Validé", Value(false));
    acts.update();
    acts.moveNext();
    acts.edit(); // one value of two changes
    acts.setField("CodeSecu", Value("AMO"));
    acts.setField("Libellé", Value("Couronne céramique"));
    acts.update();
    acts.moveNext();
    acts.deleteRow();
    acts.addNew();
    acts.setField("CodeSecu", Value("HN"));
    acts.update();
    // Writes an atomic scope abandons are no change.
    EXPECT_THROW(practice.job.atomic(actes,
                     [&] {
                         acts.moveNext();
                         acts.edit();
                         acts.setField("Libellé", Value("Pont"));
                         acts.update();
                         acts.addNew();
                         acts.update();
                         throw Error("abandon");
                     }),
        Error);
    acts.close();
    practice.engine.endCommand();

    const data::CommandReport &report = practice.engine.report().commands.back();
    ASSERT_EQ(report.tables.size(), 1u);
    const data::TableCounts &counts = report.tables[0];
    EXPECT_EQ(counts.file, "Actes.mdb");
    EXPECT_EQ(counts.table, "Actes");
    EXPECT_EQ(counts.read, 4);
    EXPECT_EQ(counts.changed, 1);
    EXPECT_EQ(counts.appended, 1);
    EXPECT_EQ(counts.deleted, 1);
    for (std::size_t i = 0; i < counts.fieldNames.size(); ++i) {
        SCOPED_TRACE(counts.fieldNames[i]);
        EXPECT_EQ(counts.fieldChanges[i], counts.fieldNames[i] == "Libellé" ? 1 : 0);
    }

    // Against the file: one row of the first three changed, one went, one came.
    std::vector<Row> after = practice.query(catalogue::kActes, "SELECT * FROM Actes");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], before[0]);
    EXPECT_NE(after[1], before[1]);
    EXPECT_EQ(after[2], before[3]);
}

// A table opened only to append to it was counted as one record read (its first record, loaded
// when the set opened): "Commentaires 201 lus" for 200 comments walked.
TEST(RunReport, Issue14ATableOpenedToAppendCountsNoRecordRead)
{
    Practice practice;
    insertActs(practice);
    practice.engine.beginCommand("essai");
    data::Database &actes = practice.job.open(catalogue::kActes);
    data::RecordSet walked = actes.openRecordset("select * from Actes");
    while (!walked.eof())
        walked.moveNext();
    walked.close();
    data::RecordSet appended = actes.openRecordset("Actes");
    appended.addNew();
    appended.setField("CodeSecu", Value("HN"));
    appended.update();
    appended.close();
    data::RecordSet looked = actes.openRecordset("Actes"); // bof and eof only: nothing read
    EXPECT_FALSE(looked.bof() || looked.eof());
    looked.close();
    practice.engine.endCommand();

    const data::TableCounts &counts = practice.engine.report().commands.back().tables.at(0);
    EXPECT_EQ(counts.read, 4);
    EXPECT_EQ(counts.appended, 1);
}

TEST(RunReport, ReadableTextSaysWhatARunDidAndWhatItSkipped)
{
    data::CommandReport report;
    report.command = "cmd_RécupKelvo";
    data::TableCounts &patients = report.table("Patient.mdb", "TabPat", {"Nom", "Prénom", "Cptid"});
    patients.read = 1;
    patients.appended = 2;
    patients.fieldChanges = {0, 1, 0};
    report.table("Actes.mdb", "Actes", {"Libellé"}).read = 0;
    report.source("C:\\TAVO\\CIVILTAVO.XLS")
        .rowRead()
        .rowRead()
        .rowRead()
        .rowSkipped(7, "colonne E (marque) vide");

    EXPECT_EQ(report.toText(),
        "cmd_RécupKelvo : arrêtée avant la fin ; ce qui a été écrit avant l'arrêt est gardé.\n"
        "Aucune sauvegarde : rien n'a été écrit.\n"
        "\n"
        "Patient.mdb, table TabPat : 1 enregistrement lu, 0 modifié, 2 ajoutés, 0 supprimé\n"
        "    Prénom : 1 valeur changée\n"
        "\n"
        "Actes.mdb, table Actes : 0 enregistrement lu, 0 modifié, 0 ajouté, 0 supprimé\n"
        "\n"
        "C:\\TAVO\\CIVILTAVO.XLS : 3 lignes lues, 1 ignorée\n"
        "    ligne 7 : colonne E (marque) vide\n");

    report.completed = true;
    report.backup = "2026-12-16_14-03-22_cmd_RécupKelvo";
    EXPECT_TRUE(report.toText("Récup Données Kelvo")
                    .starts_with("Récup Données Kelvo : terminée.\n"
                                 "Sauvegarde prise avant d'écrire : "
                                 "2026-12-16_14-03-22_cmd_RécupKelvo\n"));
}

TEST(RunReport, BatchWritesTheReportAfterAFailure)
{
    Practice practice;
    insertActs(practice);
    // The second act validated fails: the first stays validated.
    practice.exec(catalogue::kActes,
        "CREATE TRIGGER Refus BEFORE UPDATE ON Actes WHEN old.Libellé = 'Inlay' "
        "BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
    fs::path json = practice.root() / "rapport.json";

    BatchRun run = batch(practice,
        {"--report", data::utf8FromPath(json), "--date-validation", "20990101", "ValideHN",
            "Command2"});

    EXPECT_EQ(run.status, kExitError);
    std::vector<data::BackupInfo> sets =
        data::BackupSet::list(practice.dataFolder().parent_path() / data::BackupSet::kFolder);
    ASSERT_EQ(sets.size(), 1u);
    // Text in a JSON string: the error as standard error gives it, the paths (with backslashes
    // on Windows).
    auto inJson = [](const std::string &text) {
        return std::regex_replace(text, std::regex("\\\\"), "\\\\");
    };
    std::string error = inJson(run.err.substr(0, run.err.size() - 1));
    EXPECT_EQ(withoutTimes(readFile(json)),
        "{\"program\": \"purgeval-batch\", \"version\": \"" PURGEVAL_VERSION "\", "
        "\"dry_run\": false, \"prefix\": \""
            + inJson(data::utf8FromPath(practice.prefix()))
            + "\", \"data_folder\": {\"windows\": \"C:\\\\Base\\\\Fichiers\", \"linux\": \""
            + inJson(data::utf8FromPath(practice.dataFolder()))
            + "\"}, \"commands\": [{\"command\": \"ValideHN\", \"completed\": false, "
              "\"outcome\": \"error\", \"exit_status\": 1, \"error\": \""
            + error
            + "\", \"started\": \"T\", \"ended\": \"T\", \"tables\": "
              "[{\"file\": \"Actes.mdb\", \"table\": \"Actes\", \"read\": 2, \"changed\": 1, "
              "\"appended\": 0, \"deleted\": 0, \"fields\": {\"Validé\": 1}}], \"sources\": [], "
              "\"backup\": \""
            + sets[0].name + "\"}]}\n");
}

// The report of a run that saved nothing is kept under the command's name, accents included:
// on Windows a name made from UTF-8 text without going through UTF-16 came out "RecupPatientMÃ©".
TEST(RunReport, ARunThatSavedNothingKeepsItsReportUnderTheCommandsName)
{
    Practice practice;
    BatchRun run = batch(practice, {"--nb-patients", "douze", "RecupPatientMédaroque"});
    ASSERT_EQ(run.status, kExitRefused) << run.err;

    std::vector<std::string> names;
    for (const fs::directory_entry &entry :
        fs::directory_iterator(practice.dataFolder().parent_path() / data::BackupSet::kFolder))
        names.push_back(data::utf8FromPath(entry.path().filename()));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].ends_with("_RecupPatientMédaroque.json")) << names[0];
    std::vector<StoredReport> reports = listReports(practice.engine, practice.job.folders());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].name.ends_with("_RecupPatientMédaroque")) << reports[0].name;
    EXPECT_NE(readFile(reports[0].file).find("\"command\": \"RecupPatientMédaroque\""),
        std::string::npos);
}

TEST(DryRun, LeavesTheRealFilesAloneAndReportsWhatARealRunThenChanges)
{
    Practice practice;
    insertActs(practice);
    fs::path actes = practice.dataFolder() / "Actes.mdb";
    std::string bytes = readFile(actes);
    fs::path dryJson = practice.root() / "essai.json", realJson = practice.root() / "vrai.json";

    // The second command sees what the first wrote to the copies: nothing is left to do.
    BatchRun dry = batch(
        practice, {"--dry-run", "--report", data::utf8FromPath(dryJson), "ValideHN", "ValideHN"});

    ASSERT_EQ(dry.status, kExitOk) << dry.err;
    EXPECT_EQ(
        dry.out, "(essai à blanc) Opération terminée !\n(essai à blanc) Opération terminée !\n");
    EXPECT_EQ(readFile(actes), bytes);
    EXPECT_FALSE(fs::exists(practice.dataFolder().parent_path() / data::BackupSet::kFolder));

    BatchRun real =
        batch(practice, {"--report", data::utf8FromPath(realJson), "ValideHN", "ValideHN"});
    ASSERT_EQ(real.status, kExitOk) << real.err;
    EXPECT_EQ(real.out, "Opération terminée !\nOpération terminée !\n");
    EXPECT_NE(readFile(actes), bytes);

    // The same counts; the dry run says it is one, and made no backup.
    std::string dryReport = withoutTimes(readFile(dryJson));
    std::string realReport = std::regex_replace(
        withoutTimes(readFile(realJson)), std::regex("\"backup\": \"[^\"]*\""), "\"backup\": null");
    ASSERT_NE(dryReport.find("\"dry_run\": true"), std::string::npos) << dryReport;
    dryReport.replace(dryReport.find("\"dry_run\": true"), 15, "\"dry_run\": false");
    EXPECT_EQ(dryReport, realReport);
    EXPECT_NE(dryReport.find("\"read\": 2, \"changed\": 2"), std::string::npos) << dryReport;
    EXPECT_NE(dryReport.find("\"read\": 0, \"changed\": 0"), std::string::npos) << dryReport;
}

// Points the temporary folder of the process at folder while it lives.
struct TemporaryFolder
{
#ifdef _WIN32
    static constexpr const char *kVariable = "TMP"; // the first that GetTempPathW reads
    static void set(const char *value)
    {
        _putenv_s(kVariable, value);
    }
    static void unset()
    {
        _putenv_s(kVariable, "");
    }
#else
    static constexpr const char *kVariable = "TMPDIR";
    static void set(const char *value)
    {
        ::setenv(kVariable, value, 1);
    }
    static void unset()
    {
        ::unsetenv(kVariable);
    }
#endif
    std::optional<std::string> saved;
    explicit TemporaryFolder(const fs::path &folder)
    {
        if (const char *value = std::getenv(kVariable))
            saved = value;
        set(data::utf8FromPath(folder).c_str());
    }
    ~TemporaryFolder()
    {
        if (saved)
            set(saved->c_str());
        else
            unset();
    }
};

TEST(DryRun, CopiesGoToAFolderOfTheirOwnRemovedEvenAfterAFailure)
{
    Practice practice;
    insertActs(practice);
    practice.exec(catalogue::kActes,
        "CREATE TRIGGER Refus BEFORE UPDATE ON Actes WHEN old.Libellé = 'Inlay' "
        "BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
    fs::path temporary = practice.root() / "tmp";
    fs::create_directories(temporary);
    TemporaryFolder temporaryFolder(temporary);

    {
        data::Engine first(practice.prefix()), second(practice.prefix());
        first.startDryRun();
        second.startDryRun();
        RecordingUi ui;
        JobContext job(ui, first, practice.job.folders());
        EXPECT_EQ(runCommand(*findCommand("ValideHN"), job).status, CommandResult::Status::Failed);
        // Two runs at once each have a folder of their own; the copy is in the first's.
        std::vector<fs::path> folders {fs::directory_iterator(temporary), fs::directory_iterator()};
        ASSERT_EQ(folders.size(), 2u);
        std::size_t copies = 0;
        for (const fs::path &folder : folders) {
            EXPECT_TRUE(folder.filename().string().starts_with("purgeval-essai-")) << folder;
            copies += std::size_t(
                std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
        }
        EXPECT_EQ(copies, 1u);
    }
    EXPECT_TRUE(fs::is_empty(temporary));
}

} // namespace
} // namespace purgeval::test
