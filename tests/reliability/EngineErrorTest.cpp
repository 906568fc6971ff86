// A value that the database refuses at record 3 (a validation rule, a NOT NULL column, the
// empty text into a number column) stops every job there: records 1 and 2 are kept, record 3
// is not written, nothing after it is done, and the error names file, table, field and, for a
// record that was read, its place in the walk. The program goes on: the same command runs again
// and stops at the same place.
//
// The cleanup, the patient transfer, the failing file of the other repairs and the workbook
// values of the Kelvo payments have their stops under test beside their jobs; this table covers
// the refusals they do not. The DOS care-code import skips what fails instead.

#include "ReliabilitySupport.h"
#include "support/ValuePrint.h"
#include "support/Workbooks.h"

#include <gtest/gtest.h>

namespace purgeval::test {
namespace {

namespace cat = catalogue;

using Changes = std::vector<std::pair<std::string, std::string>>;

// Creates the file with its tables from the catalogue, some column declarations of table
// replaced (each "from" must be found).
void createFileWith(
    Practice &practice, std::string_view file, std::string_view table, const Changes &changes)
{
    std::string sql;
    for (const cat::Table &t : cat::file(file).tables) {
        std::string create = cat::createTableSql(t);
        if (t.name == table) {
            for (const auto &[from, to] : changes) {
                std::size_t at = create.find(from);
                if (at == std::string::npos)
                    throw std::runtime_error("no " + from + " in " + create);
                create.replace(at, from.size(), to);
            }
        }
        sql += create + ";";
    }
    Practice::createDatabase(practice.dataFolder() / std::string(file), sql);
}

// A CHECK named after its column, so that the engine reports the column, refusing record 3.
std::string ruleRefusingThird(const std::string &column, const std::string &declaration,
    const std::string &condition, const std::string &marker)
{
    return "\"" + column + "\" " + declaration + " CONSTRAINT \"" + column + "\" CHECK ("
        + condition + " OR \"" + marker + "\" <> '3')";
}

struct Check
{
    std::string_view file;
    std::string query;
    std::vector<Row> rows;
};

struct RefusalCase
{
    const char *name;
    const char *command;
    void (*setup)(Practice &);
    std::string error;
    std::vector<Check> checks;
    std::vector<std::string> messages;
};

const std::string kData = "C:\\Base\\Fichiers\\";

void hnActs(Practice &p)
{
    createFileWith(p, cat::kActes, cat::kTabActes,
        {{"\"Validé\" BIT", ruleRefusingThird("Validé", "BIT", "\"Validé\" = 0", "NumPatient")}});
    p.exec(cat::kActes,
        insertNumbered(cat::kTabActes, 4,
            {{"NumPatient", "i"}, {"CodeSecu", "'HN'"}, {"Validé", "0"},
                {"DateActe", "'2000010' || i"}}));
    p.ui.dateValidationText = "20990101";
}

void payments(Practice &p)
{
    createFileWith(p, cat::kReglements, cat::kTabReglements,
        {{"\"MontantFrancs\" TEXT",
            ruleRefusingThird("MontantFrancs", "TEXT", "\"MontantFrancs\" <> '0'", "NumPatient")}});
    p.exec(cat::kReglements,
        insertNumbered(cat::kTabReglements, 4,
            {{"NumPatient", "i"}, {"MontantFrancs", "'x'"}, {"MontantEuros", "'y'"}}));
}

// A number column of an amount holding the empty text, which it cannot be written back as.
void pointAmounts(Practice &p)
{
    createFileWith(p, cat::kReglements, cat::kTabReglements,
        {{"\"MontantEuros\" TEXT", "\"MontantEuros\" REAL"}});
    p.exec(cat::kReglements,
        insertNumbered(cat::kTabReglements, 4,
            {{"MontantEuros", "CASE WHEN i = 3 THEN '' ELSE '1.5' END"},
                {"MontantFrancs", "'2.5'"}}));
    for (std::string_view file : {cat::kRecette, cat::kActes})
        p.createFile(file);
    p.exec(cat::kActes, "INSERT INTO Actes (MontantEuros) VALUES ('3.5')");
}

void practitionerZero(Practice &p)
{
    createFileWith(p, cat::kActes, cat::kTabActes,
        {{"\"NumPraticien\" TEXT",
            ruleRefusingThird("NumPraticien", "TEXT", "\"NumPraticien\" <> '3'", "NumPatient")}});
    p.exec(cat::kActes,
        insertNumbered(cat::kTabActes, 4, {{"NumPatient", "i"}, {"NumPraticien", "'0'"}}));
    for (std::string_view file : {cat::kRecette, cat::kReglements, cat::kCommentaires})
        p.createFile(file);
    p.exec(cat::kRecette, "INSERT INTO TabRecet (RNordre) VALUES ('0')");
}

void actCodes(Practice &p)
{
    p.createFile(cat::kActes);
    createFileWith(
        p, cat::kFisoin, cat::kFisoinParPrat, {{"\"quantite\" TEXT", "\"quantite\" INTEGER"}});
    p.exec(cat::kActes,
        "INSERT INTO Actes (CodeSoin, Libellé, Coefficient) VALUES ('A1', 'Soin A', '10'), "
        "('B2', 'Soin B', '20'), ('C3', 'Soin C', ''), ('D4', 'Soin D', '40')");
}

void medaroque(Practice &p)
{
    createFileWith(
        p, cat::kPatient, cat::kTabPat, {{"\"DateNais\" TEXT", "\"DateNais\" TEXT NOT NULL"}});
    // The third patient's birth date is no date: the field is left out, Null.
    writeTextWorkbook(p.hostPath("C:\\OrvaneMERLO\\Patients.xls"),
        {{"I2", "Un"}, {"M2", "01/02/1970"}, {"I3", "Deux"}, {"M3", "01/02/1970"}, {"I4", "Trois"},
            {"M4", "inconnue"}, {"I5", "Quatre"}, {"M5", "01/02/1970"}});
    p.ui.nbPatientsText = "5";
}

// The Kelvo practice, with one table's declarations changed, and its three workbooks.
void kelvo(Practice &p, std::string_view file, std::string_view table, const Changes &changes,
    const std::vector<std::pair<std::string, std::string>> &patients,
    const std::vector<std::pair<std::string, std::string>> &acts,
    const std::vector<std::pair<std::string, std::string>> &payments)
{
    for (std::string_view f :
        {cat::kPatient, cat::kActes, cat::kCommentaires, cat::kRecette, cat::kReglements}) {
        if (f == file)
            createFileWith(p, f, table, changes);
        else
            p.createFile(f);
    }
    writeTextWorkbook(p.hostPath("C:\\TAVO\\CIVILTAVO.XLS"), patients);
    writeTextWorkbook(p.hostPath("C:\\TAVO\\ACTESTAVO.XLS"), acts);
    writeTextWorkbook(p.hostPath("C:\\TAVO\\REGLTAVO.XLS"), payments);
}

const std::vector<std::pair<std::string, std::string>> kActs {{"E2", "SC"}, {"C2", "1"},
    {"E3", "SC"}, {"C3", "2"}, {"E4", "SC"}, {"C4", "3"}, {"E5", "SC"}, {"C5", "4"}};
std::vector<std::pair<std::string, std::string>> paymentRows(const std::string &thirdMode)
{
    std::vector<std::pair<std::string, std::string>> cells;
    for (int row = 2; row <= 5; ++row) {
        std::string r = std::to_string(row);
        cells.insert(cells.end(),
            {{"C" + r, "01/01/2006"}, {"D" + r, "10"}, {"E" + r, "x"}, {"J" + r, r},
                {"P" + r, row == 4 ? thirdMode : std::string("CH")}});
    }
    return cells;
}

void kelvoPatients(Practice &p)
{
    kelvo(p, cat::kPatient, cat::kTabPat, {{"\"Nom\" TEXT", "\"Nom\" TEXT CHECK (\"Nom\" <> '')"}},
        {{"B2", "Un"}, {"B3", "Deux"}, {"D4", "3"}, {"B5", "Quatre"}}, kActs, paymentRows("CH"));
}

void kelvoActs(Practice &p)
{
    std::vector<std::pair<std::string, std::string>> acts = kActs;
    acts.push_back({"C4", "trois"});
    kelvo(p, cat::kActes, cat::kTabActes, {{"\"NumPatient\" TEXT", "\"NumPatient\" INTEGER"}},
        {{"B2", "Un"}}, acts, paymentRows("CH"));
}

void kelvoPayments(Practice &p)
{
    kelvo(p, cat::kRecette, cat::kTabRecet,
        {{"\"Rlibelle\" TEXT", "\"Rlibelle\" TEXT CHECK (\"Rlibelle\" <> '')"}}, {{"B2", "Un"}},
        kActs, paymentRows(""));
}

const std::vector<Row> kTwoOfFourValidated {{"1", std::int64_t(-1)}, {"2", std::int64_t(-1)},
    {"3", std::int64_t(0)}, {"4", std::int64_t(0)}};
const std::string kValidationRule = "Valeur interdite par la règle de validation - fichier ";
const std::string kMismatch = "Type de données incompatible - fichier ";
const std::string kZeroLength = "Le champ ne peut pas être une chaîne de longueur nulle - fichier ";
const std::string kKelvoPatients = "Import Patients Terminé !!";
const std::string kKelvoActs = "Import Actes & Commentaires Terminé !!";

const std::vector<RefusalCase> kCases {
    {"ValideHN", "ValideHN", hnActs,
        kValidationRule + kData + "Actes.mdb, table Actes, champ Validé, enregistrement 3",
        {{cat::kActes, "SELECT NumPatient, Validé FROM Actes", kTwoOfFourValidated}}, {}},
    {"ValidationActes", "Command2", hnActs,
        kValidationRule + kData + "Actes.mdb, table Actes, champ Validé, enregistrement 3",
        {{cat::kActes, "SELECT NumPatient, Validé FROM Actes", kTwoOfFourValidated}}, {}},
    {"RepReglements", "RepReglements", payments,
        kValidationRule + kData
            + "Reglements.mdb, table Règlements, champ MontantFrancs, enregistrement 3",
        {{cat::kReglements, "SELECT MontantFrancs, MontantEuros FROM Règlements",
            {{"0", "0"}, {"0", "0"}, {"x", "y"}, {"x", "y"}}}},
        {}},
    {"RepartionPointVirgule", "cmdRepartionPointVirgule", pointAmounts,
        kMismatch + kData
            + "Reglements.mdb, table Règlements, champ MontantEuros, enregistrement 3",
        {{cat::kReglements, "SELECT MontantEuros, MontantFrancs FROM Règlements",
             {{1.5, "2,5"}, {1.5, "2,5"}, {"", "2.5"}, {1.5, "2.5"}}},
            {cat::kActes, "SELECT MontantEuros FROM Actes", {{"3.5"}}}},
        {}},
    {"ChangeNumPraticienDURLAC", "cmdChangeNumPraticienDURLAC", practitionerZero,
        kValidationRule + kData + "Actes.mdb, table Actes, champ NumPraticien, enregistrement 3",
        {{cat::kActes, "SELECT NumPatient, NumPraticien FROM Actes",
             {{"1", "3"}, {"2", "3"}, {"3", "0"}, {"4", "0"}}},
            {cat::kRecette, "SELECT RNordre FROM TabRecet", {{"0"}}}},
        {}},
    {"CreationCodeActes", "cmdCreationCodeActes", actCodes,
        kMismatch + kData + "Fisoin.mdb, table FisoinParPrat, champ quantite",
        {{cat::kFisoin, "SELECT code, quantite FROM FisoinParPrat",
            {{"A1", std::int64_t(10)}, {"A1", std::int64_t(10)}, {"A1", std::int64_t(10)},
                {"B2", std::int64_t(20)}, {"B2", std::int64_t(20)}, {"B2", std::int64_t(20)}}}},
        {}},
    {"RecupPatientMedaroque", "RecupPatientMédaroque", medaroque,
        "Le champ ne peut pas contenir une valeur Null - fichier " + kData
            + "Patient.mdb, table TabPat, champ DateNais",
        {{cat::kPatient, "SELECT Nom FROM TabPat", {{"Un"}, {"Deux"}}}}, {}},
    {"KelvoPatients", "cmd_RécupKelvo", kelvoPatients,
        kZeroLength + kData + "Patient.mdb, table TabPat, champ Nom",
        {{cat::kPatient, "SELECT Nom FROM TabPat", {{"Un"}, {"Deux"}}},
            {cat::kActes, "SELECT count(*) FROM Actes", {{std::int64_t(0)}}}},
        {}},
    {"KelvoActs", "cmd_RécupKelvo", kelvoActs,
        kMismatch + kData + "Actes.mdb, table Actes, champ NumPatient",
        {{cat::kActes, "SELECT NumPatient FROM Actes", {{std::int64_t(1)}, {std::int64_t(2)}}},
            {cat::kRecette, "SELECT count(*) FROM TabRecet", {{std::int64_t(0)}}}},
        {kKelvoPatients}},
    {"KelvoPayments", "cmd_RécupKelvo", kelvoPayments,
        kZeroLength + kData + "Recette.mdb, table TabRecet, champ Rlibelle",
        {{cat::kRecette, "SELECT RNordre, RNoPat FROM TabRecet", {{"1", "2"}, {"2", "3"}}},
            {cat::kReglements, "SELECT NumLigneRecette FROM Règlements", {{"1"}, {"2"}}}},
        {kKelvoPatients, kKelvoActs}},
};

// Named in test listings by its name alone.
void PrintTo(const RefusalCase &row, std::ostream *out)
{
    *out << row.name;
}

class RefusedValue : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(RefusedValue, StopsAtTheRecordKeepingThoseBeforeIt)
{
    const RefusalCase &c = GetParam();
    Practice practice;
    c.setup(practice);

    job::CommandResult result = practice.run(c.command);

    EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
    EXPECT_EQ(errorLine(result), c.error);
    EXPECT_EQ(practice.ui.messages, c.messages);
    for (const Check &check : c.checks) {
        SCOPED_TRACE(check.query);
        EXPECT_EQ(practice.query(check.file, check.query + " ORDER BY rowid"), check.rows);
    }

    // The program goes on: the next command runs, and meets the same record (first of the
    // walk, for the jobs that select only what is left to do).
    job::CommandResult again = practice.run(c.command);
    auto withoutRecord = [](const std::string &error) {
        return error.substr(0, error.find(", enregistrement "));
    };
    EXPECT_EQ(again.status, job::CommandResult::Status::Failed);
    EXPECT_EQ(withoutRecord(errorLine(again)), withoutRecord(c.error));
}

INSTANTIATE_TEST_SUITE_P(Jobs, RefusedValue, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<RefusalCase> &row) { return std::string(row.param.name); });

} // namespace
} // namespace purgeval::test
