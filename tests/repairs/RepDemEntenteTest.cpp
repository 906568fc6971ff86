/*
 * Runs cmdRepDemEntente on three files: it replaces the agreement-request comments in Commentaires
 * with one per row of Feuille, and corrects a wording in the alarm descriptions. fill writes the
 * starting data, with the requests chosen by each test; comments and alarms read the results in
 * insertion order for comparison with kAfter and kAlarms. The failure tests check that an unusable
 * request or a missing requests file leaves the comments as they were.
 */
#include "RepairsTesting.h"
#include "workstation/Error.h"

#include <gtest/gtest.h>

#include <regex>

namespace purgeval::test {

namespace {

// The two apostrophes are two real characters of the stored text, not an escape: C++ needs none
// here. The command must turn them into the single one of kNew.
const char *const kOld = "Avez-vous créé la demande d''entente";
const char *const kNew = "Avez-vous créé la demande d'entente";

// The comments before the command: the first two mention an agreement request and go.
const char *const kComments[] = {
    "Demande d'Entente (3) : ",
    "Voir la Demande d'Entente du 12/03 avec le patient",
    "demande d'entente à refaire", // small letters: stays
    "Contrôle dans six mois",
};

// Requests in the order of Feuille; they are written patient by patient, request by request.
const Fields kRequests[] = {
    {{"NumPatient", "2"}, {"NumDemande", "2"}, {"DateDoc", "20240301"}, {"NumPrat", "1"}},
    {{"NumPatient", "2"}, {"NumDemande", "1"}, {"DateDoc", "20240215"}, {"NumPrat", "1"}},
    {{"NumPatient", "1"}, {"NumDemande", "7"}, {"DateDoc", "20240110"}, {"NumPrat", "02"}},
};

// The comments kept, then the rebuilt ones, as DateCommentaire, Libellé, NumPatient,
// NumPraticien, NumDent.
const std::vector<Row> kAfter = {
    {engine::Value::null(), "demande d'entente à refaire", engine::Value::null(),
        engine::Value::null(), engine::Value::null()},
    {engine::Value::null(), "Contrôle dans six mois", engine::Value::null(), engine::Value::null(),
        engine::Value::null()},
    {engine::Value::null(), engine::Value::null(), "5", engine::Value::null(),
        engine::Value::null()},
    {"20240110", "Demande d'Entente (7) : ", "1", "2", "1"},
    {"20240215", "Demande d'Entente (1) : ", "2", "1", "1"},
    {"20240301", "Demande d'Entente (2) : ", "2", "1", "1"},
};

// Alarm descriptions before, and after the command.
const std::pair<engine::Value, engine::Value> kAlarms[] = {
    {kOld, kNew},
    {std::string(kOld) + " ? (urgent)", std::string(kNew) + " ? (urgent)"},
    {std::string("Rappel : ") + kOld, std::string("Rappel : ") + kNew},
    {kNew, kNew},
    {engine::Value::null(), engine::Value::null()},
};

// An empty list of requests leaves Feuille created but without rows. The script is cleared between
// files because each part must run against its own database.
void fill(Practice &practice, const std::vector<Fields> &requests)
{
    practice.createFile(catalogue::kCommentaires);
    practice.createFile(catalogue::kDepOrtho);
    practice.createFile(catalogue::kAlarmes);
    Script sql;
    for (const char *libelle : kComments)
        sql += insertInto("Commentaires", {{"Libellé", libelle}});
    // A comment without text cannot mention a request, so it must survive the removal. Patient 5
    // makes it recognisable in kAfter.
    sql += insertInto("Commentaires", {{"Libellé", engine::Value::null()}, {"NumPatient", "5"}});
    practice.exec(catalogue::kCommentaires, sql);
    sql.clear();
    for (const Fields &request : requests)
        sql += insertInto("Feuille", request);
    // With no requests there is no statement to run, so the call is skipped.
    if (!sql.empty())
        practice.exec(catalogue::kDepOrtho, sql);
    sql.clear();
    for (const auto &[before, after] : kAlarms)
        sql += insertInto("Alarme", {{"Description", before}});
    practice.exec(catalogue::kAlarmes, sql);
}

// Leaves Heure out, because the rebuilt comments have no fixed value to expect there; the first
// test checks its form instead.
std::vector<Row> comments(const Practice &practice)
{
    return practice.query(catalogue::kCommentaires,
        "SELECT DateCommentaire, \"Libellé\", NumPatient, NumPraticien, NumDent "
        "FROM Commentaires ORDER BY _rowid_");
}

std::vector<engine::Value> alarms(const Practice &practice)
{
    return column(practice, catalogue::kAlarmes, "SELECT Description FROM Alarme ORDER BY _rowid_");
}

} // namespace

TEST(RepDemEntente, RebuildsOneCommentPerRequestAndMendsTheAlarms)
{
    Practice practice;
    fill(practice, {std::begin(kRequests), std::end(kRequests)});

    job::CommandResult result = practice.run("cmdRepDemEntente");

    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    // The list fixes the order too: the cursor is back to normal before the closing message
    // appears.
    EXPECT_EQ(practice.ui.events,
        (std::vector<std::string> {
            "busy", "normal", "message: Opération effectuée avec succès !!!"}));
    // Feuille holds patient/request 2/2, 2/1, 1/7, and the comments come out as 1/7, 2/1, 2/2. The
    // practitioner stored as "02" is written as "2".
    EXPECT_EQ(comments(practice), kAfter);
    for (const engine::Value &heure : column(practice, catalogue::kCommentaires,
             "SELECT Heure FROM Commentaires WHERE Heure IS NOT NULL")) {
        ASSERT_TRUE(heure.isText());
        // Six digits, hours, minutes and seconds without separators: "093005" matches, "9:30:05"
        // and "240000" do not.
        EXPECT_TRUE(
            std::regex_match(heure.text(), std::regex("([01][0-9]|2[0-3])[0-5][0-9][0-5][0-9]")))
            << heure.text();
    }
    // Three is the number of requests: the rebuilt comments have a time and the kept ones do not.
    // It also proves that the loop above had rows to check.
    EXPECT_EQ(column(practice, catalogue::kCommentaires,
                  "SELECT count(*) FROM Commentaires WHERE Heure IS NOT NULL"),
        (std::vector<engine::Value> {engine::Value(3)}));
    std::vector<engine::Value> mended;
    for (const auto &[before, after] : kAlarms)
        mended.push_back(after);
    EXPECT_EQ(alarms(practice), mended);
}

// The comments made by the first run themselves begin with "Demande d'Entente (", so the second
// run removes and rebuilds them instead of adding a second set.
TEST(RepDemEntente, SecondRunLeavesOneCommentPerRequest)
{
    Practice practice;
    fill(practice, {std::begin(kRequests), std::end(kRequests)});
    ASSERT_EQ(practice.run("cmdRepDemEntente").status, job::CommandResult::Status::Completed);
    auto alarmsOnce = alarms(practice);

    job::CommandResult result = practice.run("cmdRepDemEntente");

    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    EXPECT_EQ(comments(practice), kAfter);
    EXPECT_EQ(alarms(practice), alarmsOnce);
}

TEST(RepDemEntente, NoRequestsRemovesTheOldCommentsAndStillMendsTheAlarms)
{
    Practice practice;
    fill(practice, {});

    ASSERT_EQ(practice.run("cmdRepDemEntente").status, job::CommandResult::Status::Completed);
    // The first three rows of kAfter are the kept comments; the rebuilt ones follow them.
    EXPECT_EQ(comments(practice), std::vector<Row>(kAfter.begin(), kAfter.begin() + 3));
    EXPECT_EQ(alarms(practice)[0], engine::Value(kNew));
    EXPECT_EQ(
        practice.ui.messages, (std::vector<std::string> {"Opération effectuée avec succès !!!"}));
}

// The fault: removing the agreement-request comments, then failing on a request that cannot be
// written, left the practice without them. The removal and the rebuild are now one change of
// the comments file: the error names the request and every comment is kept.
TEST(RepDemEntente, UnwritableRequestStopsWithEveryCommentKept)
{
    struct Case
    {
        const char *name;
        Fields bad;
        std::string field;
        std::string text;
    };
    // NumPatient must stay the first field of bad, since the expected record number is worked out
    // from bad[0]. The last case also lacks its request number, for which the error has a wording
    // of its own.
    const Case cases[] = {
        {"NullNumPatient",
            {{"NumPatient", engine::Value::null()}, {"NumDemande", "9"}, {"NumPrat", "1"}},
            "NumPatient",
            "Demande d'entente n° 9 : valeur absente ou non numérique, aucun commentaire n'a été "
            "modifié"},
        {"LettersNumPrat", {{"NumPatient", "3"}, {"NumDemande", "4"}, {"NumPrat", "Dr"}}, "NumPrat",
            "Demande d'entente n° 4 : valeur absente ou non numérique, aucun commentaire n'a été "
            "modifié"},
        {"NoRequestNumber",
            {{"NumPatient", "3"}, {"NumDemande", engine::Value::null()}, {"NumPrat", ""}},
            "NumPrat",
            "Demande d'entente n° (sans numéro) : valeur absente ou non numérique, aucun "
            "commentaire n'a été modifié"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Practice practice;
        // Patient 3 sorts after patients 1 and 2, a Null patient before them.
        std::vector<Fields> requests(std::begin(kRequests), std::end(kRequests));
        // Appended last on purpose: its record number in the error then depends on the sorting,
        // not on its place in Feuille.
        requests.push_back(c.bad);
        fill(practice, requests);
        auto commentsBefore =
            practice.query(catalogue::kCommentaires, "SELECT * FROM Commentaires");
        auto alarmsBefore = alarms(practice);

        job::CommandResult result = practice.run("cmdRepDemEntente");

        EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
        // The record number counts in sorted order: the Null patient comes first, as 1, and
        // patient 3 follows the three valid requests, as 4. In that second case the error comes
        // after valid requests, yet no comment may change.
        long long row = c.bad[0].second.isNull() ? 1 : 4;
        // The error names the request, then the file, table, field and record, and ends by saying
        // that nothing was written.
        EXPECT_EQ(result.error,
            c.text
                + " - fichier C:\\Base\\Fichiers\\depOrtho.mdb, table "
                  "Feuille, champ "
                + c.field + ", enregistrement " + std::to_string(row)
                + "\nLa commande n'avait encore rien écrit : aucun fichier n'a changé.");
        EXPECT_EQ(
            practice.query(catalogue::kCommentaires, "SELECT * FROM Commentaires"), commentsBefore);
        // The alarms could have been mended without the requests, but a refused rebuild must stop
        // the command before it changes them.
        EXPECT_EQ(alarms(practice), alarmsBefore);
        // The cursor returns to normal on failure too, and no success message is shown.
        EXPECT_EQ(practice.ui.events, (std::vector<std::string> {"busy", "normal"}));
        // The fault: the refused rebuild changed no file, yet left a backup set, which counted
        // toward the ones kept. A run that changes nothing leaves none.
        std::filesystem::path backups =
            practice.dataFolder().parent_path() / "Purgeval-Sauvegardes";
        // Only the run's report is kept there, beside the sets.
        if (std::filesystem::exists(backups)) {
            for (const auto &entry : std::filesystem::directory_iterator(backups))
                EXPECT_TRUE(entry.is_regular_file() && entry.path().extension() == ".json")
                    << entry.path();
        }
        // The report must agree with the folder: the last command run has no backup to name.
        EXPECT_EQ(practice.engine.report().commands.back().backup, std::nullopt);
    }
}

TEST(RepDemEntente, MissingRequestsFileStopsWithEveryCommentKept)
{
    Practice practice;
    fill(practice, {std::begin(kRequests), std::end(kRequests)});
    // Removed after fill, so the old comments are in place and could be lost if the command
    // deleted them before opening the requests.
    std::filesystem::remove(practice.dataFolder() / std::string(catalogue::kDepOrtho));
    auto before = practice.query(catalogue::kCommentaires, "SELECT * FROM Commentaires");

    job::CommandResult result = practice.run("cmdRepDemEntente");

    EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
    EXPECT_NE(result.error.find("depOrtho.mdb"), std::string::npos) << result.error;
    EXPECT_EQ(practice.query(catalogue::kCommentaires, "SELECT * FROM Commentaires"), before);
}

} // namespace purgeval::test
