// The command a user names on purgeval-batch's command line: control names exactly, captions,
// either without regard to case and accents, and the nearest names for a slip.

#include "app/CommandNames.h"

#include "app/BatchRunner.h"
#include "support/BatchRun.h"
#include "support/Practice.h"

#include <gtest/gtest.h>

namespace purgeval::test {
namespace {

// Resolves what was typed to rows of the command table and compares the control name of the single
// row found. The second loop then feeds the table's own control names and captions back in, so a
// new row that clashes with an existing one fails here.
TEST(CommandNames, NameOneCommand)
{
    struct Case
    {
        const char *name;
        std::string typed;
        const char *controlName;
    };
    // DecomposedAccent spells é as a plain e followed by the combining mark U+0301, so its bytes
    // differ from the control name's although both look alike on screen.
    const Case cases[] = {
        {"ExactControlName", "cmd_RécupKelvo", "cmd_RécupKelvo"},
        {"DecomposedAccent", "cmd_Re\u0301cupKelvo", "cmd_RécupKelvo"},
        {"WithoutAccent", "cmd_RecupKelvo", "cmd_RécupKelvo"},
        {"OtherCase", "CMD_RÉCUPKELVO", "cmd_RécupKelvo"},
        {"AccentInTheMiddle", "recuppatientmedaroque", "RecupPatientMédaroque"},
        {"Caption", "Lancer Purgeval", "cmdPurgeval"},
        {"CaptionOtherCaseNoAccents", "reparation POINT en virgule", "cmdRepartionPointVirgule"},
        {"CaptionWithApostrophe", "Réparation Demandes d'Entente", "cmdRepDemEntente"},
        {"CaptionOfFin", "fin...", "cmdFin"},
        {"ControlNameSpelledAsTheSoftwareDoes", "cmdrepartionpointvirgule",
            "cmdRepartionPointVirgule"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const job::Command *> found = app::commandsNamed(c.typed);
        // Must stop the test here, since found[0] does not exist when nothing matched.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->controlName, c.controlName);
    }
    // No name of the table is also another command's caption: none is ambiguous.
    for (const job::Command &command : app::commandTable()) {
        EXPECT_EQ(app::commandsNamed(command.controlName).size(), 1u) << command.controlName;
        EXPECT_EQ(app::commandsNamed(command.caption).size(), 1u) << command.caption;
    }
}

TEST(CommandNames, UnknownNamesGetTheNearest)
{
    struct Case
    {
        const char *name;
        std::string typed;
        std::vector<std::string_view> nearest;
    };
    // cmdRecupKelvo is a near miss and not a match: accents and case may be dropped, but the
    // underscore counts.
    const Case cases[] = {
        {"OneLetterMore", "cmdPurgevall", {"cmdPurgeval"}},
        {"LettersSwapped", "ValdieHN", {"ValideHN"}},
        {"UnderscoreLeftOut", "cmdRecupKelvo", {"cmd_RécupKelvo"}},
        {"PartOfTheName", "kelvo", {"cmd_RécupKelvo"}},
        {"PartOfTheCaption", "Médaroque", {"RecupPatientMédaroque"}},
        {"BothValidations", "Validation", {"ValideHN", "Command2"}},
        {"NothingNear", "sauvegarde", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(app::commandsNamed(c.typed).empty());
        std::vector<std::string_view> names;
        for (const job::Command *command : app::nearestCommands(c.typed))
            names.push_back(command->controlName);
        // The order counts as well as the names: "Validation" has to give ValideHN before
        // Command2.
        EXPECT_EQ(names, c.nearest);
    }
}

// The first run must end well and print nothing on either stream, even though cmdPurgeval follows
// the caption of cmdFin.
TEST(CommandNames, BatchRunnerRunsACaptionAndSuggestsForAnUnknownName)
{
    Practice practice;
    BatchRun fin = batch(practice, {"FIN...", "cmdPurgeval"});
    EXPECT_EQ(fin.status, job::kExitOk) << fin.err;
    EXPECT_EQ(fin.out + fin.err, "");

    BatchRun unknown = batch(practice, {"recupkelvo"});
    EXPECT_EQ(unknown.status, app::kExitUsage);
    // The message repeats the name as it was typed, then gives the control name with its caption.
    // Only its beginning is compared, so further lines may follow.
    EXPECT_TRUE(unknown.err.starts_with("purgeval-batch : commande inconnue recupkelvo ; la plus "
                                        "proche : cmd_RécupKelvo (« Récup Données Kelvo »)\n"))
        << unknown.err;
}

} // namespace
} // namespace purgeval::test
