/*
 * Checks how cmdCreationCodeActes turns the care codes found in Actes into rows of FisoinParPrat,
 * three per code, numbered 1 to 3. act builds the fields of an act to insert and careCodes reads
 * back the rows made for one code. Fixed cases cover famindex, the copied values, codes shared by
 * several acts and repeated runs. A seeded random test then compares the whole output with a
 * slower lookup done code by code.
 */
#include "RepairsTesting.h"
#include "repairs/RepairRules.h"
#include "workstation/Characters.h"

#include <gtest/gtest.h>

#include <random>

namespace purgeval::test {

namespace {

// The order of the fields is relied on: the tests read the code back as act[0] and the coefficient
// as act[3]. MontantEuros is fixed at "99" so that the "0" expected in Montant shows that the
// act's amount is not copied.
Fields act(engine::Value codeSoin, engine::Value libelle, engine::Value codeSecu,
    engine::Value coefficient)
{
    return {{"CodeSoin", codeSoin}, {"Libellé", libelle}, {"CodeSecu", codeSecu},
        {"Coefficient", coefficient}, {"MontantEuros", "99"}};
}

// Callers pick the columns by position: 2 is Libelle, 3 Complet, 5 quantite and 7 famindex. The
// code goes through textLiteral because one of the cases holds both kinds of quote.
std::vector<Row> careCodes(const Practice &practice, const std::string &code)
{
    return practice.query(catalogue::kFisoin,
        "SELECT numeroPraticien, code, Libelle, Complet, CodeSS, quantite, "
        "Montant, famindex, Matiere, nl, Complet2 FROM FisoinParPrat WHERE code = "
            + textLiteral(code) + " ORDER BY _rowid_");
}

} // namespace

TEST(CreationCodeActes, ThreeRowsPerCodeDescribedByItsAct)
{
    Practice practice;
    practice.createFile(catalogue::kActes);
    // With number columns famindex comes back as a number, hence engine::Value(14) below; without
    // them the random test expects it as text.
    practice.createFile(catalogue::kFisoin, /*numberColumns=*/true);
    practice.exec(catalogue::kActes,
        insertInto("Actes", act("D01", "Détartrage complet bouche", "SPR", "30")));

    job::CommandResult result = practice.run("cmdCreationCodeActes");

    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    EXPECT_EQ(practice.ui.events, (std::vector<std::string> {"message: Opération terminée !"}));
    std::vector<Row> expected;
    // Libelle holds the first ten characters of the act's Libellé, "Détartrage", while Complet and
    // Complet2 hold the whole of it.
    for (const char *numeroPraticien : {"1", "2", "3"})
        expected.push_back({numeroPraticien, "D01", "Détartrage", "Détartrage complet bouche",
            "SPR", "30", "0", engine::Value(14), "", "", "Détartrage complet bouche"});
    EXPECT_EQ(careCodes(practice, "D01"), expected);
}

// Puts all the cases in one practice and runs the command once, so each code must also keep its
// values apart from those of the other codes.
TEST(CreationCodeActes, FamindexAndCopiedValuesPerCode)
{
    struct Case
    {
        const char *name;
        Fields act;
        engine::Value libelle; // of the rows made
        engine::Value famindex;
    };
    // famindex is 14 when CodeSecu without its outer spaces is exactly "SPR" and the coefficient
    // is a number other than 55 and 65. Otherwise it is 15, as for "spr", "abc" or Null. "Inlay"
    // is shorter than ten characters, so the short and the full label are the same here.
    const Case cases[] = {
        {"OtherKey", act("C1", "Inlay", "HN", "30"), "Inlay", engine::Value(15)},
        {"Coefficient55", act("C2", "Inlay", "SPR", "55"), "Inlay", engine::Value(15)},
        {"Coefficient65", act("C3", "Inlay", "SPR", "65"), "Inlay", engine::Value(15)},
        {"SpacesAround", act("C4", "Inlay", " SPR ", " 30 "), "Inlay", engine::Value(14)},
        {"SmallLetters", act("C5", "Inlay", "spr", "30"), "Inlay", engine::Value(15)},
        {"CoefficientText", act("C6", "Inlay", "SPR", "abc"), "Inlay", engine::Value(15)},
        {"CoefficientNull", act("C7", "Inlay", "SPR", engine::Value::null()), "Inlay",
            engine::Value(15)},
        {"LibelleNull", act("C8", engine::Value::null(), "SPR", "30"), engine::Value::null(),
            engine::Value(14)},
        // The code reaches the engine as a parameter, quotes and all.
        {"QuotesInCode", act("O'B\"; --", "Inlay", "SPR", "30"), "Inlay", engine::Value(14)},
    };
    Practice practice;
    practice.createFile(catalogue::kActes);
    practice.createFile(catalogue::kFisoin, /*numberColumns=*/true);
    for (const Case &c : cases)
        practice.exec(catalogue::kActes, insertInto("Actes", c.act));

    ASSERT_EQ(practice.run("cmdCreationCodeActes").status, job::CommandResult::Status::Completed);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reads the code from the first field of the act, which holds text in each of these cases.
        std::string code = c.act[0].second.text();
        auto rows = careCodes(practice, code);
        // The loop below would pass without checking anything if no row had been made, so the
        // count comes first.
        ASSERT_EQ(rows.size(), 3u);
        for (const Row &row : rows) {
            EXPECT_EQ(row[2], c.libelle);
            EXPECT_EQ(row[3], c.libelle);
            EXPECT_EQ(row[5], c.act[3].second); // quantite: the Coefficient as it is
            EXPECT_EQ(row[7], c.famindex);
        }
    }
    // Nine cases give 27 rows. The total would reveal rows made under a code that none of the
    // lookups above asks for.
    EXPECT_EQ(practice.query(catalogue::kFisoin, "SELECT count(*) FROM FisoinParPrat"),
        (std::vector<Row> {{engine::Value(3 * int(std::size(cases)))}}));
}

