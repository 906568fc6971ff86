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
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as stored, which the byte-for-byte comparisons below rely
// on. A file that cannot be opened comes back as an empty string, not as an error.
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

// Four acts chosen for ValideHN: Détartrage ('HN') and Inlay ('hn') are still to validate, so case
// does not matter; Couronne has another code and Bridge is already validated (-1 is true). A full
// run therefore reads 2 and changes 2.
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
    engine::Database &actes = practice.job.open(catalogue::kActes);
    engine::RecordSet acts = actes.openRecordset("Actes");
    acts.edit(); // the same values again: no change
    acts.setField("CodeSecu", engine::Value("HN"));
    acts.setField("Validé", engine::Value(false));
    acts.update();
    acts.moveNext();
    acts.edit(); // one value of two changes
    acts.setField("CodeSecu", engine::Value("AMO"));
    acts.setField("Libellé", engine::Value("Couronne céramique"));
    acts.update();
    acts.moveNext();
    acts.deleteRow();
    acts.addNew();
    acts.setField("CodeSecu", engine::Value("HN"));
    acts.update();
    // Writes an atomic scope abandons are no change.
    EXPECT_THROW(practice.job.atomic(actes,
                     [&] {
                         acts.moveNext();
                         acts.edit();
                         acts.setField("Libellé", engine::Value("Pont"));
                         acts.update();
                         acts.addNew();
                         acts.update();
                         throw workstation::Error("abandon");
                     }),
        workstation::Error);
    acts.close();
    practice.engine.endCommand();

    const engine::CommandReport &report = practice.engine.report().commands.back();
    ASSERT_EQ(report.tables.size(), 1u);
    const engine::TableCounts &counts = report.tables[0];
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
TEST(RunReport, ATableOpenedToAppendCountsNoRecordRead)
{
    Practice practice;
    insertActs(practice);
    practice.engine.beginCommand("essai");
    engine::Database &actes = practice.job.open(catalogue::kActes);
    engine::RecordSet walked = actes.openRecordset("select * from Actes");
    while (!walked.eof())
        walked.moveNext();
    walked.close();
    engine::RecordSet appended = actes.openRecordset("Actes");
    appended.addNew();
    appended.setField("CodeSecu", engine::Value("HN"));
    appended.update();
    appended.close();
    engine::RecordSet looked = actes.openRecordset("Actes"); // bof and eof only: nothing read
    EXPECT_FALSE(looked.bof() || looked.eof());
    looked.close();
    practice.engine.endCommand();

    const engine::TableCounts &counts = practice.engine.report().commands.back().tables.at(0);
    EXPECT_EQ(counts.read, 4);
    EXPECT_EQ(counts.appended, 1);
}

TEST(RunReport, ReadableTextSaysWhatARunDidAndWhatItSkipped)
{
    engine::CommandReport report;
    report.command = "cmd_RécupKelvo";
    engine::TableCounts &patients =
        report.table("Patient.mdb", "TabPat", {"Nom", "Prénom", "Cptid"});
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

// Windows reports wrote "2026-12-18T12:32:54", no offset (mingw's strftime writes the zone's name
// for %z), and under TZ=Europe/Paris UTC's hour: they failed the manual page's schema. On Linux
// each zone is set here; on Windows the zone is the system's, which under Wine follows the TZ
// the test is started with (tests/CMakeLists.txt starts it with each of those below).
TEST(ReportTime, IsTheLocalTimeWithItsOffset)
{
    struct Case
    {
        const char *zone;
        std::time_t moment;
        const char *expected;
    };
    // 2026-12-18 12:32:54, 2026-07-01 10:00:00 and 2026-12-31 23:30:00 UTC.
    const Case cases[] = {
        {"Europe/Paris", 1797597174, "2026-12-18T13:32:54+01:00"},
        {"Europe/Paris", 1782900000, "2026-07-01T12:00:00+02:00"},
        {"Europe/Paris", 1798759800, "2027-01-01T00:30:00+01:00"},
        {"EST5EDT", 1797597174, "2026-12-18T07:32:54-05:00"},
        {"EST5EDT", 1782900000, "2026-07-01T06:00:00-04:00"},
        {"EST5EDT", 1798759800, "2026-12-31T18:30:00-05:00"},
        {"Asia/Kolkata", 1797597174, "2026-12-18T18:02:54+05:30"},
        {"UTC", 1797597174, "2026-12-18T12:32:54+00:00"},
    };
#ifdef _WIN32
    const char *zone = std::getenv("TZ");
    if (!zone)
        GTEST_SKIP() << "the system's zone is the one Wine was started with: TZ unset";
    int checked = 0;
    for (const Case &c : cases) {
        if (std::string_view(c.zone) != zone)
            continue;
        SCOPED_TRACE(std::string(c.zone) + " " + c.expected);
        EXPECT_EQ(engine::reportTime(c.moment), c.expected);
        ++checked;
    }
    if (!checked)
        GTEST_SKIP() << "no case for TZ=" << zone;
#else
    std::optional<std::string> saved;
    if (const char *zone = std::getenv("TZ"))
        saved = zone;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.expected);
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(engine::reportTime(c.moment), c.expected);
    }
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
#endif
}

