// purgeval-batch: what it prints and the exit status a script sees.

#include "app/BatchRunner.h"

#include "backup/BackupSet.h"
#include "catalogue/Catalogue.h"
#include "support/BatchRun.h"
#include "support/Practice.h"
#include "support/ValuePrint.h"
#include "support/Workbooks.h"
#include "workstation/TextPath.h"
#include "workstation/WindowsPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;

TEST(BatchRunner, ListPrintsTheButtonsInTabOrder)
{
    Practice practice(false); // --list runs no start-up
    BatchRun run = batch(practice, {"--list"});
    EXPECT_EQ(run.status, job::kExitOk);
    std::string expected;
    for (const job::Command &command : app::commandTable())
        expected += std::string(command.controlName) + "\t" + std::string(command.caption) + "\n";
    // The expected text is built from the command table, so this alone would still pass if the
    // table lost an entry or a caption changed. The literal line and the count of 13 below pin the
    // table itself.
    EXPECT_EQ(run.out, expected);
    EXPECT_NE(run.out.find("cmd_RécupKelvo\tRécup Données Kelvo\n"), std::string::npos);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 13);
}

TEST(BatchRunner, UsageErrorsRunNothingAndSayWhatIsWrong)
{
    // One wrong command line and the first line it must produce; the status and the empty standard
    // output are the same for every case.
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        const char *problem; // the first line on standard error, after "purgeval-batch : "
    };
    const Case cases[] = {
        {"NoCommand", {}, "aucune commande"},
        {"UnknownCommand", {"cmdInconnue"}, "commande inconnue cmdInconnue"},
        {"UnknownOption", {"--inconnue", "cmdPurgeval"}, "option inconnue --inconnue"},
        {"NbPatientsWithoutText", {"cmdPurgeval", "--nb-patients"},
            "l'option --nb-patients attend un texte"},
        {"ReportWithoutFileName", {"cmdPurgeval", "--report"},
            "l'option --report attend le nom du fichier du rapport"},
        {"RestoreWithoutSet", {"--restore"},
            "l'option --restore attend le nom d'une sauvegarde (purgeval-batch --list-backups "
            "les donne)"},
        {"ListWithAnExtraWord", {"--list", "extra"}, "--list va seul"},
        {"HelpWithACommand", {"--help", "cmdPurgeval"}, "--help va seul"},
        {"VersionAfterACommand", {"cmdPurgeval", "--version"}, "--version va seul"},
        {"ListBackupsWithACommand", {"--list-backups", "cmdPurgeval"},
            "--list-backups et --restore vont seuls"},
        {"RestoreInADryRun", {"--dry-run", "--restore", "2026-12-16_14-03-22_cmdPurgeval"},
            "--list-backups et --restore vont seuls"},
    };
    // One practice serves all the cases, so the single check after the loop covers every one of
    // them. Actes exists because cmdPurgeval stops at once when that file is missing, which would
    // hide a command line wrongly accepted.
    Practice practice;
    practice.createFile(catalogue::kActes);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BatchRun run = batch(practice, c.args);
        EXPECT_EQ(run.status, app::kExitUsage);
        EXPECT_EQ(run.out, "");
        // The newline and "Usage" straight after the problem prove that the problem is the whole
        // first line and that the usage text follows it.
        EXPECT_TRUE(run.err.starts_with("purgeval-batch : " + std::string(c.problem) + "\nUsage"))
            << run.err;
    }
    // Nothing ran: no backup was taken.
    EXPECT_FALSE(
        std::filesystem::exists(practice.dataFolder().parent_path() / "Purgeval-Sauvegardes"));
}

TEST(BatchRunner, RestoreOfAnUnknownSetIsRefused)
{
    Practice practice;
    BatchRun run = batch(practice, {"--restore", "2020-01-01_00-00-00_cmdPurgeval"});
    // A well-formed name that matches no set is a refusal, not a usage error: the command line
    // itself is valid, so the status differs from that of --restore with no name.
    EXPECT_EQ(run.status, job::kExitRefused);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
        "purgeval-batch : sauvegarde introuvable 2020-01-01_00-00-00_cmdPurgeval ; rien n'a été "
        "changé (purgeval-batch --list-backups donne les sauvegardes)\n");
}

