// purgeval-batch: what it prints and the exit status a script sees.

#include "app/BatchRunner.h"

#include "support/BatchRun.h"
#include "support/Practice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

TEST(BatchRunner, UsageErrorsRunNothing)
{
    Practice practice;
    for (std::vector<std::string> args : {std::vector<std::string> {}, {"cmdInconnue"},
             {"--inconnue", "cmdPurgeval"}, {"cmdPurgeval", "--nb-patients"}}) {
        BatchRun run = batch(practice, args);
        EXPECT_EQ(run.status, kExitUsage);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Usage"), std::string::npos);
    }
}

TEST(BatchRunner, StartUpStatuses)
{
    Practice noPathDatabase(false);
    BatchRun failed = batch(noPathDatabase, {"cmdPurgeval"});
    EXPECT_EQ(failed.status, kExitStartUpFailed);
    EXPECT_EQ(failed.err, "Fichier introuvable - fichier C:\\CheminOrvane.mdb\n");

    Practice noBase(false);
    Practice::createDatabase(noBase.hostPath("C:\\CheminOrvane.mdb"),
        "CREATE TABLE Chemin (LeChemin TEXT, CheminBase TEXT);"
        "INSERT INTO Chemin VALUES ('', 'C:\\Base')");
    BatchRun ended = batch(noBase, {"cmdPurgeval"});
    EXPECT_EQ(ended.status, kExitNoBaseFolder);
    EXPECT_EQ(ended.out + ended.err, "");
}

TEST(BatchRunner, ErrorStopsTheRunAndLaterCommands)
{
    Practice practice; // no practice file: the first command's first file is missing
    BatchRun run = batch(practice, {"cmdPurgeval", "Command1"});
    EXPECT_EQ(run.status, kExitError);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Fichier introuvable - fichier C:\\Base\\Fichiers\\Actes.mdb\n");
}

TEST(BatchRunner, RefusalStopsWithItsMessage)
{
    Practice practice;
    BatchRun run =
        batch(practice, {"--nb-patients", "trois", "RecupPatientMédaroque", "cmdPurgeval"});
    EXPECT_EQ(run.status, kExitRefused);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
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
