// The null cleanup, "Lancer Purgeval", run through the command frame on a practice of its own.
//
// The expected rules below are the practice software's lists, written out again here on
// purpose: a rule mistyped in cleanup/FieldRules.cpp must disagree with them.

#include "CleanupTesting.h"
#include "catalogue/Catalogue.h"
#include "engine/SqlText.h"
#include "support/ValuePrint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace purgeval::test {

namespace {

namespace cat = catalogue;

// A listed field and what a Null there becomes: a text, or false (nullopt).
struct Rule
{
    std::string field;
    // No value and an empty text are different rules: the first stores false, the second a text of
    // length zero.
    std::optional<std::string> text;
};

// One entry per table, not per file: Param.mdb appears twice, for Cabinet and for Praticien.
struct SweptTable
{
    std::string_view file;
    std::string_view table;
    std::vector<Rule> rules;
};

// Built without a value, which is how a Rule says false.
const std::optional<std::string> kFalse;

// Every field of the list takes the same text, but those given.
std::vector<Rule> allTake(const std::string &text, const std::vector<std::string> &fields,
    const std::map<std::string, std::optional<std::string>> &others)
{
    // The rules follow the order of fields. A name in others that is missing from fields adds no
    // rule, so an exception must also stand in the list. For Actes, DateActe takes the common
    // empty text, Coefficient takes "0" and Validé takes no value, that is false.
    std::vector<Rule> rules;
    for (const std::string &field : fields) {
        auto other = others.find(field);
        rules.push_back({field, other == others.end() ? text : other->second});
    }
    return rules;
}

// The seven swept tables, in the order of the run.
const std::vector<SweptTable> &sweptTables()
{
    // Built once, at the first call, so references into it stay valid and an index means the same
    // table everywhere. The tests rely on the order: indexOf gives a table's place in the run, and
    // Patient must stay last for the test of empty tables.
    static const std::vector<SweptTable> tables {
        {cat::kActes, cat::kTabActes,
            allTake("",
                {"DateActe", "Libellé", "CodeSecu", "Coefficient", "MontantFrancs", "MontantEuros",
                    "NumPatient", "NumPraticien", "NumerosDent", "Codefamille", "CodeSoin",
                    "Validé", "CodeProthesite", "lateinte", "laface", "retienlettress", "Heure",
                    "Solde"},
                {{"Coefficient", "0"}, {"NumPatient", "0"}, {"NumPraticien", "0"},
                    {"Validé", kFalse}, {"retienlettress", " "}})},
        {cat::kComptesBanques, cat::kComptes,
            allTake("",
                {"NumCompteOrvane", "LibelléCompte", "NumCompteBancaire", "CompteVirementAssocie",
                    "CompteTresorerieAssocie", "NumPrat", "Raccourci"},
                {{"CompteVirementAssocie", "0"}, {"Raccourci", "0"}})},
        {cat::kFisoin, cat::kFisoinParPrat,
            allTake("",
                {"numeroPraticien", "code", "Libelle", "Complet", "CodeSS", "quantite", "Montant",
                    "famindex", "Matiere", "nl", "Complet2"},
                {{"famindex", "1"}, {"Complet2", " "}})},
        {cat::kRecette, cat::kTabRecet,
            allTake("",
                {"Rdate", "RNordre", "RNoPat", "RMontant", "RNomPat", "RPrenomPat", "rnompayeur",
                    "rprenompayeur", "Rlibelle", "RCompteBanq", "rcodeedite", "Rcodepraticien",
                    "Rcodelieu", "RModepaiement", "RDateDepot", "Devise", "Bordereau",
                    "MontantEuro"},
                {{"RNordre", "0"}, {"RNoPat", "0"}, {"RMontant", "0"}, {"RCompteBanq", "0"},
                    {"RModepaiement", "0"}})},
        {cat::kParam, cat::kCabinet,
            allTake("",
                {"raisonsociale", "Adresse1", "Adresse2", "cpostal", "Ville", "Telephone1",
                    "codecabinet", "retienpatient", "comptid", "retienpratencours", "rai", "adr1",
                    "adr2", "adr3", "tel", "Cond", "expa", "norm", "tailleExpanse", "taillenormal",
                    "tailleCondense", "MargeHD", "MargeBD", "LignePD", "MargeHL", "MargeBL",
                    "LignePL", "MargeHSS", "MargeBSS", "LignePSS", "MargeHPth", "MargeBPth",
                    "LignePPth", "prai", "Padr1", "padr2", "pcp", "Pvil", "ptel", "Comptrecet",
                    "Condfss", "NormFss", "taillenormalFSS", "tailleCondenseFSS",
                    "ChoixPratRecettes", "codeutil", "PasGene", "Version", "AdrPar", "ChoixSauve",
                    "codeutilTp", "Polynesie"},
                {{"comptid", "0"}})},
        {cat::kParam, cat::kPraticien,
            allTake("",
                {"codeprat", "Titre", "Nom", "Prenom", "qualite", "message1", "message2",
                    "message3", "message4", "message5", "message6", "message7", "message8",
                    "message9", "Telephone", "noradio", "nossordre", "tnp", "qua", "me1", "me2",
                    "me3", "me4", "me5", "me6", "me7", "me8", "me9", "tel", "nor", "Ptnp", "pqua",
                    "pme1", "pme2", "pme3", "pme4", "pme5", "pme6", "pme7", "pme8", "pme9", "ptel",
                    "pora", "choiximpr", "ProduitAss", "PasPrat", "choiximage", "DossierCompta",
                    "noradiopano", "PasPratStat", "CheminRadio", "Salarie", "Word",
                    "CheminSauvegarde", "Salari", "LatenceFSE", "NbLignesHisto"},
                {{"Word", kFalse}, {"CheminSauvegarde", " "}, {"Salari", kFalse},
                    {"LatenceFSE", "3"}, {"NbLignesHisto", "13"}})},
        {cat::kPatient, cat::kTabPat,
            allTake(" ",
                {"Nom", "Prenom", "LettreSS", "Titre", "medecin", "Adresse1", "Adresse2",
                    "CodePostal", "Ville", "Telephone", "Profession", "Telephone1", "Poste",
                    "DateNais", "NomJF", "CAM", "NlienFam", "PlienFam", "NumeroSS", "AssureSocN",
                    "PointHisto", "PointDevis", "PointAntec", "PointDivers", "PointPdb", "PointPdt",
                    "PointFamille", "AssureSocP", "AdrPar", "PointDevis1", "PointDevis2",
                    "PointDevis3", "PointDevis4", "ResPat", "TelephoneP", "Fax", "mutuelle",
                    "TauxCam", "TauxMut", "PenChargeTp", "Option", "Filler1", "Filler2",
                    "DateDerLg", "MontantHis", "cmu", "Email", "Portable"},
                {{"Poste", ""}, {"PointHisto", "0"}, {"PointDevis", "0"}, {"PointAntec", "0"},
                    {"PointDivers", "0"}, {"PointPdb", "0"}, {"PointPdt", "0"},
                    {"PointFamille", "0"}, {"PointDevis1", "0"}, {"PointDevis2", "0"},
                    {"PointDevis3", "0"}, {"PointDevis4", "0"}, {"ResPat", "0"}, {"TauxCam", "0"},
                    {"TauxMut", "0"}, {"PenChargeTp", "0"}, {"Option", "0"}})},
    };
    return tables;
}

// Six files for seven tables, because Cabinet and Praticien share Param.mdb; creating files from
// the table list would create that one twice.
const std::vector<std::string_view> kSweptFiles {
    cat::kActes, cat::kComptesBanques, cat::kFisoin, cat::kRecette, cat::kParam, cat::kPatient};

// A column no list names: the cleanup must never read or write it.
const std::string kUnlisted = "Hors liste";

struct ColumnDecl
{
    std::string name;
    std::string type; // TEXT, INTEGER or BIT
};

// The names come from the database rather than from the lists, so columns that no rule mentions
// are included. They come in the order of declaration, which is also the order of SELECT *, and
// dump depends on that to pair names with values.
std::vector<ColumnDecl> columnsOf(const Practice &practice, const SweptTable &table)
{
    std::vector<ColumnDecl> columns;
    for (const Row &row : practice.query(table.file,
             "SELECT name, type FROM pragma_table_info('" + std::string(table.table) + "')"))
        columns.push_back({row[0].text(), row[1].text()});
    return columns;
}

// The comparison is exact, letter case included, so Salarie and Salari in Praticien are two
// separate fields with separate rules.
bool listed(const SweptTable &table, const std::string &field)
{
    for (const Rule &rule : table.rules)
        if (rule.field == field)
            return true;
    return false;
}

// Quoting is needed for names such as "Hors liste", which holds a blank.
std::string sqlName(std::string_view name)
{
    return engine::quoteIdentifier(name);
}

// The table's rows as stored, in the engine's order, each as column name -> value.
std::vector<std::map<std::string, engine::Value>> dump(
    const Practice &practice, const SweptTable &table)
{
    std::vector<ColumnDecl> columns = columnsOf(practice, table);
    std::vector<std::map<std::string, engine::Value>> rows;
    // No test deletes records, so rowid order is the order of insertion: index 0 is the first
    // record inserted, the one the error messages call enregistrement 1.
    for (const Row &row :
        practice.query(table.file, "SELECT * FROM " + sqlName(table.table) + " ORDER BY rowid")) {
        std::map<std::string, engine::Value> named;
        // Names and values are paired by position; this holds because both queries give the
        // columns in declared order.
        for (std::size_t i = 0; i < columns.size(); ++i)
            named.emplace(columns[i].name, row[i]);
        rows.push_back(std::move(named));
    }
    return rows;
}

// Inserts one row; every column not given holds Null.
void insert(const Practice &practice, const SweptTable &table,
    const std::map<std::string, std::string> &literals)
{
    // SQL accepts no empty list of columns, so a record that is Null everywhere needs its own form
    // of INSERT.
    if (literals.empty()) {
        practice.exec(table.file, "INSERT INTO " + sqlName(table.table) + " DEFAULT VALUES");
        return;
    }
    std::string names, values;
    // The values are SQL literals, already quoted by the caller: 'Couronne' with its quotes for a
    // text, 42 bare for a number. Names and values grow in the same pass, so they stay in step
    // whatever the map's order.
    for (const auto &[name, literal] : literals) {
        names += (names.empty() ? "" : ", ") + sqlName(name);
        values += (values.empty() ? "" : ", ") + literal;
    }
    practice.exec(table.file,
        "INSERT INTO " + sqlName(table.table) + " (" + names + ") VALUES (" + values + ")");
}

// What a Null of a listed field holds after the cleanup, as the column stores it.
engine::Value storedDefault(const Rule &rule, const std::string &type)
{
    // Tested before the type, since a rule without a value has no text to read; false is expected
    // as the integer 0.
    if (!rule.text)
        return engine::Value(std::int64_t(0)); // false
    // The same rule is stored in two ways: "3" for LatenceFSE is the integer 3 in an INTEGER
    // column and the text "3" in a TEXT one. std::stoll throws on an empty or blank text, so a
    // rule checked against an INTEGER column must hold a number.
    if (type == "INTEGER")
        return engine::Value(std::int64_t(std::stoll(*rule.text)));
    return engine::Value(*rule.text);
}

// Looks only at the first records, as many as rows says, so that the failure test can ask about
// the part written before the stop. With 0 it looks up no field at all, which matters for the
// Cabinet table whose Polynesie column was dropped: at() would throw there.
void expectNoListedNull(const Practice &practice, const SweptTable &table, std::size_t rows)
{
    auto all = dump(practice, table);
    for (std::size_t i = 0; i < rows && i < all.size(); ++i)
        for (const Rule &rule : table.rules)
            EXPECT_FALSE(all[i].at(rule.field).isNull())
                << table.table << " record " << i + 1 << " field " << rule.field;
}

// ------------------------------------------------------------------------------------------
// Every rule, on both kinds of column for the "text or number" fields.

// Builds every swept file; each table gets the unlisted column and four records:
//   1. Null in every listed field, a value in every other one;
//   2. to 4. the empty text, "0" or one blank in every listed text column (0, 7 or -3 in a number
//      column, false or true in a yes/no one) and Null in every unlisted field.
void buildRuleFixture(Practice &practice, bool numberColumns)
{
    for (std::string_view file : kSweptFiles)
        practice.createFile(file, numberColumns);
    for (const SweptTable &table : sweptTables()) {
        // Added before columnsOf is called, so the new column is among those filled below. It also
        // gives every table at least one unlisted field.
        practice.exec(table.file,
            "ALTER TABLE " + sqlName(table.table) + " ADD COLUMN " + sqlName(kUnlisted) + " TEXT");
        std::vector<ColumnDecl> columns = columnsOf(practice, table);
        // The listed fields are left out of this map, and insert leaves them Null; this is the
        // record on which every rule has to act.
        std::map<std::string, std::string> first;
        for (const ColumnDecl &column : columns)
            if (!listed(table, column.name))
                first[column.name] = column.type == "TEXT" ? "'gardé'" : "42";
        insert(practice, table, first);
        // One entry per column type, three values each. In a yes/no column -1 is true and 0 is
        // false, and the third value repeats the first, as there are only two to try.
        const std::map<std::string, std::vector<std::string>> fillers {
            {"TEXT", {"''", "'0'", "' '"}}, {"INTEGER", {"0", "7", "-3"}},
            {"BIT", {"0", "-1", "0"}}};
        // Filler 0 makes record 2, filler 1 record 3 and filler 2 record 4. Filler 1, for example,
        // puts '0' in the text columns, 7 in the number ones and -1 in the yes/no ones. The
        // unlisted fields are left out and so hold Null, which shows a cleanup that fills more
        // than its lists.
        for (std::size_t filler = 0; filler < 3; ++filler) {
            std::map<std::string, std::string> values;
            for (const ColumnDecl &column : columns)
                if (listed(table, column.name))
                    values[column.name] = fillers.at(column.type)[filler];
            // A column type other than the three in fillers would already have thrown at the
            // lookup above, so a new type in the catalogue cannot go untested.
            insert(practice, table, values);
        }
    }
}

// The parameter is handed to createFile as numberColumns: true declares the "text or number"
// fields as numbers.
class CleanupRules : public ::testing::TestWithParam<bool>
{
};

TEST_P(CleanupRules, EveryListedNullTakesItsDefaultAndNothingElseChanges)
{
    Practice practice;
    buildRuleFixture(practice, GetParam());
    // Keyed by table and not by file, since the two tables of Param.mdb need separate entries.
    std::map<std::string_view, std::vector<std::map<std::string, engine::Value>>> before;
    for (const SweptTable &table : sweptTables())
        before[table.table] = dump(practice, table);

    job::CommandResult result = practice.run("cmdPurgeval");

    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    // The whole list of events is compared: busy and normal come once for the entire run, not once
    // per table, and the closing message comes after normal.
    EXPECT_EQ(practice.ui.events,
        (std::vector<std::string> {"busy", "normal", "message: Opération terminée..."}));
    for (const SweptTable &table : sweptTables()) {
        SCOPED_TRACE(std::string(table.table));
        auto after = dump(practice, table);
        // Four records as before, so the run neither added nor deleted any; the check must also
        // precede after[0] and the loop up to record 4.
        ASSERT_EQ(after.size(), 4u);
        // The declared type decides how a default is stored, so it is read from the database,
        // which differs between the two parameters.
        std::map<std::string, std::string> types;
        for (const ColumnDecl &column : columnsOf(practice, table))
            types[column.name] = column.type;
        for (const Rule &rule : table.rules) {
            SCOPED_TRACE(rule.field);
            EXPECT_EQ(after[0].at(rule.field), storedDefault(rule, types.at(rule.field)))
                << describe(after[0].at(rule.field));
        }
        // Record 1 had a value in each unlisted field, so this catches a cleanup that overwrites
        // one; Nulls in unlisted fields are checked on records 2 to 4.
        for (const auto &[name, value] : before[table.table][0]) {
            if (!listed(table, name)) {
                EXPECT_EQ(after[0].at(name), value) << "unlisted field " << name;
            }
        }
        // Values that are not Null stay as they are, and so do Nulls the lists do not name;
        // Complet2 alone also replaces the empty text.
        for (std::size_t row = 1; row < 4; ++row) {
            // A copy of the record as it was, corrected for the one permitted change, then
            // compared whole, so every field counts, listed or not.
            auto expected = before[table.table][row];
            // In practice this touches record 2, whose text columns hold the empty text. Records 3
            // and 4 hold "0" and one blank in Complet2, and must keep them.
            if (table.table == cat::kFisoinParPrat && expected.at("Complet2") == engine::Value(""))
                expected.at("Complet2") = engine::Value(" ");
            EXPECT_EQ(after[row], expected) << "record " << row + 1;
        }
    }
}

TEST_P(CleanupRules, ASecondRunChangesNothing)
{
    Practice practice;
    buildRuleFixture(practice, GetParam());
    // The first run has to complete, otherwise the comparison below would only show that two
    // failed runs agree.
    ASSERT_EQ(practice.run("cmdPurgeval").status, job::CommandResult::Status::Completed);
    // Taken after the first run, not before it, and kept by index in the order of sweptTables().
    // The replaced empty text of Complet2 is by then one blank, which the second run must leave
    // alone.
    std::vector<std::vector<std::map<std::string, engine::Value>>> first;
    for (const SweptTable &table : sweptTables())
        first.push_back(dump(practice, table));

    job::CommandResult result = practice.run("cmdPurgeval");

    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    for (std::size_t i = 0; i < sweptTables().size(); ++i)
        EXPECT_EQ(dump(practice, sweptTables()[i]), first[i]) << sweptTables()[i].table;
}

INSTANTIATE_TEST_SUITE_P(Columns, CleanupRules, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool> &row) {
        // GoogleTest accepts only letters, digits and underscores here, and each name must be
        // unique within the suite.
        return row.param ? "NumberColumns" : "TextColumns";
    });