TEST(BatchRunner, StartUpStatusesSayWhereTheProgramLooked)
{
    // Without the path database, start-up fails before any command is looked at. The message must
    // give the Windows path, the host path it was mapped to and where the prefix came from, since
    // a wrong prefix is a likely cause.
    Practice noPathDatabase(false);
    BatchRun failed = batch(noPathDatabase, {"cmdPurgeval"});
    EXPECT_EQ(failed.status, app::kExitStartUpFailed);
    EXPECT_EQ(failed.out, "");
    std::string prefix = noPathDatabase.prefix().string();
    EXPECT_EQ(failed.err,
        "Fichier introuvable - fichier C:\\CheminOrvane.mdb\n"
        "Base des chemins C:\\CheminOrvane.mdb cherchée dans "
            + prefix + "/dosdevices/c:/CheminOrvane.mdb (préfixe Wine " + prefix
            + ", donné par WINEPREFIX).\n"
              "Pour un autre préfixe, lancez le programme avec la variable WINEPREFIX, par "
              "exemple : WINEPREFIX=/srv/cabinet purgeval-batch cmdPurgeval, ou "
              "WINEPREFIX=/srv/cabinet purgeval pour la fenêtre.\n");

    // Here the path database opens but LeChemin is empty in its first record. That has its own
    // exit status, so a script can tell it from a missing database. CheminBase is filled, which
    // shows that it does not stand in for LeChemin.
    Practice noBase(false);
    Practice::createDatabase(noBase.hostPath("C:\\CheminOrvane.mdb"),
        "CREATE TABLE Chemin (LeChemin TEXT, CheminBase TEXT);"
        "INSERT INTO Chemin VALUES ('', 'C:\\Base')");
    BatchRun ended = batch(noBase, {"cmdPurgeval"});
    EXPECT_EQ(ended.status, app::kExitNoBaseFolder);
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(ended.err,
        "purgeval-batch : le dossier de base (LeChemin, au premier enregistrement de la table "
        "Chemin de C:\\CheminOrvane.mdb, lu dans "
            + noBase.prefix().string()
            + "/dosdevices/c:/CheminOrvane.mdb) est vide ou absent : rien n'est lancé.\n");
}

// Started from the desktop entry, the program has no WINEPREFIX: the error says that the
// default prefix was used. Linux only (setenv; see tests/CMakeLists.txt).
#ifndef _WIN32
TEST(BatchRunner, StartUpErrorNamesTheDefaultPrefixWhenWineprefixIsUnset)
{
    // HOME will point into this practice's root, where no .wine folder with a path database has
    // been set up, so start-up fails and prints the prefix it chose.
    Practice practice(false);
    // Copied into a string before setenv, because the pointer getenv returns may no longer be
    // valid once the variable is changed.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("WINEPREFIX");
    ::setenv("HOME", practice.root().c_str(), 1);
    std::ostringstream out, err;
    // winePrefix() is evaluated here, after both variables were changed, so it falls back on the
    // default: .wine under HOME.
    int status = app::runBatch({"cmdPurgeval"}, out, err, workstation::winePrefix());
    ::setenv("HOME", home.c_str(), 1);

    // The checks come after HOME is put back, so a failing one cannot leave the later tests with
    // this practice's folder as their home.
    EXPECT_EQ(status, app::kExitStartUpFailed);
    std::string prefix = (practice.root() / ".wine").string();
    EXPECT_NE(
        err.str().find("cherchée dans " + prefix + "/dosdevices/c:/CheminOrvane.mdb (préfixe Wine "
            + prefix + ", celui par défaut : WINEPREFIX n'est pas défini).\n"),
        std::string::npos)
        << err.str();
}
#endif