// Three acts share one code apart from its case, so three rows are expected, not nine. Which of
// the acts describes them is left open.
TEST(CreationCodeActes, CodeOfManyActsGivesThreeRowsFromOneAct)
{
    Practice practice;
    practice.createFile(catalogue::kActes);
    practice.createFile(catalogue::kFisoin);
    // Jet compares text without regard to case: "sc12" is the code "SC12" again.
    practice.exec(catalogue::kActes,
        insertInto("Actes", act("SC12", "Soins", "SPR", "12"))
            + insertInto("Actes", act("SC12", "Autre", "HN", "55"))
            + insertInto("Actes", act("sc12", "Encore", "SPR", "65")));

    ASSERT_EQ(practice.run("cmdCreationCodeActes").status, job::CommandResult::Status::Completed);

    auto rows = practice.query(catalogue::kFisoin,
        "SELECT numeroPraticien, Complet, CodeSS, quantite FROM "
        "FisoinParPrat ORDER BY _rowid_");
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i][0], engine::Value(std::to_string(i + 1)));
        // Compares each row with the first one, so the full label, CodeSS and quantite must be the
        // same for the three practitioners.
        EXPECT_EQ(rows[i], (Row {rows[i][0], rows[0][1], rows[0][2], rows[0][3]}));
    }
}

TEST(CreationCodeActes, SecondRunAppendsEveryRowAgainAndKeepsOthers)
{
    Practice practice;
    practice.createFile(catalogue::kActes);
    practice.createFile(catalogue::kFisoin);
    // A row that no act accounts for: it must still be there, once, after both runs.
    practice.exec(catalogue::kFisoin, insertInto("FisoinParPrat", {{"code", "ANCIEN"}}));
    practice.exec(catalogue::kActes,
        insertInto("Actes", act("A1", "Un", "SPR", "1"))
            + insertInto("Actes", act("A2", "Deux", "SPR", "2")));

    ASSERT_EQ(practice.run("cmdCreationCodeActes").status, job::CommandResult::Status::Completed);
    ASSERT_EQ(practice.run("cmdCreationCodeActes").status, job::CommandResult::Status::Completed);

    // The command does not look for rows it made before: two runs of three rows give six for each
    // code.
    EXPECT_EQ(practice.query(catalogue::kFisoin,
                  "SELECT code, count(*) FROM FisoinParPrat GROUP BY code ORDER BY code"),
        (std::vector<Row> {
            {"A1", engine::Value(6)}, {"A2", engine::Value(6)}, {"ANCIEN", engine::Value(1)}}));
}