TEST(Cleanup, EmptyTablesAreSkippedAndTheRunGoesOn)
{
    Practice practice;
    for (std::string_view file : kSweptFiles)
        practice.createFile(file);
    // Patient is the last table of the run, so its record is filled only if the run went past the
    // six empty tables before it.
    const SweptTable &patients = sweptTables().back();
    // The empty map inserts one record with Null in every field.
    insert(practice, patients, {});

    job::CommandResult result = practice.run("cmdPurgeval");

    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    // The closing message is the only one: an empty table is passed over without a word to the
    // user.
    EXPECT_EQ(practice.ui.messages, std::vector<std::string> {"Opération terminée..."});
    expectNoListedNull(practice, patients, 1);
    // The bound leaves out the last table, the only one with a record; the others must still be
    // empty, so no record was added to them.
    for (std::size_t i = 0; i + 1 < sweptTables().size(); ++i)
        EXPECT_TRUE(dump(practice, sweptTables()[i]).empty());
}

// ------------------------------------------------------------------------------------------
// What stops the run.

std::size_t indexOf(std::string_view table)
{
    for (std::size_t i = 0; i < sweptTables().size(); ++i)
        if (sweptTables()[i].table == table)
            return i;
    // A name that is not in the list stops the test instead of pointing it at the wrong table.
    throw std::logic_error("no swept table " + std::string(table));
}

