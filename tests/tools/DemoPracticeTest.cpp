// The demonstration practice that purgeval-demo makes: every one of the 13 commands runs on it
// through purgeval-batch to its closing message and changes what it should. Each command runs
// on a fresh copy of one demonstration practice, so that what it changed is its own doing.

#include "app/BatchRunner.h"
#include "support/BatchRun.h"
#include "support/Practice.h"
#include "support/Workbooks.h"
#include "workstation/WindowsPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;

// One count the command changes, read before and after it.
struct Check
{
    std::string file; // a Windows path inside the demonstration's prefix
    std::string sql; // SELECT count(*) ...
    // Receives the two counts in the order they were read. An empty function throws when called,
    // so a check that leaves this out may only go to count(), which reads file and sql alone.
    std::function<bool(std::int64_t before, std::int64_t after)> holds;
    std::string expected; // what holds means, for a failure's message
};

// Ends with a separator, so that a catalogue file name can be appended as it is. count() then maps
// the whole Windows path into the copy under test.
const std::string kData = "C:\\OrvaneMERLO\\Fichiers\\";

// Asks for some rows before as well, so that a practice with nothing to change cannot pass: 3 then
// 0 holds, 0 then 0 fails.
Check toZero(std::string_view file, std::string sql)
{
    return {kData + std::string(file), std::move(sql),
        [](std::int64_t before, std::int64_t after) { return before > 0 && after == 0; },
        "some before, none after"};
}

// For the rows a command must leave alone. They have to exist beforehand, or the check would prove
// nothing: 5 then 5 holds, 0 then 0 and 5 then 4 fail.
Check unchanged(std::string_view file, std::string sql)
{
    return {kData + std::string(file), std::move(sql),
        [](std::int64_t before, std::int64_t after) { return before > 0 && after == before; },
        "some before, as many after"};
}

// The growth is exact, and the count may start at zero: with n = 24, 0 then 24 holds and 0 then 25
// fails. The lambda keeps its own copy of n because it is called long after this function has
// returned.
Check plus(std::string_view file, std::string sql, std::int64_t n)
{
    return {kData + std::string(file), std::move(sql),
        [n](std::int64_t before, std::int64_t after) { return after == before + n; },
        std::to_string(n) + " more after"};
}

// For a count known only by its end value. A count that already stands at n fails, so a command
// that does nothing cannot pass: with n = 12, 3 then 12 holds and 12 then 12 does not.
Check becomes(std::string_view file, std::string sql, std::int64_t n)
{
    return {kData + std::string(file), std::move(sql),
        [n](std::int64_t before, std::int64_t after) { return before != n && after == n; },
        std::to_string(n) + " after, another number before"};
}