// The command finds every code's describing act in one pass over the acts; this checks it
// against the lookup of each code, done as a first reading of the algorithm does it: the codes
// as "select distinct" lists them, each looked up as a text parameter (a Null code as the empty
// text), the first act found describing the code's three rows.
TEST(CreationCodeActes, OnePassDescribesEveryCodeAsItsLookupDoes)
{
    // Holds spellings that differ only in case, with and without an accent, next to the empty
    // text, Null, a quote and an inner space, so the one pass must group and look up codes as the
    // queries below do.
    const engine::Value codes[] = {"SC12", "sc12", "Sc12", "HN", "hn", "", engine::Value::null(),
        "O'B", "É1", "é1", "D 01", "D01"};
    const engine::Value codesSecu[] = {"SPR", " SPR ", "spr", "HN", engine::Value::null()};
    const engine::Value coefficients[] = {"30", "55", "65", " 40 ", "abc", engine::Value::null()};
    // The fixed seeds let a failure be repeated with the same build. The expected rows are worked
    // out from what was stored, so the test does not depend on which values are drawn.
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        auto pick = [&](const auto &values) {
            return values[std::uniform_int_distribution<std::size_t>(0, std::size(values) - 1)(
                random)];
        };
        Practice practice;
        practice.createFile(catalogue::kActes);
        practice.createFile(catalogue::kFisoin);
        Script inserts;
        // Sixty acts over twelve codes make repeated codes certain. The number at the end of each
        // label tells which act was chosen; the ten characters kept in Libelle are "Libellé de"
        // for each of them, so it is Complet that shows a wrong choice.
        for (int i = 0; i < 60; ++i)
            inserts += insertInto("Actes",
                act(pick(codes), "Libellé de l'acte numéro " + std::to_string(i), pick(codesSecu),
                    pick(coefficients)));
        practice.exec(catalogue::kActes, inserts);

        std::vector<Row> expected;
        // The order in which this query lists the codes is also the order expected of the rows in
        // FisoinParPrat.
        for (const engine::Value &code : column(practice, catalogue::kActes,
                 "select distinct CodeSoin collate nocase as CodeSoin from Actes")) {
            // The Null and the empty code are two entries of the list but look up the same text.
            // If both are present, the first act with an empty code is therefore described twice,
            // giving six rows.
            std::vector<Row> first = practice.query(catalogue::kActes,
                "select CodeSoin, \"Libellé\", CodeSecu, Coefficient from Actes where CodeSoin = "
                    + textLiteral(code.toText()) + " collate nocase limit 1");
            // Happens for a Null code when no act has an empty one: such a code gives no rows.
            if (first.empty())
                continue;
            // The row takes its code from the act found, not from the list, so the spelling is
            // that of the act.
            const Row &a = first.front();
            engine::Value libelle10 =
                a[1].isNull() ? a[1] : engine::Value(workstation::leftCharacters(a[1].text(), 10));
            // famindex is converted to text because this file was created without number columns.
            // The rule itself comes from repairs::famindex, so this test checks the choice of the
            // act and RepairRulesTest checks the rule.
            for (const char *numeroPraticien : {"1", "2", "3"})
                expected.push_back({numeroPraticien, a[0], libelle10, a[1], a[2], a[3], "0",
                    engine::Value(std::to_string(repairs::famindex(a[2], a[3]))), "", "", a[1]});
        }

        ASSERT_EQ(
            practice.run("cmdCreationCodeActes").status, job::CommandResult::Status::Completed);
        // Reads the whole table in insertion order, so a missing, extra or misplaced row fails as
        // well as a wrong value.
        EXPECT_EQ(practice.query(catalogue::kFisoin,
                      "SELECT numeroPraticien, code, Libelle, Complet, CodeSS, quantite, Montant, "
                      "famindex, Matiere, nl, Complet2 FROM FisoinParPrat ORDER BY _rowid_"),
            expected);
    }
}

// Having nothing to append is a normal end, with the same closing message as a run that adds rows.
TEST(CreationCodeActes, NoActsAppendsNothingAndStillReports)
{
    Practice practice;
    practice.createFile(catalogue::kActes);
    practice.createFile(catalogue::kFisoin);
    // A Null code is looked up as the empty text, which no act carries here.
    practice.exec(catalogue::kActes,
        insertInto("Actes", act(engine::Value::null(), "Sans code", "SPR", "1")));

    ASSERT_EQ(practice.run("cmdCreationCodeActes").status, job::CommandResult::Status::Completed);
    EXPECT_TRUE(practice.query(catalogue::kFisoin, "SELECT * FROM FisoinParPrat").empty());
    EXPECT_EQ(practice.ui.messages, (std::vector<std::string> {"Opération terminée !"}));
}

} // namespace purgeval::test
