/*
 * Stores the same list of numbers in one field of four tables, runs cmdChangeNumPraticienDURLAC,
 * and compares what the tables hold afterwards. fill writes one row per entry of kNumbers for each
 * entry of kPasses, and numbers reads them back in insertion order, so row i always answers to
 * kNumbers[i]. The later tests add columns of numbers, a second run over mended data, and a pass
 * that fails because its file is gone.
 */
#include "RepairsTesting.h"

#include <gtest/gtest.h>

namespace purgeval::test {

namespace {

// Each value shows one rule: the number as stored, and after the command.
struct Number
{
    const char *name;
    engine::Value before, after;
};

// Zero is recognised by its numeric value, not by its text: " 0 " and "00" both become "3". A
// value that is not zero, or not a number, must come back exactly as stored.
const Number kNumbers[] = {
    {"Zero", "0", "3"},
    {"SpacesAround", " 0 ", "3"},
    {"LeadingZeros", "00", "3"},
    {"One", "1", "1"},
    {"Two", "2", "2"},
    {"Three", "3", "3"},
    {"Null", engine::Value::null(), engine::Value::null()},
    // CLng gives Null for these: they are passed over instead of stopping the pass.
    {"Letters", "abc", "abc"},
    {"EmptyText", "", ""},
};

struct Pass
{
    std::string_view file;
    const char *table;
    const char *field;
    const char *untouched; // a field of the table the command must not change
};

// The order matters to FailingPassKeepsTheEarlierOnes: it removes the file of the third entry,
// then expects entry 1 changed and entry 3 not reached.
const Pass kPasses[] = {
    {catalogue::kActes, "Actes", "NumPraticien", "NumPatient"},
    {catalogue::kRecette, "TabRecet", "RNordre", "Rcodepraticien"},
    {catalogue::kReglements, "Règlements", "NumPraticien", "NumPatient"},
    {catalogue::kCommentaires, "Commentaires", "NumPraticien", "NumPatient"},
};

void fill(Practice &practice)
{
    for (const Pass &pass : kPasses) {
        practice.createFile(pass.file);
        Script sql;
        // The untouched field also gets "0", so a pass that wrote to the wrong column would show
        // up as a "3" there.
        for (const Number &n : kNumbers)
            sql += insertInto(pass.table, {{pass.field, n.before}, {pass.untouched, "0"}});
        practice.exec(pass.file, sql);
    }
}

std::vector<Row> numbers(const Practice &practice, const Pass &pass)
{
    return practice.query(pass.file,
        std::string("SELECT ") + pass.field + ", " + pass.untouched + " FROM " + pass.table
            + " ORDER BY _rowid_");
}

} // namespace

TEST(ChangeNumPraticienDURLAC, ZeroBecomesThreeInEveryPass)
{
    Practice practice;
    fill(practice);

    job::CommandResult result = practice.run("cmdChangeNumPraticienDURLAC");

    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    EXPECT_EQ(practice.ui.events, (std::vector<std::string> {"message: Fin"}));
    for (const Pass &pass : kPasses) {
        SCOPED_TRACE(pass.table);
        auto rows = numbers(practice, pass);
        // The loop below indexes kNumbers by row, so a different row count must stop the test
        // first.
        ASSERT_EQ(rows.size(), std::size(kNumbers));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(kNumbers[i].name);
            EXPECT_EQ(rows[i], (Row {kNumbers[i].after, "0"}));
        }
    }
}

TEST(ChangeNumPraticienDURLAC, NumberColumnsAndSecondRun)
{
    Practice practice;
    practice.createFile(catalogue::kActes, /*numberColumns=*/true);
    practice.createFile(catalogue::kRecette, /*numberColumns=*/true);
    practice.createFile(catalogue::kReglements, /*numberColumns=*/true);
    practice.createFile(catalogue::kCommentaires, /*numberColumns=*/true);
    practice.exec(catalogue::kActes,
        insertInto("Actes", {{"NumPraticien", engine::Value(0)}})
            + insertInto("Actes", {{"NumPraticien", engine::Value(2)}}));
    practice.exec(catalogue::kRecette, insertInto("TabRecet", {{"RNordre", engine::Value(0)}}));

    ASSERT_EQ(
        practice.run("cmdChangeNumPraticienDURLAC").status, job::CommandResult::Status::Completed);
    EXPECT_EQ(
        column(practice, catalogue::kActes, "SELECT NumPraticien FROM Actes ORDER BY _rowid_"),
        (std::vector<engine::Value> {engine::Value(3), engine::Value(2)}));
    EXPECT_EQ(column(practice, catalogue::kRecette, "SELECT RNordre FROM TabRecet"),
        (std::vector<engine::Value> {engine::Value(3)}));

    // From here any update of a row of Actes aborts. The rows now hold 3 and 2, so the second run
    // can complete only if it writes to neither.
    practice.exec(catalogue::kActes,
        "CREATE TRIGGER Changed AFTER UPDATE ON Actes BEGIN "
        "SELECT RAISE(ABORT, 'changed'); END;");
    ASSERT_EQ(
        practice.run("cmdChangeNumPraticienDURLAC").status, job::CommandResult::Status::Completed);
    EXPECT_EQ(practice.ui.messages, (std::vector<std::string> {"Fin", "Fin"}));
}

TEST(ChangeNumPraticienDURLAC, FailingPassKeepsTheEarlierOnes)
{
    Practice practice;
    fill(practice);
    // The file goes after fill has run, so the other three tables still hold their zeros when the
    // command starts.
    std::filesystem::remove(practice.dataFolder() / std::string(catalogue::kReglements));

    job::CommandResult result = practice.run("cmdChangeNumPraticienDURLAC");

    EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
    EXPECT_NE(result.error.find("Reglements.mdb"), std::string::npos) << result.error;
    // Row 0 is the "Zero" entry: already "3" in TabRecet, still "0" in Commentaires. A failed pass
    // does not undo those before it, and the ones after it do not run.
    EXPECT_EQ(numbers(practice, kPasses[1])[0], (Row {"3", "0"}));
    EXPECT_EQ(numbers(practice, kPasses[3])[0], (Row {"0", "0"}));
    EXPECT_TRUE(practice.ui.messages.empty());
}

} // namespace purgeval::test