struct CommandCase
{
    // Has to equal the control name in the command table, accents included, since CoverEveryButton
    // looks it up there. The test's own name is derived from it too.
    const char *name;
    std::vector<std::string> args;
    std::string out; // every message, a line each
    std::vector<Check> checks;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside CommandCase.
// Without it, a failing case would be shown as a dump of its bytes.
void PrintTo(const CommandCase &command, std::ostream *out)
{
    *out << command.name;
}

// Built once, at the first call, and read both by the instantiation and by CoverEveryButton: a
// case added here is run and counted as covered at the same time.
const std::vector<CommandCase> &commandCases()
{
    using namespace catalogue;
    // Where a total stands beside a narrower count, the second shows what the new rows hold. For
    // cmd_RécupKelvo, 23 receipts are added, and exactly one of them is under the name 'Inconnue'.
    static const std::vector<CommandCase> cases {
        {"cmdPurgeval", {"cmdPurgeval"}, "Opération terminée...\n",
            {toZero(kActes, "SELECT count(*) FROM Actes WHERE Libellé IS NULL OR Validé IS NULL"),
                toZero(kPatient, "SELECT count(*) FROM TabPat WHERE Nom IS NULL"),
                toZero(kRecette, "SELECT count(*) FROM TabRecet WHERE RNomPat IS NULL")}},
        // Fin ends the run before the cleanup.
        {"cmdFin", {"cmdFin", "cmdPurgeval"}, "",
            {unchanged(kActes, "SELECT count(*) FROM Actes WHERE Libellé IS NULL")}},
        {"Command1", {"Command1"}, "Transfert terminé !\n",
            {plus(kPatient1, "SELECT count(*) FROM TabPat", 200)}},
        {"ValideHN", {"ValideHN"}, "Opération terminée !\n",
            {toZero(kActes, "SELECT count(*) FROM Actes WHERE CodeSecu = 'HN' AND Validé = 0")}},
        // No closing message: the amounts that were no number are "0".
        {"RepReglements", {"RepReglements"}, "",
            {toZero(kReglements,
                 "SELECT count(*) FROM Règlements WHERE MontantFrancs IS NULL "
                 "OR MontantEuros IS NULL OR MontantFrancs IN ('douze', '') "
                 "OR MontantEuros IN ('N/A', 'à voir')"),
                unchanged(kReglements,
                    "SELECT count(*) FROM Règlements WHERE MontantFrancs IN (' 100,00 ', "
                    "'1 234,50') OR MontantEuros = '12,50'")}},
        {"RecupPatientMédaroque", {"--nb-patients", "25", "RecupPatientMédaroque"},
            "Opération effectuée avec succés !!\n",
            {plus(kPatient, "SELECT count(*) FROM TabPat", 24),
                plus(kPatient,
                    "SELECT count(*) FROM TabPat WHERE Adresse1 LIKE '% avenue Jean Jaurès'", 24)}},
        {"Command2", {"--date-validation", "20250101", "Command2"}, "Opération terminée !\n",
            {toZero(
                 kActes, "SELECT count(*) FROM Actes WHERE DateActe < '20250101' AND NOT Validé"),
                unchanged(kActes,
                    "SELECT count(*) FROM Actes WHERE DateActe >= '20250101' AND NOT Validé")}},
        // The acts workbook has one amount that is not a number: its row is imported all the
        // same, after the message, which the batch runner follows with the cell and its text.
        {"cmd_RécupKelvo", {"cmd_RécupKelvo"},
            "Import Patients Terminé !!\nCe n'est pas un chiffre - fichier "
            "C:\\TAVO\\ACTESTAVO.XLS, feuille Actes, cellule K9 : « à voir »\n"
            "Import Actes & Commentaires Terminé !!\nImport Réglements Terminé !!\n",
            {plus(kPatient, "SELECT count(*) FROM TabPat", 30),
                plus(kActes, "SELECT count(*) FROM Actes", 24),
                plus(kActes, "SELECT count(*) FROM Actes WHERE MontantFrancs = 'à voir'", 1),
                plus(kCommentaires, "SELECT count(*) FROM Commentaires", 6),
                plus(kRecette, "SELECT count(*) FROM TabRecet", 23),
                plus(kRecette, "SELECT count(*) FROM TabRecet WHERE RNomPat = 'Inconnue'", 1),
                plus(kReglements, "SELECT count(*) FROM Règlements", 23)}},
        {"cmdChangeNumPraticienDURLAC", {"cmdChangeNumPraticienDURLAC"}, "Fin\n",
            {toZero(kActes, "SELECT count(*) FROM Actes WHERE NumPraticien = '0'"),
                toZero(kRecette, "SELECT count(*) FROM TabRecet WHERE RNordre = '0'"),
                toZero(
                    kCommentaires, "SELECT count(*) FROM Commentaires WHERE NumPraticien = '0'")}},
        {"cmdRecupDonneesOrvaneDos", {"cmdRecupDonneesOrvaneDos"}, "Opération terminée !\n",
            {plus(kFisoin, "SELECT count(*) FROM FisoinParPrat", 6),
                plus(kFisoin,
                    "SELECT count(*) FROM FisoinParPrat WHERE code = 'SPR' AND famindex = 10", 1)}},
        // Nine care codes in the acts, three rows each.
        {"cmdCreationCodeActes", {"cmdCreationCodeActes"}, "Opération terminée !\n",
            {plus(kFisoin, "SELECT count(*) FROM FisoinParPrat", 27)}},
        {"cmdRepartionPointVirgule", {"cmdRepartionPointVirgule"}, "Opération terminée !!!\n",
            {toZero(kReglements, "SELECT count(*) FROM Règlements WHERE instr(MontantEuros, '.')"),
                toZero(kRecette, "SELECT count(*) FROM TabRecet WHERE instr(RMontant, '.')"),
                toZero(kActes, "SELECT count(*) FROM Actes WHERE instr(MontantFrancs, '.')")}},
        // One comment per request of Feuille; the alarms in the old wording mended.
        {"cmdRepDemEntente", {"cmdRepDemEntente"}, "Opération effectuée avec succès !!!\n",
            {becomes(kCommentaires,
                 "SELECT count(*) FROM Commentaires WHERE instr(Libellé, 'Demande d''Entente')",
                 12),
                toZero(kAlarmes,
                    "SELECT count(*) FROM Alarme WHERE instr(Description, 'd''''entente')")}},
    };
    return cases;
}

// The tests share the practice in s_made and must only read it: a write there would reach each
// command that runs afterwards.
class DemoPractice : public ::testing::TestWithParam<CommandCase>
{
protected:
    // purgeval-demo runs once; each command gets a copy of what it made.
    static void SetUpTestSuite()
    {
        s_made = std::make_unique<ScratchFolder>();
        const char *build = std::getenv("PURGEVAL_BINARY_DIR");
        // Checked before use, because building a path from a null pointer is undefined.
        ASSERT_NE(build, nullptr) << "PURGEVAL_BINARY_DIR is set by CTest";
        // Beside the prefix folder and not in it, so that the copies made for the commands hold
        // the practice alone.
        fs::path log = s_made->path() / "demo.log";
#ifdef _WIN32
        // cmd.exe, which takes the whole line in one more pair of quotes.
        fs::path tool = fs::path(build) / "tools" / "demo" / "purgeval-demo.exe";
        // When a line starts with a quote and holds more than two, cmd.exe drops the first and the
        // last. The extra pair is the one it drops; without it the tool's path would lose its
        // opening quote.
        std::string command = "\"\"" + tool.string() + "\" \""
            + (s_made->path() / "prefix").string() + "\" > \"" + log.string() + "\" 2>&1\"";
#else
        fs::path tool = fs::path(build) / "tools" / "demo" / "purgeval-demo";
        // Single quotes keep spaces in the paths from splitting them. 2>&1 has to follow the
        // redirection to the log, or the error output would still go where standard output went
        // before.
        std::string command = "'" + tool.string() + "' '" + (s_made->path() / "prefix").string()
            + "' > '" + log.string() + "' 2>&1";
#endif
        // The log is read only when the status is not 0, to put the tool's own words in the
        // failure.
        ASSERT_EQ(std::system(command.c_str()), 0) << readFileBytes(log);
    }
    static void TearDownTestSuite()
    {
        s_made.reset();
    }

