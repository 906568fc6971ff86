// purgeval-batch: what it prints and the exit status a script sees.

#include "app/BatchRunner.h"

#include "support/BatchRun.h"
#include "support/Practice.h"
#include "workstation/WindowsPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace purgeval::test {
namespace {

TEST(BatchRunner, ListPrintsTheButtonsInTabOrder)
{
    Practice practice(false); // --list runs no start-up
    BatchRun run = batch(practice, {"--list"});
    EXPECT_EQ(run.status, kExitOk);
    std::string expected;
    for (const Command &command : commandTable())
        expected += std::string(command.controlName) + "\t" + std::string(command.caption) + "\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_NE(run.out.find("cmd_RécupKelvo\tRécup Données Kelvo\n"), std::string::npos);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 13);
}

TEST(BatchRunner, UsageErrorsRunNothingAndSayWhatIsWrong)
{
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
    Practice practice;
    practice.createFile(catalogue::kActes);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BatchRun run = batch(practice, c.args);
        EXPECT_EQ(run.status, kExitUsage);
        EXPECT_EQ(run.out, "");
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
    EXPECT_EQ(run.status, kExitRefused);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
        "purgeval-batch : sauvegarde introuvable 2020-01-01_00-00-00_cmdPurgeval ; rien n'a été "
        "changé (purgeval-batch --list-backups donne les sauvegardes)\n");
}

TEST(BatchRunner, StartUpStatusesSayWhereTheProgramLooked)
{
    Practice noPathDatabase(false);
    BatchRun failed = batch(noPathDatabase, {"cmdPurgeval"});
    EXPECT_EQ(failed.status, kExitStartUpFailed);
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

    Practice noBase(false);
    Practice::createDatabase(noBase.hostPath("C:\\CheminOrvane.mdb"),
        "CREATE TABLE Chemin (LeChemin TEXT, CheminBase TEXT);"
        "INSERT INTO Chemin VALUES ('', 'C:\\Base')");
    BatchRun ended = batch(noBase, {"cmdPurgeval"});
    EXPECT_EQ(ended.status, kExitNoBaseFolder);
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
    Practice practice(false);
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("WINEPREFIX");
    ::setenv("HOME", practice.root().c_str(), 1);
    std::ostringstream out, err;
    int status = runBatch({"cmdPurgeval"}, out, err, data::winePrefix());
    ::setenv("HOME", home.c_str(), 1);

    EXPECT_EQ(status, kExitStartUpFailed);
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
    struct Case
    {
        const char *name;
        Monitor::Snapshot now;
        const char *line;
    };
    const Case cases[] = {
        {"CommandAlone", {"cmdPurgeval", "", 0, -1, ""}, "cmdPurgeval"},
        {"TableWithTotal", {"cmdPurgeval", "Actes", 12, 200, ""}, "cmdPurgeval - Actes : 12 / 200"},
        {"TotalUnknown", {"cmdRepDemEntente", "Commentaires", 3, -1, ""},
            "cmdRepDemEntente - Commentaires : 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(progressLine(c.now), c.line);
    }
}

TEST(BatchRunner, ErrorStopsTheRunAndLaterCommands)
{
    Practice practice; // no practice file: the first command's first file is missing
    BatchRun run = batch(practice, {"cmdPurgeval", "Command1"});
    EXPECT_EQ(run.status, kExitError);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
        "Fichier introuvable - fichier C:\\Base\\Fichiers\\Actes.mdb\n"
        "La commande n'avait encore rien écrit : aucun fichier n'a changé.\n");
}

TEST(BatchRunner, RefusalStopsWithItsMessage)
{
    Practice practice;
    BatchRun run =
        batch(practice, {"--nb-patients", "trois", "RecupPatientMédaroque", "cmdPurgeval"});
    EXPECT_EQ(run.status, kExitRefused);
    // The message names the option that gives the number, not the window's box.
    EXPECT_EQ(run.out,
        "--nb-patients : donnez le numéro de la dernière ligne du classeur "
        "C:\\OrvaneMERLO\\Patients.xls à importer, un nombre entier de 65536 au plus (par "
        "exemple --nb-patients 250). Aucun patient n'a été importé.\n");
    EXPECT_EQ(run.err, "");
}

TEST(BatchRunner, FinEndsTheRunThere)
{
    Practice practice;
    BatchRun run = batch(practice, {"cmdFin", "cmdPurgeval"});
    EXPECT_EQ(run.status, kExitOk);
    EXPECT_EQ(run.out + run.err, "");
}

} // namespace
} // namespace purgeval::test