TEST(BatchRunner, ProgressNamesThePlaceOnlyOnceKnown)
{
    // A progress snapshot and the line it must give. In the snapshot, the table name is empty
    // until a table is known, and a total of -1 means that the total is unknown.
    struct Case
    {
        const char *name;
        engine::Monitor::Snapshot now;
        const char *line;
    };
    // An empty table name drops the whole place, count included: the first case has a count of 0
    // and prints only the command. With a table but a total of -1, the count stands alone, "3" and
    // not "3 / -1".
    const Case cases[] = {
        {"CommandAlone", {"cmdPurgeval", "", 0, -1, ""}, "cmdPurgeval"},
        {"TableWithTotal", {"cmdPurgeval", "Actes", 12, 200, ""}, "cmdPurgeval - Actes : 12 / 200"},
        {"TotalUnknown", {"cmdRepDemEntente", "Commentaires", 3, -1, ""},
            "cmdRepDemEntente - Commentaires : 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::progressLine(c.now), c.line);
    }
}

TEST(BatchRunner, ErrorStopsTheRunAndLaterCommands)
{
    Practice practice; // no practice file: the first command's first file is missing
    BatchRun run = batch(practice, {"cmdPurgeval", "Command1"});
    EXPECT_EQ(run.status, job::kExitError);
    EXPECT_EQ(run.out, "");
    // The exact comparison also proves that Command1 did not run, as anything it printed would be
    // added here. The second sentence holds because the failure came before the first write.
    EXPECT_EQ(run.err,
        "Fichier introuvable - fichier C:\\Base\\Fichiers\\Actes.mdb\n"
        "La commande n'avait encore rien écrit : aucun fichier n'a changé.\n");
}

TEST(BatchRunner, RefusalStopsWithItsMessage)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> args; // the refusing command, then another
        std::string command;
        std::string message;
        std::string file; // the Windows path of the file it would write to, and its table
        std::string table;
    };
    // "trois" is not a whole number, so the first case is refused on its option's text. The second
    // is refused because the care code file cannot be opened. Both must be found out before the
    // import writes a record.
    const Case cases[] = {
        // The message names the option that gives the number, not the window's box.
        {"BadNbPatients", {"--nb-patients", "trois", "RecupPatientMédaroque", "cmdPurgeval"},
            "RecupPatientMédaroque",
            "--nb-patients : donnez le numéro de la dernière ligne du classeur "
            "C:\\OrvaneMERLO\\Patients.xls à importer, un nombre entier de 65536 au plus (par "
            "exemple --nb-patients 250). Aucun patient n'a été importé.",
            "C:\\Base\\Fichiers\\Patient.mdb", "TabPat"},
        {"NoCareCodeFile", {"cmdRecupDonneesOrvaneDos", "cmdPurgeval"}, "cmdRecupDonneesOrvaneDos",
            "Le fichier des codes de soins C:\\soc\\ORVFS ne peut pas être ouvert : aucun code de "
            "soins n'a été importé.",
            std::string(catalogue::kDosFisoinDatabase), "FisoinParPrat"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Practice practice; // the other command's files missing, it would fail if it ran
        // The destination tables are created empty in both cases, so that the count read at the
        // end is 0 only if the refusing command wrote nothing.
        practice.createFile(catalogue::kPatient);
        Practice::createDatabase(practice.hostPath(std::string(catalogue::kDosFisoinDatabase)),
            catalogue::createTableSql(catalogue::table(catalogue::kFisoinParPrat)));

        BatchRun run = batch(practice, c.args);

        EXPECT_EQ(run.status, job::kExitRefused);
        EXPECT_EQ(run.out, c.message + "\n");
        // Every status but 0 says why on standard error.
        EXPECT_EQ(run.err,
            "purgeval-batch : " + c.command
                + " a refusé de travailler, rien n'a été changé : " + run.out);
        // The refusal says that nothing was changed; this reads the destination table to hold it
        // to that.
        EXPECT_EQ(Practice::queryAt(practice.hostPath(c.file), "SELECT count(*) FROM " + c.table),
            std::vector<Row> {{engine::Value(std::int64_t(0))}});
    }
}

