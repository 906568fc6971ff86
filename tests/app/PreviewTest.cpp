// The window's preview below the toolkit: a command run on copies in an engine of its own writes
// nothing and shows no message box, its text gives the report's counts, and the comparison with
// the real run's report finds every count that differs and nothing else.

#include "app/Preview.h"

#include "support/Practice.h"

#include <gtest/gtest.h>

namespace purgeval::test {
namespace {

// Three acts: 'HN', 'AMO' and a lower-case 'hn' with no label. ValideHN is expected to take the
// first and the third, so the counts below are 2 read and 2 changed: the case of CodeSecu makes no
// difference, a NULL Libellé does not stop it, and 'AMO' is not even counted as read.
std::filesystem::path actsToValidate(Practice &practice)
{
    std::filesystem::path actes = practice.createFile(catalogue::kActes);
    practice.exec(catalogue::kActes,
        "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Détartrage'), "
        "('AMO', 0, 'Couronne'), ('hn', 0, NULL);");
    return actes;
}

// Gives one row of one number, hence the {{0}} and {{2}} it is compared with. A validated act
// holds -1, not 1.
std::vector<Row> validated(const Practice &practice)
{
    return practice.query(catalogue::kActes, "SELECT count(*) FROM Actes WHERE Validé = -1");
}

TEST(Preview, WritesNothingShowsNoBoxAndGivesTheCountsOfTheRealRun)
{
    Practice practice;
    actsToValidate(practice);
    // Built on the same prefix as practice.engine, so it finds the same files, but it keeps its
    // own report: the last command in practice.engine's report further down is therefore the real
    // run's.
    engine::Engine dry(practice.prefix());
    const app::Preview preview =
        app::runPreview(*app::findCommand("ValideHN"), dry, practice.job.folders(), practice.ui);
    // Fatal, since the result, messages and report checked next mean something only if the command
    // ran.
    ASSERT_TRUE(preview.ran);
    EXPECT_EQ(preview.result.status, job::CommandResult::Status::Completed);
    // The file still has no validated act although the preview reports two changed.
    EXPECT_EQ(validated(practice), (std::vector<Row> {{0}}));
    EXPECT_TRUE(practice.ui.messages.empty()); // kept for the preview's text instead
    EXPECT_EQ(preview.messages, std::vector<std::string> {"Opération terminée !"});
    // canApply and previewText need no app:: here: they are found through the type of their
    // argument.
    EXPECT_TRUE(canApply(preview));
    // Nothing was written, so there is no set to name; the real run's report has one, and the
    // comparison must not count that as a difference.
    EXPECT_FALSE(preview.report.backup);

    const std::string text = previewText(preview, "Validation des HN");
    EXPECT_NE(text.find("Rien n'a encore été écrit"), std::string::npos) << text;
    EXPECT_NE(text.find("Actes.mdb, table Actes : 2 enregistrements lus, 2 modifiés, 0 ajouté, "
                        "0 supprimé\n    Validé : 2 valeurs changées"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("    Opération terminée !"), std::string::npos) << text;
    // The table's line in short, before the detail.
    EXPECT_NE(text.find("en bref :\nActes.mdb, table Actes : 2 enregistrements lus, 2 modifiés, "
                        "0 ajouté, 0 supprimé\n\nEn détail :\n"),
        std::string::npos)
        << text;

    // The real run comes second, on the same files: it finds two acts to validate only because the
    // preview left them at 0.
    ASSERT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);
    EXPECT_EQ(validated(practice), (std::vector<Row> {{2}}));
    const engine::CommandReport &real = practice.engine.report().commands.back();
    EXPECT_TRUE(real.backup);
    EXPECT_TRUE(app::previewDifferences(preview.report, real).empty());
    EXPECT_EQ(real.countsText(), preview.report.countsText());
    // rfind from position 0 returns 0 only when the text starts with the sentence. An empty list
    // of differences is what stands for agreement.
    EXPECT_EQ(
        app::comparisonText({}).rfind("Le rapport de la commande est celui de l'aperçu", 0), 0u);
}

TEST(Preview, RefusalIsShownAndCannotBeApplied)
{
    Practice practice;
    engine::Engine dry(practice.prefix());
    // No number in "Nb Patients": the import refuses before reading anything.
    const app::Preview preview = app::runPreview(
        *app::findCommand("RecupPatientMédaroque"), dry, practice.job.folders(), practice.ui);
    EXPECT_EQ(preview.result.status, job::CommandResult::Status::Refused);
    EXPECT_FALSE(canApply(preview));
    const std::string text = previewText(preview, "Récup Patients Médaroque");
    EXPECT_NE(text.find("refuserait de travailler"), std::string::npos) << text;
    EXPECT_NE(text.find("Aucun patient n'a été importé."), std::string::npos) << text;
    // The text must agree with canApply: a refused command is not offered for applying.
    EXPECT_EQ(text.find("Appliquer"), std::string::npos) << text;
}

// Builds one report by hand, then compares it with copies changed in one respect each, so that no
// command has to run and each sentence can be checked to the letter.
TEST(Preview, DifferencesNameEachCountThatDiffers)
{
    engine::CommandReport preview;
    preview.outcome = "completed";
    // Filled completely before the next call to table(), which adds to the same list.
    engine::TableCounts &acts = preview.table("Actes.mdb", "Actes", {"CodeSoin", "Validé"});
    acts.read = 10;
    acts.changed = 2;
    // One count per field, in the order of the names given to table(): 0 for CodeSoin, 2 for
    // Validé. The sentence about "champ Validé" depends on this position.
    acts.fieldChanges = {0, 2};
    preview.table("Patient.mdb", "TabPat", {"Nom"}).read = 4;
    engine::SourceReport &sheet = preview.source("C:\\TAVO\\PATIENTS.XLS");
    sheet.rowsRead = 5;
    sheet.rowSkipped(3, "vide");

    // The same counts, times and backup set aside: no difference.
    engine::CommandReport same = preview;
    same.backup = "2026-12-16_14-03-22_ValideHN";
    same.started = "2026-12-16T14:03:22+01:00";
    EXPECT_TRUE(app::previewDifferences(preview, same).empty());

    struct Case
    {
        // Shown when a case fails, and also compared in the loop below: the case called "counts"
        // is the one expected to give two differences.
        const char *what;
        std::function<void(engine::CommandReport &)> change;
        std::string expected;
    };
    // A table found in one report only is compared with zeros: Notes gives 0 then 1 added, TabPat
    // 4 then 0 read. Skipped rows are compared by row as well as by number: moving the one skipped
    // row from 3 to 4 leaves 1 against 1, yet it is a difference.
    const Case cases[] = {
        {"outcome", [](engine::CommandReport &r) { r.outcome = "error"; },
            "fin de la commande : terminée à l'aperçu, arrêtée par une erreur pour de vrai"},
        {"counts",
            [](engine::CommandReport &r) {
                // The table's count and its field's count change together, which gives one
                // sentence for the table, then one for the field (2 against 3).
                r.tables[0].read = 11;
                r.tables[0].changed = 3;
                r.tables[0].fieldChanges = {0, 3};
            },
            "Actes.mdb, table Actes : 10 lus, 2 modifiés, 0 ajouté, 0 supprimé à l'aperçu ; 11 "
            "lus, 3 modifiés, 0 ajouté, 0 supprimé pour de vrai"},
        {"a table only one of them has",
            [](engine::CommandReport &r) { r.table("Actes.mdb", "Notes", {"Texte"}).appended = 1; },
            "Actes.mdb, table Notes : 0 lu, 0 modifié, 0 ajouté, 0 supprimé à l'aperçu ; 0 lu, 0 "
            "modifié, 1 ajouté, 0 supprimé pour de vrai"},
        {"a table missing", [](engine::CommandReport &r) { r.tables.pop_back(); },
            "Patient.mdb, table TabPat : 4 lus, 0 modifié, 0 ajouté, 0 supprimé à l'aperçu ; 0 "
            "lu, 0 modifié, 0 ajouté, 0 supprimé pour de vrai"},
        {"rows read", [](engine::CommandReport &r) { r.sources[0].rowsRead = 6; },
            "C:\\TAVO\\PATIENTS.XLS : 5 lignes lues à l'aperçu, 6 pour de vrai"},
        {"other rows skipped, as many",
            [](engine::CommandReport &r) { r.sources[0].rowsSkipped[0].row = 4; },
            "C:\\TAVO\\PATIENTS.XLS : 1 ligne ignorée à l'aperçu, 1 pour de vrai (pas les mêmes "
            "lignes)"},
        {"rows past the end", [](engine::CommandReport &r) { r.sources[0].rowsPastEnd = 2; },
            "C:\\TAVO\\PATIENTS.XLS : 0 ligne demandée après la fin de la feuille à l'aperçu, 2 "
            "pour de vrai"},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, so that one change never adds to the next.
        engine::CommandReport real = preview;
        c.change(real);
        const std::vector<std::string> found = app::previewDifferences(preview, real);
        // Fatal, because found[0] is read just after.
        ASSERT_FALSE(found.empty()) << c.what;
        EXPECT_EQ(found[0], c.expected) << c.what;
        // Through string_view to compare the characters; == on two const char * would compare
        // addresses.
        if (std::string_view(c.what) == "counts") {
            ASSERT_EQ(found.size(), 2u);
            EXPECT_EQ(found[1],
                "Actes.mdb, table Actes, champ Validé : 2 valeurs changées à l'aperçu, 3 pour de "
                "vrai");
        } else {
            // Exactly one: a change in one count must not bring up the tables and sheets that
            // stayed the same.
            EXPECT_EQ(found.size(), 1u) << c.what;
        }
        const std::string said = app::comparisonText(found);
        EXPECT_NE(said.find("diffère de l'aperçu"), std::string::npos);
        // Each difference starts a line of its own, after a dash.
        EXPECT_NE(said.find("\n- " + c.expected), std::string::npos);
    }
}

} // namespace
} // namespace purgeval::test
