/*
 * Checks two commands that set Validé in the table Actes: Command2 for acts dated before the text
 * typed in a box, and ValideHN for acts whose code is HN. Each test writes acts in a known order,
 * runs the command by its control name and compares the Validé column position by position through
 * validated. The two treat a Null in Validé differently: Command2 turns it into true when the date
 * matches, ValideHN leaves it Null.
 */
#include "RepairsTesting.h"

#include <gtest/gtest.h>

namespace purgeval::test {

namespace {

// Acts by date, each showing one rule of the validation before "20240101".
const Fields kDatedActs[] = {
    {{"DateActe", "20231231"}, {"Validé", engine::Value(false)}, {"Libellé", "veille"}},
    {{"DateActe", "20240101"}, {"Validé", engine::Value(false)}, {"Libellé", "le jour même"}},
    {{"DateActe", ""}, {"Validé", engine::Value(false)}, {"Libellé", "date vide"}},
    {{"DateActe", engine::Value::null()}, {"Validé", engine::Value(false)},
        {"Libellé", "date Null"}},
    {{"DateActe", "20230615"}, {"Validé", engine::Value(true)}, {"Libellé", "déjà validé"}},
    {{"DateActe", "20250101"}, {"Validé", engine::Value::null()}, {"Libellé", "plus tard"}},
};

// Inserts the acts in array order, the order on which the expected lists of the date cases rely.
// The file must not exist yet in the practice.
void fillDated(Practice &practice)
{
    practice.createFile(catalogue::kActes);
    Script sql;
    for (const Fields &act : kDatedActs)
        sql += insertInto("Actes", act);
    practice.exec(catalogue::kActes, sql);
}

// Reads one value for each act, in insertion order, so that a position in the result identifies
// the act.
std::vector<engine::Value> validated(const Practice &practice)
{
    return column(practice, catalogue::kActes, "SELECT \"Validé\" FROM Actes ORDER BY _rowid_");
}

} // namespace

TEST(ValidationActes, ValidatesTheActsBeforeTheTypedDate)
{
    struct Case
    {
        const char *name;
        std::string typed;
        std::vector<engine::Value> validated; // Validé of the six acts, in order, after the command
    };
    // True reads back from the file as -1, so the act written with Value(true) is expected as t.
    const engine::Value t(-1), f(0), null = engine::Value::null();
    // The comparison is strict and textual. For "20240101", "20231231" is less and gets validated,
    // the same day is not, the empty date sorts before any other text and is validated, and a Null
    // date never matches. With "x'); DROP…" every date sorts before the letter x, so even the 2025
    // act goes from Null to true. An empty box matches nothing, since no text is less than an
    // empty one.
    const Case cases[] = {
        {"FirstOfJanuary", "20240101", {t, f, t, f, t, null}},
        {"EmptyBox", "", {f, f, f, f, t, null}},
        // Compared as text, character by character, whatever the form.
        {"DayFirst", "01/01/2024", {f, f, t, f, t, null}},
        // Quotes reach the engine inside the parameter: they change only which acts match.
        {"QuoteOr", "2024' OR '1'='1", {t, f, t, f, t, null}},
        {"QuoteDrop", "x'); DROP TABLE Actes; --", {t, t, t, f, t, t}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new practice for each case, because acts validated by one case would distort the next.
        Practice practice;
        fillDated(practice);
        // Must be set before the run, which takes its date from it.
        practice.ui.dateValidationText = c.typed;

        job::CommandResult result = practice.run("Command2");

        ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
        EXPECT_EQ(practice.ui.events, (std::vector<std::string> {"message: Opération terminée !"}));
        EXPECT_EQ(validated(practice), c.validated);
        // Dates and labels must be unchanged, and the table still there after the DROP text. The
        // act with a Null date is left out because joining Null to a text gives Null.
        EXPECT_EQ(column(practice, catalogue::kActes,
                      "SELECT DateActe || '/' || \"Libellé\" FROM Actes WHERE DateActe IS NOT "
                      "NULL ORDER BY _rowid_"),
            (std::vector<engine::Value> {"20231231/veille", "20240101/le jour même", "/date vide",
                "20230615/déjà validé", "20250101/plus tard"}));
    }
}

TEST(ValidationActes, SecondRunChangesNothingMore)
{
    Practice practice;
    fillDated(practice);
    practice.ui.dateValidationText = "20240101";
    ASSERT_EQ(practice.run("Command2").status, job::CommandResult::Status::Completed);
    // Taken after the first run, so the comparison below covers only what the second one does.
    auto once = practice.query(catalogue::kActes, "SELECT * FROM Actes");

    ASSERT_EQ(practice.run("Command2").status, job::CommandResult::Status::Completed);
    EXPECT_EQ(practice.query(catalogue::kActes, "SELECT * FROM Actes"), once);
}

TEST(ValideHN, ValidatesTheHNActsNotValidatedYet)
{
    Practice practice;
    practice.createFile(catalogue::kActes);
    const engine::Value t(-1), f(0), null = engine::Value::null();
    struct Act
    {
        const char *name;
        engine::Value codeSecu, validated, after;
    };
    // The code is matched without regard to letter case but with its spaces, so "hn" is validated
    // and " HN" is not. A Null in Validé does not count as not validated and stays Null.
    const Act acts[] = {
        {"NotValidated", "HN", f, t},
        {"SmallLetters", "hn", f, t},
        {"AlreadyValidated", "HN", t, t},
        {"ValidatedNull", "HN", null, null},
        {"OtherCode", "AMO", f, f},
        {"SpacesAround", " HN", f, f},
    };
    // One insert for each act keeps the records in array order, which lets after[i] be compared
    // with acts[i].
    for (const Act &act : acts)
        practice.exec(catalogue::kActes,
            insertInto("Actes", {{"CodeSecu", act.codeSecu}, {"Validé", act.validated}}));

    job::CommandResult result = practice.run("ValideHN");

    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    EXPECT_EQ(practice.ui.events, (std::vector<std::string> {"message: Opération terminée !"}));
    auto after = validated(practice);
    ASSERT_EQ(after.size(), std::size(acts));
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(acts[i].name);
        EXPECT_EQ(after[i], acts[i].after);
    }

    // Nothing is left to validate: a second run writes nothing at all.
    practice.exec(catalogue::kActes,
        "CREATE TRIGGER Changed AFTER UPDATE ON Actes BEGIN "
        "SELECT RAISE(ABORT, 'changed'); END;");
    // The trigger aborts any UPDATE that reaches a row, even one writing the value already there,
    // which comparing values would miss. Completed therefore means that no row was updated. The
    // trigger has to be created after the first run, which does update rows.
    EXPECT_EQ(practice.run("ValideHN").status, job::CommandResult::Status::Completed);
}

} // namespace purgeval::test