// The practice software's "Ce n'est pas un chiffre" names neither the cell nor the value: the
// batch runner prints them after it, each time it is shown.
TEST(BatchRunner, AMessageThatNamesNothingIsFollowedByItsCell)
{
    Practice practice;
    for (std::string_view file : {catalogue::kPatient, catalogue::kActes, catalogue::kCommentaires,
             catalogue::kRecette, catalogue::kReglements})
        practice.createFile(file);
    // Row 1 of each sheet holds the headings. Of the three acts, only column K differs: "à voir"
    // and " N/A " are not numbers, while "10" in between is one and must give no message.
    XlsBook patients, acts, payments;
    patients.sheet().text("A1", "Civilité").text("B1", "Nom").text("D1", "Numéro");
    acts.sheet().text("C1", "Patient").text("E1", "Code soin");
    acts.sheet().text("C2", "12").text("E2", "C").text("H2", "C").text("K2", "à voir");
    acts.sheet().text("C3", "12").text("E3", "C").text("H3", "C").text("K3", "10");
    acts.sheet().text("C4", "12").text("E4", "C").text("H4", "C").text("K4", " N/A ");
    payments.sheet().text("C1", "Date").text("E1", "Marque");
    writeWorkbooks({{practice.hostPath("C:\\TAVO\\CIVILTAVO.XLS"), patients},
        {practice.hostPath("C:\\TAVO\\ACTESTAVO.XLS"), acts},
        {practice.hostPath("C:\\TAVO\\REGLTAVO.XLS"), payments}});

    BatchRun run = batch(practice, {"cmd_RécupKelvo"});

    // A cell that is not a number is reported but does not stop the import: the status stays Ok
    // and the steps after the acts still run.
    ASSERT_EQ(run.status, job::kExitOk) << run.err;
    const std::string place = "Ce n'est pas un chiffre - fichier C:\\TAVO\\ACTESTAVO.XLS, feuille "
                              "Feuil1, cellule ";
    // The order shows when each message appears: both cells come after the patients and before the
    // acts' closing line. The cell's text is quoted with its own spaces, so " N/A " shows two
    // spaces on each side, one from the cell and one from the quotation marks.
    EXPECT_EQ(run.out,
        "Import Patients Terminé !!\n" + place + "K2 : « à voir »\n" + place
            + "K4 : «  N/A  »\nImport Actes & Commentaires Terminé !!\nImport Réglements "
              "Terminé !!\n");
}

// The acts are chosen by comparing their reversed dates with the text as typed: a date typed
// the French way validated the acts of the next year as well, with no word said.
TEST(BatchRunner, ActValidationRefusesADateThatIsNotReversed)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> date; // the option and its text, if any
        const char *question; // how the window's question, the refusal's message, starts
    };
    // Each case fails in its own way: wrong layout, no digits, eight digits naming 30 February, or
    // no text. An empty text and a missing option must give the same message.
    const Case cases[] = {
        {"DayFirst", {"--date-validation", "31/12/2024"},
            "« 31/12/2024 » n'est pas une date inversée (aaaammjj"},
        {"Letters", {"--date-validation", "abc"}, "« abc » n'est pas une date inversée"},
        {"NoSuchDay", {"--date-validation", "20240230"}, "« 20240230 » n'est pas une date"},
        {"Empty", {"--date-validation", ""}, "Aucune date n'est tapée"},
        {"NoOption", {}, "Aucune date n'est tapée"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Practice practice;
        practice.createFile(catalogue::kActes);
        // The HN act is one that ValideHN would validate, so an unchanged table proves that this
        // command did not run. The dates fall in two different years.
        practice.exec(catalogue::kActes,
            "INSERT INTO Actes (DateActe, CodeSecu, Validé) VALUES ('20241215', 'HN', 0), "
            "('20250110', 'AMO', 0)");
        auto before = practice.query(catalogue::kActes, "SELECT * FROM Actes");
        std::vector<std::string> args = c.date;
        // ValideHN comes first on purpose: the date belongs to Command2, yet a bad one must stop
        // the whole list before any command starts.
        args.insert(args.end(), {"ValideHN", "Command2"});

        BatchRun run = batch(practice, args);

        EXPECT_EQ(run.status, job::kExitRefused);
        EXPECT_TRUE(run.out.starts_with(c.question)) << run.out;
        // The end of the message names the option that lets the run go ahead, since the batch
        // runner has no window in which to answer the question.
        EXPECT_NE(run.out.find(" ? (--date-telle-quelle : valider quand même, la date comparée "
                               "telle quelle.) Aucun acte n'a été validé.\n"),
            std::string::npos)
            << run.out;
        EXPECT_EQ(run.err,
            "purgeval-batch : Command2 a refusé de travailler, rien n'a été changé : " + run.out);
        // Refused before the first command: ValideHN did not run either.
        EXPECT_EQ(practice.query(catalogue::kActes, "SELECT * FROM Actes"), before);
        // No set was made either, so the date is checked before the backup as well as before the
        // commands.
        EXPECT_TRUE(backup::BackupSet::list(
            practice.dataFolder().parent_path() / backup::BackupSet::kFolder)
                        .empty());
    }
}