// Replaces a table's column declaration, then fills the table with records 1 to 3 given.
void redeclare(Practice &practice, std::string_view tableName, const std::string &from,
    const std::string &to, const std::vector<std::map<std::string, std::string>> &rows)
{
    // The SQL built here declares this one table, so the helper suits Actes and Recette, whose
    // files hold a single swept table, and not Param, which holds two.
    const SweptTable &table = sweptTables()[indexOf(tableName)];
    std::string sql = cat::createTableSql(cat::table(table.table));
    std::size_t at = sql.find(from);
    // If the catalogue's wording of the declaration changes, the replacement would otherwise do
    // nothing. A failed ASSERT returns from this helper only: the test is marked as failed but
    // goes on with the table as it was.
    ASSERT_NE(at, std::string::npos) << sql;
    sql.replace(at, from.size(), to);
    Practice::createDatabase(practice.dataFolder() / std::string(table.file), sql);
    // An empty map among the rows gives a record with Null in every field, which the failure cases
    // use as their record 2.
    for (const auto &row : rows)
        insert(practice, table, row);
}

struct FailureCase
{
    const char *name;
    // Called once the files exist and hold their records, and before the state to compare with is
    // taken.
    std::function<void(Practice &)> spoil;
    std::string_view failingTable;
    // Counted from 1, like the enregistrement in the message, so the records before it number one
    // less.
    std::size_t failingRecord; // 0: the run stops before the table's first record
    // The whole line is compared, so it must name the table, field and record exactly as far as
    // the failure knows them: a missing file names only the file.
    std::string error;
};