// The report view gave every command that did not complete as "arrêtée avant la fin", without
// its reason: a refusal that changed nothing read like a failure that kept half its writes.
TEST(RunReport, ReadableTextTellsEachEndWithItsReason)
{
    struct Case
    {
        const char *name;
        const char *outcome;
        std::optional<std::string> error;
        std::string opening; // the text's first lines
    };
    const Case cases[] = {
        {"Completed", "completed", std::nullopt, "ValideHN : terminée.\nAucune sauvegarde"},
        {"Refused", "refused", "Nb Patients : tapez un nombre.",
            "ValideHN : refusée, rien n'a été changé.\nRaison : Nb Patients : tapez un nombre.\n"},
        {"Failed", "error", "Disque plein - fichier C:\\Base\\Fichiers\\Actes.mdb",
            "ValideHN : arrêtée par une erreur ; ce qui a été écrit avant l'erreur est gardé.\n"
            "Erreur : Disque plein - fichier C:\\Base\\Fichiers\\Actes.mdb\n"},
        {"Cancelled", "cancelled", "La commande « Validation des HN » a été arrêtée.",
            "ValideHN : arrêtée à votre demande ; ce qui a été écrit avant l'arrêt est gardé.\n"
            "La commande « Validation des HN » a été arrêtée.\n"},
        // A report kept before outcomes were written: only whether it completed.
        {"OlderReport", "", std::nullopt,
            "ValideHN : arrêtée avant la fin ; ce qui a été écrit avant l'arrêt est gardé.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine::CommandReport report;
        report.command = "ValideHN";
        report.outcome = c.outcome;
        report.completed = report.outcome == "completed";
        report.error = c.error;
        EXPECT_TRUE(report.toText().starts_with(c.opening)) << report.toText();
    }
}

// "Lancer Purgeval" had swept and committed a file when the next one, not a database, stopped
// it; the error said nothing of what was written nor of the set that undoes it, and called the
// practice's file "une base de données Purgeval".
TEST(RunReport, AnErrorSaysWhatWasWrittenAndWhichSetUndoesIt)
{
    auto practiceWithAnAccessFile = [](Practice &practice) {
        practice.createFile(catalogue::kActes);
        practice.exec(catalogue::kActes, "INSERT INTO Actes (NumPatient) VALUES (1), (2), (3)");
        std::ofstream(
            practice.dataFolder() / std::string(catalogue::kComptesBanques), std::ios::binary)
            << std::string("\0\1\0\0Standard Jet DB\0\1", 21) << std::string(2000, 'x');
    };
    auto expected = [](const std::string &set, const std::string &restore) {
        return "Ce fichier est une base Access (Jet 4, Access 2000 à 2003), pas une base de "
               "données SQLite - fichier C:\\Base\\Fichiers\\ComptesBanques.mdb\n"
               "Les enregistrements écrits avant l'erreur sont gardés :\n"
               "Actes.mdb : 3 enregistrements écrits\n"
               "Pour revenir à l'état d'avant la commande, restaurez la sauvegarde "
            + set + " (" + restore + ").";
    };

    // The batch runner names its option, on standard error and in the report.
    Practice practice;
    practiceWithAnAccessFile(practice);
    fs::path json = practice.root() / "rapport.json";
    BatchRun run = batch(practice, {"--report", workstation::utf8FromPath(json), "cmdPurgeval"});
    EXPECT_EQ(run.status, job::kExitError);
    std::vector<backup::BackupInfo> sets =
        app::listBackups(practice.engine, practice.job.folders());
    ASSERT_EQ(sets.size(), 1u);
    std::string text = expected(sets[0].name, "purgeval-batch --restore " + sets[0].name);
    EXPECT_EQ(run.err, text + "\n");
    std::string escaped = std::regex_replace(
        std::regex_replace(text, std::regex("\\\\"), "\\\\"), std::regex("\n"), "\\n");
    EXPECT_NE(readFile(json).find(
                  "\"outcome\": \"error\", \"exit_status\": 1, \"error\": \"" + escaped + "\""),
        std::string::npos)
        << readFile(json);

    // The window names its menu.
    Practice clicked;
    practiceWithAnAccessFile(clicked);
    job::CommandResult result = clicked.run("cmdPurgeval");
    EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
    sets = app::listBackups(clicked.engine, clicked.job.folders());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(result.error, expected(sets[0].name, "menu Sauvegardes"));
    EXPECT_EQ(result.file, "C:\\Base\\Fichiers\\ComptesBanques.mdb");
}

// A run that failed at its start wrote "commands": [] and no error: nothing told why.
TEST(RunReport, AStartUpThatEndsTheRunIsInTheReport)
{
    struct Case
    {
        const char *name;
        std::string chemin; // the path database's statements; none: no path database
        int status;
    };
    const Case cases[] = {
        {"NoPathDatabase", "", app::kExitStartUpFailed},
        {"EmptyBaseFolder",
            "CREATE TABLE Chemin (LeChemin TEXT, CheminBase TEXT);"
            "INSERT INTO Chemin VALUES ('', 'C:\\Base')",
            app::kExitNoBaseFolder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Practice practice(false);
        if (!c.chemin.empty())
            Practice::createDatabase(practice.hostPath("C:\\CheminOrvane.mdb"), c.chemin);
        fs::path json = practice.root() / "rapport.json";
        BatchRun run = batch(practice, {"--report", workstation::utf8FromPath(json), "ValideHN"});
        EXPECT_EQ(run.status, c.status);
        std::string report = readFile(json);
        // Its first line is the error; those after it say where the program looked.
        std::string first = run.err.substr(0, run.err.find('\n'));
        first = std::regex_replace(first, std::regex("\\\\"), "\\\\");
        EXPECT_NE(
            report.find("\"exit_status\": " + std::to_string(c.status) + ", \"error\": \"" + first),
            std::string::npos)
            << report;
        EXPECT_TRUE(report.ends_with("\"commands\": []}\n")) << report;
    }
}

#ifndef _WIN32
extern "C" void ignoreSignal(int) { }

// Ctrl+C sent a batch user to "menu Sauvegardes", which purgeval-batch does not have, and its
// message was only in the report. Linux only: the stop is SIGINT raised in the test's process.
TEST(RunReport, AStopInTheBatchRunnerNamesItsOwnOption)
{
    Practice practice;
    practice.createFile(catalogue::kActes);
    practice.exec(catalogue::kActes, "INSERT INTO Actes (NumPatient) VALUES (1), (2)");
    fs::path comptes = practice.createFile(catalogue::kComptesBanques);
    // The second file swept is held by another program: the run waits for it, and is stopped
    // during the wait, once the first file is written.
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(workstation::utf8FromPath(comptes).c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // A signal raised as the run ends finds this handler in place again, not the default one.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = ignoreSignal;
    sigaction(SIGINT, &ignore, &previous);
    std::atomic<bool> ended = false;
    std::thread stopper([&] {
        fs::path actes = practice.dataFolder() / std::string(catalogue::kActes);
        while (!ended) {
            sqlite3 *reader = nullptr;
            bool swept = false;
            if (sqlite3_open_v2(workstation::utf8FromPath(actes).c_str(), &reader,
                    SQLITE_OPEN_READONLY, nullptr)
                == SQLITE_OK) {
                sqlite3_stmt *count = nullptr;
                if (sqlite3_prepare_v2(reader, "SELECT count(*) FROM Actes WHERE DateActe IS NULL",
                        -1, &count, nullptr)
                        == SQLITE_OK
                    && sqlite3_step(count) == SQLITE_ROW)
                    swept = sqlite3_column_int(count, 0) == 0;
                sqlite3_finalize(count);
            }
            sqlite3_close(reader);
            if (swept) {
                std::raise(SIGINT);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    fs::path json = practice.root() / "rapport.json";
    BatchRun run = batch(practice, {"--report", workstation::utf8FromPath(json), "cmdPurgeval"});
    ended = true;
    stopper.join();
    sigaction(SIGINT, &previous, nullptr);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    EXPECT_EQ(run.status, job::kExitError);
    std::vector<backup::BackupInfo> sets =
        app::listBackups(practice.engine, practice.job.folders());
    ASSERT_EQ(sets.size(), 1u);
    std::string message = "La commande « Lancer Purgeval » a été arrêtée à votre demande. Les "
                          "enregistrements écrits avant l'arrêt sont gardés :\n"
                          "Actes.mdb : 2 enregistrements écrits\n"
                          "Pour revenir à l'état d'avant la commande, restaurez la sauvegarde "
        + sets[0].name + " (purgeval-batch --restore " + sets[0].name + ").";
    EXPECT_EQ(run.err, "cmdPurgeval : annulé\n" + message + "\n");
    EXPECT_NE(readFile(json).find("\"outcome\": \"cancelled\", \"exit_status\": 1, \"error\": \""
                  + std::regex_replace(message, std::regex("\n"), "\\n") + "\""),
        std::string::npos)
        << readFile(json);
}
#endif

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
        {"--report", workstation::utf8FromPath(json), "--date-validation", "20990101", "ValideHN",
            "Command2"});

    EXPECT_EQ(run.status, job::kExitError);
    std::vector<backup::BackupInfo> sets =
        backup::BackupSet::list(practice.dataFolder().parent_path() / backup::BackupSet::kFolder);
    ASSERT_EQ(sets.size(), 1u);
    // Text in a JSON string: the error as standard error gives it, the paths (with backslashes
    // on Windows).
    auto inJson = [](const std::string &text) {
        return std::regex_replace(
            std::regex_replace(text, std::regex("\\\\"), "\\\\"), std::regex("\n"), "\\n");
    };
    std::string error = inJson(run.err.substr(0, run.err.size() - 1));
    EXPECT_EQ(withoutTimes(readFile(json)),
        "{\"program\": \"purgeval-batch\", \"version\": \"" PURGEVAL_VERSION "\", "
        "\"dry_run\": false, \"prefix\": \""
            + inJson(workstation::utf8FromPath(practice.prefix()))
            + "\", \"data_folder\": {\"windows\": \"C:\\\\Base\\\\Fichiers\", \"linux\": \""
            + inJson(workstation::utf8FromPath(practice.dataFolder()))
            + "\"}, \"exit_status\": 1, \"error\": null, \"commands\": [{\"command\": "
              "\"ValideHN\", \"completed\": false, "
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
    ASSERT_EQ(run.status, job::kExitRefused) << run.err;

    std::vector<std::string> names;
    for (const fs::directory_entry &entry :
        fs::directory_iterator(practice.dataFolder().parent_path() / backup::BackupSet::kFolder))
        names.push_back(workstation::utf8FromPath(entry.path().filename()));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].ends_with("_RecupPatientMédaroque.json")) << names[0];
    std::vector<job::StoredReport> reports =
        job::listReports(practice.engine, practice.job.folders());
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
    BatchRun dry = batch(practice,
        {"--dry-run", "--report", workstation::utf8FromPath(dryJson), "ValideHN", "ValideHN"});

    ASSERT_EQ(dry.status, job::kExitOk) << dry.err;
    EXPECT_EQ(
        dry.out, "(essai à blanc) Opération terminée !\n(essai à blanc) Opération terminée !\n");
    EXPECT_EQ(readFile(actes), bytes);
    EXPECT_FALSE(fs::exists(practice.dataFolder().parent_path() / backup::BackupSet::kFolder));

    BatchRun real =
        batch(practice, {"--report", workstation::utf8FromPath(realJson), "ValideHN", "ValideHN"});
    ASSERT_EQ(real.status, job::kExitOk) << real.err;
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
        set(workstation::utf8FromPath(folder).c_str());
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
        engine::Engine first(practice.prefix()), second(practice.prefix());
        first.startDryRun();
        second.startDryRun();
        RecordingUi ui;
        job::JobContext job(ui, first, practice.job.folders());
        EXPECT_EQ(job::runCommand(*app::findCommand("ValideHN"), job).status,
            job::CommandResult::Status::Failed);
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