TEST(BatchRunner, ActValidationComparesAsTypedWhenToldTo)
{
    // The arguments, and the value expected in Validé for each of the two acts, in the order they
    // are inserted.
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        std::vector<engine::Value> validated;
    };
    // Validé holds -1 for true, as Access stores a Yes/No field, and not 1.
    const engine::Value t(-1), f(0);
    // Dates are compared as text. Against "20250101", "20241215" comes before and is validated,
    // while "20250110" comes after and is not. Against an empty text nothing comes before, so
    // --date-telle-quelle alone validates no act but still ends normally.
    const Case cases[] = {
        {"ReversedDate", {"--date-validation", "20250101", "Command2"}, {t, f}},
        // As the window's "Continuer": "20250110" comes before "31/12/2024" as text.
        {"AsTyped", {"--date-validation", "31/12/2024", "--date-telle-quelle", "Command2"}, {t, t}},
        {"EmptyAsTyped", {"--date-telle-quelle", "Command2"}, {f, f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Practice practice;
        practice.createFile(catalogue::kActes);
        practice.exec(catalogue::kActes,
            "INSERT INTO Actes (DateActe, Validé) VALUES ('20241215', 0), ('20250110', 0)");

        BatchRun run = batch(practice, c.args);

        EXPECT_EQ(run.status, job::kExitOk) << run.err;
        EXPECT_EQ(run.out, "Opération terminée !\n");
        EXPECT_EQ(run.err, "");
        // Ordered by _rowid_, the rows come back as they were inserted, which is how the expected
        // values are listed.
        EXPECT_EQ(practice.query(catalogue::kActes, "SELECT Validé FROM Actes ORDER BY _rowid_"),
            (std::vector<Row> {{c.validated[0]}, {c.validated[1]}}));
    }
    // After cmdFin nothing runs, so nothing is refused.
    Practice practice;
    // The date is one that Command2 would refuse, so a status of Ok shows that commands placed
    // after cmdFin are left out of the check made before the run.
    BatchRun ended = batch(practice, {"--date-validation", "31/12/2024", "cmdFin", "Command2"});
    EXPECT_EQ(ended.status, job::kExitOk) << ended.err;
    EXPECT_EQ(ended.out + ended.err, "");
}

// A set's name typed with a combining accent names the set it shows.
TEST(BatchRunner, RestoreFindsASetNameTypedDecomposed)
{
    Practice practice;
    practice.createFile(catalogue::kActes);
    practice.exec(catalogue::kActes, "INSERT INTO Actes (CodeSecu, Validé) VALUES ('HN', 0)");
    auto before = practice.query(catalogue::kActes, "SELECT * FROM Actes");
    // This run is only there to produce a real backup set; it also changes Validé, which gives the
    // restore something to undo.
    ASSERT_EQ(batch(practice, {"ValideHN"}).status, job::kExitOk);
    std::vector<backup::BackupInfo> sets =
        backup::BackupSet::list(practice.dataFolder().parent_path() / backup::BackupSet::kFolder);
    ASSERT_EQ(sets.size(), 1u);
    // The set of a command whose name has an accent: its folder renamed as such a run names it.
    std::string name = sets[0].name;
    // A set's name ends with its command's name, so cutting the length of "ValideHN" keeps the
    // date and time: 2026-12-16_14-03-22_ValideHN becomes 2026-12-16_14-03-22_Récup.
    std::string accented = name.substr(0, name.size() - std::string("ValideHN").size()) + "Récup";
    fs::rename(sets[0].folder, sets[0].folder.parent_path() / workstation::pathFromUtf8(accented));
    // The length is taken from the string because it counts bytes: the accented letter takes two
    // in UTF-8, so "écup" is five. The letter is then written as a plain "e" followed by the
    // combining accent U+0301, which looks the same but has different bytes.
    std::string decomposed =
        accented.substr(0, accented.size() - std::string("écup").size()) + "e\u0301cup";

    BatchRun run = batch(practice, {"--restore", decomposed});

    EXPECT_EQ(run.status, job::kExitOk) << run.err;
    // The message gives the name as the folder bears it, not as it was typed.
    EXPECT_TRUE(run.out.starts_with("Sauvegarde " + accented + " restaurée.")) << run.out;
    EXPECT_EQ(practice.query(catalogue::kActes, "SELECT * FROM Actes"), before);
}

// A data folder deeper than MAX_PATH, its base written with forward slashes and a separator at
// its end: the run, its backup and the restore work there, the folder is shown with one
// separator before "Fichiers", and the set's name is matched as the disk matches names.
TEST(BatchRunner, DeepDataFolderWrittenWithSlashesIsBackedUpAndRestored)
{
    // Built without its path database, because the test writes its own with an unusual base
    // folder.
    Practice practice(false);
    std::string base = "c:/Cabinet Dupré";
    // The length comes from many nested folders rather than one long name, as file systems
    // commonly limit a single name to about 255 units.
    while (base.size() < 300)
        base += "/Dossier de quarante caractères de long__";
    // The form the program must show: the base keeps its forward slashes, with a single backslash
    // before "Fichiers". The database below stores the same base with one more "/" at its end,
    // which must not appear.
    const std::string dataWindows = base + "\\Fichiers";
    Practice::createDatabase(practice.hostPath("C:\\CheminOrvane.mdb"),
        catalogue::createTableSql(catalogue::pathDatabase().tables.front())
            + "; INSERT INTO Chemin VALUES ('C:\\Cab', '" + base + "/');");
    // The same file as a path of the host, used to create and read it directly, without going
    // through the program under test.
    const fs::path actes =
        workstation::mapWindowsPath(dataWindows + "\\Actes.mdb", practice.prefix());
    // Guards the scenario itself: with a shorter path the test would pass without exercising
    // anything beyond MAX_PATH.
    ASSERT_GT(workstation::utf8FromPath(actes).size(), 300u);
    // The file gets all its tables from the catalogue and not Actes alone, so that it has the
    // structure the commands expect.
    std::string sql;
    for (const catalogue::Table &table : catalogue::file(catalogue::kActes).tables)
        sql += catalogue::createTableSql(table) + ";";
    Practice::createDatabase(actes, sql + "INSERT INTO Actes (CodeSecu, Validé) VALUES ('HN', 0)");
    const auto before = Practice::queryAt(actes, "SELECT Validé FROM Actes");

    BatchRun run = batch(practice, {"ValideHN"});
    ASSERT_EQ(run.status, job::kExitOk) << run.err;
    EXPECT_EQ(Practice::queryAt(actes, "SELECT Validé FROM Actes"), (std::vector<Row> {{-1}}));

    BatchRun list = batch(practice, {"--list-backups"});
    ASSERT_EQ(list.status, job::kExitOk) << list.err;
    // A line of the list is the set's name, a tab, then the file it holds. The name contains the
    // time of the run, so it is read from the output instead of being written here.
    const std::string name = list.out.substr(0, list.out.find('\t'));
    EXPECT_EQ(list.out, name + "\t" + dataWindows + "\\Actes.mdb\n");

    // Only the case changes, for instance the ending ValideHN becomes VALIDEHN. The lambda takes
    // an unsigned char because toupper is undefined for negative values.
    std::string otherCase = name;
    std::transform(otherCase.begin(), otherCase.end(), otherCase.begin(),
        [](unsigned char c) { return char(std::toupper(c)); });
    ASSERT_NE(otherCase, name);
    // Windows ignores case in file names, so the capitals find the set there. Elsewhere they name
    // another folder: the restore is refused, then done again with the exact name, so that both
    // branches reach the checks below with a finished restore.
    BatchRun restore = batch(practice, {"--restore", otherCase});
#ifdef _WIN32
    EXPECT_EQ(restore.status, job::kExitOk) << restore.err;
#else
    EXPECT_EQ(restore.status, job::kExitRefused) << restore.err;
    EXPECT_TRUE(restore.err.starts_with("purgeval-batch : sauvegarde introuvable " + otherCase))
        << restore.err;
    restore = batch(practice, {"--restore", name});
    EXPECT_EQ(restore.status, job::kExitOk) << restore.err;
#endif
    // On Windows the name was typed in capitals, yet the message must show the one the folder
    // bears.
    EXPECT_TRUE(restore.out.starts_with("Sauvegarde " + name + " restaurée.")) << restore.out;
    EXPECT_EQ(Practice::queryAt(actes, "SELECT Validé FROM Actes"), before);
}

#ifdef _WIN32
// Both programs declare themselves aware of long paths, so that Windows takes paths of more than
// MAX_PATH characters in every file operation where the system allows it.
TEST(BatchRunner, ProgramsDeclareLongPathAwareness)
{
    const char *binary = std::getenv("PURGEVAL_BINARY_DIR");
    // An unset or empty variable fails the test instead of letting it pass with no program
    // examined.
    ASSERT_TRUE(binary && *binary);
    for (const char *program : {"purgeval-batch.exe", "purgeval.exe"}) {
        SCOPED_TRACE(program);
        const fs::path exe = workstation::pathFromUtf8(binary) / program;
        // Loaded as data, the program is mapped so that its resources can be read, but none of its
        // code runs.
        HMODULE module = LoadLibraryExW(
            exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << GetLastError();
        // By Windows convention, the manifest of a program is the resource numbered 1 of type 24.
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_NE(found, nullptr) << "no manifest";
        HGLOBAL loaded = LoadResource(module, found);
        // Copied into a string before FreeLibrary, because LockResource returns a pointer into the
        // loaded module, which is not valid once the module is released.
        const std::string manifest(
            static_cast<const char *>(LockResource(loaded)), SizeofResource(module, found));
        FreeLibrary(module);
        EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos)
            << manifest;
        // The ws2 prefix means nothing by itself: the element above is recognised only if the
        // prefix is bound to this namespace, so both are checked.
        EXPECT_NE(
            manifest.find("xmlns:ws2=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\""),
            std::string::npos)
            << manifest;
    }
}
#endif

TEST(BatchRunner, FinEndsTheRunThere)
{
    Practice practice;
    // No practice file was created, so cmdPurgeval would stop with an error on Actes.mdb if it
    // ran. A status of Ok with nothing on either stream shows that it never started.
    BatchRun run = batch(practice, {"cmdFin", "cmdPurgeval"});
    EXPECT_EQ(run.status, job::kExitOk);
    EXPECT_EQ(run.out + run.err, "");
}

} // namespace
} // namespace purgeval::test