    // Static because GoogleTest builds a new fixture object for each test, while this has to last
    // from the first command to the last.
    static std::unique_ptr<ScratchFolder> s_made;
};

std::unique_ptr<ScratchFolder> DemoPractice::s_made;

// The query must give an integer in its first column. at() throws when there is no row, which
// GoogleTest reports as a failure of the test.
std::int64_t count(const fs::path &prefix, const Check &check)
{
    std::vector<Row> rows =
        Practice::queryAt(workstation::mapWindowsPath(check.file, prefix), check.sql);
    return rows.at(0).at(0).integer();
}

TEST_P(DemoPractice, CommandRunsToItsEndAndChangesWhatItShould)
{
    const CommandCase &command = GetParam();
    ScratchFolder copy;
    fs::path prefix = copy / "prefix";
    // Without the recursive option only the files directly in the folder would be copied, and the
    // practice's files lie several folders down.
    fs::copy(s_made->path() / "prefix", prefix, fs::copy_options::recursive);

    // Every count is read before the run, since a single run may change them all. before[i]
    // belongs to checks[i].
    std::vector<std::int64_t> before;
    for (const Check &check : command.checks)
        before.push_back(count(prefix, check));
    BatchRun run = batch(prefix, command.args);

    // These expectations do not stop the test, so a wrong status or message still lets the counts
    // below be reported.
    EXPECT_EQ(run.status, job::kExitOk) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, command.out);
    for (std::size_t i = 0; i < command.checks.size(); ++i) {
        const Check &check = command.checks[i];
        std::int64_t after = count(prefix, check);
        EXPECT_TRUE(check.holds(before[i], after))
            << check.sql << "\n  before " << before[i] << ", after " << after << "; expected "
            << check.expected;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryButton, DemoPractice, ::testing::ValuesIn(commandCases()),
    [](const ::testing::TestParamInfo<CommandCase> &row) {
        // GoogleTest takes only ASCII letters, digits and underscores in a test name. An accented
        // letter is two bytes in UTF-8 and gives two underscores: "cmd_RécupKelvo" becomes
        // "cmd_R__cupKelvo". The names must still differ from one another after this.
        std::string name;
        for (char c : std::string(row.param.name))
            name += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
        return name;
    });

// purgeval-demo --endommage: the check names the file planted damaged and offers the set that
// mends it; restored, every file is sound and the damaged file's records are all back.
TEST(DemoPracticeDamaged, TheCheckNamesTheFileAndOffersTheSetThatMendsIt)
{
    // A practice of its own: damage done to the shared one would be copied to every command.
    ScratchFolder made;
    fs::path prefix = made.path() / "prefix";
    fs::path log = made.path() / "demo.log";
    const char *build = std::getenv("PURGEVAL_BINARY_DIR");
    ASSERT_NE(build, nullptr) << "PURGEVAL_BINARY_DIR is set by CTest";
#ifdef _WIN32
    fs::path tool = fs::path(build) / "tools" / "demo" / "purgeval-demo.exe";
    std::string command = "\"\"" + tool.string() + "\" --endommage Actes.mdb \"" + prefix.string()
        + "\" > \"" + log.string() + "\" 2>&1\"";
#else
    fs::path tool = fs::path(build) / "tools" / "demo" / "purgeval-demo";
    std::string command = "'" + tool.string() + "' --endommage Actes.mdb '" + prefix.string()
        + "' > '" + log.string() + "' 2>&1";
#endif
    ASSERT_EQ(std::system(command.c_str()), 0) << readFileBytes(log);

    BatchRun check = batch(prefix, {"--verifier"});
    EXPECT_EQ(check.status, job::kExitError) << check.err;
    EXPECT_NE(check.out.find("C:\\OrvaneMERLO\\Fichiers\\Actes.mdb : "), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("ENDOMMAGÉ"), std::string::npos) << check.out;
    // The total matters as much as the damage: the eleven other files must be found sound.
    EXPECT_NE(check.out.find("12 fichiers vérifiés, 1 endommagé."), std::string::npos) << check.out;
    const std::string restore = "purgeval-batch --restore ";
    std::size_t at = check.out.find(restore);
    // Has to stop the test here. With nothing found, at is the largest size_t, and adding the 25
    // characters of restore would wrap round to 24, a place in the middle of some other text.
    ASSERT_NE(at, std::string::npos) << check.out;
    std::string set = check.out.substr(at + restore.size());
    // The name runs up to the first full stop or line end, so "X_Démonstration." gives
    // "X_Démonstration". This relies on set names holding no full stop; with neither character
    // found, the rest of the text is kept.
    set = set.substr(0, set.find_first_of(".\n"));
    EXPECT_TRUE(set.ends_with("_Démonstration")) << set;

    ASSERT_EQ(batch(prefix, {"--restore", set}).status, job::kExitOk);
    BatchRun again = batch(prefix, {"--verifier"});
    EXPECT_EQ(again.status, job::kExitOk) << again.out;
    // A sound file could still have lost records, so they are counted too. Only the path and the
    // query are needed here, which is why the last two members stay empty.
    EXPECT_EQ(count(prefix,
                  {"C:\\OrvaneMERLO\\Fichiers\\Actes.mdb", "SELECT count(*) FROM Actes", {}, {}}),
        200);
}

// Goes from the command table to the cases: a command added to the table fails here until it has a
// case above. Entries without a job are looked up like the others.
TEST(DemoPracticeCases, CoverEveryButton)
{
    std::vector<std::string> shown;
    for (const CommandCase &command : commandCases())
        shown.push_back(command.name);
    for (const job::Command &command : app::commandTable())
        EXPECT_NE(std::find(shown.begin(), shown.end(), command.controlName), shown.end())
            << command.controlName;
}

} // namespace
} // namespace purgeval::test