// Must stay above kFailures, whose messages are built from it: constants in one source file are
// initialised in the order they are written.
const std::string kData = "C:\\Base\\Fichiers\\";

// The cases stop the run at different depths: before a table's first record, at record 1, and at
// record 2 with one record already written.
const FailureCase kFailures[] = {
    {"MissingFile",
        [](Practice &practice) { std::filesystem::remove(practice.dataFolder() / "Fisoin.mdb"); },
        cat::kFisoinParPrat, 0, "Fichier introuvable - fichier " + kData + "Fisoin.mdb"},
    {"MissingTable", [](Practice &practice) { practice.exec(cat::kParam, "DROP TABLE Praticien"); },
        cat::kPraticien, 0,
        "Table ou requête source introuvable - fichier " + kData + "Param.mdb, table Praticien"},
    {"MissingListedField",
        [](Practice &practice) {
            // Polynesie is the last field of Cabinet's list, so the fields before it have their
            // defaults ready when the failure comes. The test still expects record 1 unchanged,
            // which shows that a record is written whole or not at all.
            practice.exec(cat::kParam, "ALTER TABLE Cabinet DROP COLUMN Polynesie");
        },
        cat::kCabinet, 1,
        "Élément non trouvé dans cette collection - fichier " + kData
            + "Param.mdb, table Cabinet, champ Polynesie, enregistrement 1"},
    {"EmptyTextRefusedByATextColumn",
        [](Practice &practice) {
            // The default of Libellé is the empty text, which the CHECK refuses. Record 1 has a
            // Libellé, so its other fields are filled and saved; record 2 has Null there and stops
            // the run; record 3 would pass but must not be reached.
            redeclare(practice, cat::kTabActes, "\"Libellé\" TEXT",
                "\"Libellé\" TEXT CHECK (\"Libellé\" <> '')",
                {{{"Libellé", "'Couronne'"}}, {}, {{"Libellé", "'Inlay'"}}});
        },
        cat::kTabActes, 2,
        "Le champ ne peut pas être une chaîne de longueur nulle - fichier " + kData
            + "Actes.mdb, table Actes, champ Libellé, enregistrement 2"},
    {"EmptyTextRefusedByANumberColumn",
        [](Practice &practice) {
            // The default of Rcodepraticien is the empty text, which is no number. Records 1 and 3
            // already hold one and need no default, so record 2 is the first to fail.
            redeclare(practice, cat::kTabRecet, "\"Rcodepraticien\" TEXT",
                "\"Rcodepraticien\" INTEGER",
                {{{"Rcodepraticien", "1"}}, {}, {{"Rcodepraticien", "3"}}});
        },
        cat::kTabRecet, 2,
        "Type de données incompatible - fichier " + kData
            + "Recette.mdb, table TabRecet, champ Rcodepraticien, enregistrement 2"},
};

class CleanupFailure : public ::testing::TestWithParam<FailureCase>
{
};

// Records 1 to 3 of every table hold Null in every field; then the case spoils one thing.
TEST_P(CleanupFailure, StopsAtTheRecordKeepingWhatWasWrittenBefore)
{
    const FailureCase &failure = GetParam();
    Practice practice;
    for (std::string_view file : kSweptFiles)
        practice.createFile(file);
    // The unspoiled tables keep these three records, and the count must match the 3 given to
    // expectNoListedNull below.
    for (const SweptTable &table : sweptTables())
        for (int i = 0; i < 3; ++i)
            insert(practice, table, {});
    failure.spoil(practice);
    // Taken after the case has spoiled the practice, so what the spoiling changed is not put down
    // to the run.
    std::vector<std::vector<std::map<std::string, engine::Value>>> before;
    for (const SweptTable &table : sweptTables()) {
        // The file is checked first and && stops there, so no query is made on the file that
        // MissingFile removed. A table dropped from a file still there is found through
        // sqlite_schema.
        bool present = std::filesystem::exists(practice.dataFolder() / std::string(table.file))
            && !practice
                    .query(table.file,
                        "SELECT 1 FROM sqlite_schema WHERE name = '" + std::string(table.table)
                            + "'")
                    .empty();
        // An absent table gets an empty entry rather than none, which keeps before[i] and
        // sweptTables()[i] on the same table.
        before.push_back(
            present ? dump(practice, table) : std::vector<std::map<std::string, engine::Value>> {});
    }

    job::CommandResult result = practice.run("cmdPurgeval");

    EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
    EXPECT_EQ(errorLine(result), failure.error);
    EXPECT_TRUE(practice.ui.messages.empty()) << "no closing message after an error";
    // The table's place in the run splits the checks: tables before it are finished, tables after
    // it were never started. With Praticien missing, Cabinet stays swept although it is in the
    // same file, and Patient is untouched.
    std::size_t failing = indexOf(failure.failingTable);
    for (std::size_t i = 0; i < sweptTables().size(); ++i) {
        const SweptTable &table = sweptTables()[i];
        SCOPED_TRACE(std::string(table.table));
        if (i < failing) {
            // Work done on earlier tables is kept after the error, not rolled back.
            expectNoListedNull(practice, table, 3);
        } else if (!before[i].empty()) {
            // The failing table keeps the records written before the failing one; that record
            // and the later ones, and every later table, are as they were.
            std::size_t written =
                i == failing && failure.failingRecord > 0 ? failure.failingRecord - 1 : 0;
            // With a failing record of 2, written is 1: record 1 must have its defaults, and
            // records 2 and 3 are compared with the state before. With 0 or 1 written is 0, and
            // every record must be unchanged.
            expectNoListedNull(practice, table, written);
            auto after = dump(practice, table);
            // The sizes must agree before the loop reads both lists at the same index.
            ASSERT_EQ(after.size(), before[i].size());
            for (std::size_t row = written; row < after.size(); ++row)
                EXPECT_EQ(after[row], before[i][row]) << "record " << row + 1;
        }
    }
}

// Each case's name becomes part of its test's name, so it may hold only letters, digits and
// underscores and must differ from the others.
INSTANTIATE_TEST_SUITE_P(Cleanup, CleanupFailure, ::testing::ValuesIn(kFailures),
    [](const ::testing::TestParamInfo<FailureCase> &row) { return row.param.name; });

} // namespace

} // namespace purgeval::test
