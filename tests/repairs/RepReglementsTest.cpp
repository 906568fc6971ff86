/*
 * Checks that RepReglements replaces the amounts of Règlements that do not read as numbers with
 * "0", without a message, and leaves the rest of the row alone. fill stores one row per entry of
 * kPayments, and the first test compares the rows in that same order. The others cover a second
 * run and an empty table.
 */
#include "RepairsTesting.h"

#include <gtest/gtest.h>

namespace purgeval::test {

namespace {

// Each payment shows one rule: its two amounts before, and after the repair.
struct Payment
{
    const char *name;
    engine::Value francs, euros;
    engine::Value francsAfter, eurosAfter;
};

// An amount that reads as a number keeps its exact text, so " 81,99 " keeps its spaces and "12.50"
// its full stop. Null, blank, "12,50 €" and "1E3" do not count as numbers and become "0". Each
// column is judged by itself: the first row changes its francs and keeps its euros.
const Payment kPayments[] = {
    {"NullFrancsOnly", engine::Value::null(), "12,50", "0", "12,50"},
    {"EmptyAndLetters", "", "abc", "0", "0"},
    {"SpacesAround", " 81,99 ", " 12,50", " 81,99 ", " 12,50"},
    {"FullStopReads", "12.50", "-3", "12.50", "-3"},
    {"Grouped", "1 234,50", "188,18", "1 234,50", "188,18"},
    {"CurrencySign", "12,50 €", "1E3", "0", "0"},
    {"Blank", " ", "0", "0", "0"},
};

void fill(Practice &practice)
{
    practice.createFile(catalogue::kReglements);
    Script sql;
    // NomPayeur and Libellé get a Null and letters, which would become "0" if the repair reached
    // beyond the two amount columns.
    for (const Payment &p : kPayments)
        sql += insertInto("Règlements",
            {{"MontantFrancs", p.francs}, {"MontantEuros", p.euros},
                {"NomPayeur", engine::Value::null()}, {"Libellé", "abc"}});
    practice.exec(catalogue::kReglements, sql);
}

} // namespace

TEST(RepReglements, AmountsThatAreNotNumbersBecomeZeroSilently)
{
    Practice practice;
    fill(practice);

    job::CommandResult result = practice.run("RepReglements");

    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    EXPECT_TRUE(practice.ui.events.empty()); // no cursor, no message
    auto rows = practice.query(catalogue::kReglements,
        "SELECT MontantFrancs, MontantEuros, NomPayeur, \"Libellé\" FROM "
        "Règlements ORDER BY _rowid_");
    // Rows are matched to kPayments by position, so the counts must agree before the loop.
    ASSERT_EQ(rows.size(), std::size(kPayments));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(kPayments[i].name);
        EXPECT_EQ(rows[i],
            (Row {
                kPayments[i].francsAfter, kPayments[i].eurosAfter, engine::Value::null(), "abc"}));
    }
}

TEST(RepReglements, SecondRunChangesNothing)
{
    Practice practice;
    fill(practice);
    ASSERT_EQ(practice.run("RepReglements").status, job::CommandResult::Status::Completed);
    // Takes every column after the first run, so any change made by the second one shows, not just
    // in the amounts.
    auto once = practice.query(catalogue::kReglements, "SELECT * FROM Règlements");

    ASSERT_EQ(practice.run("RepReglements").status, job::CommandResult::Status::Completed);
    EXPECT_EQ(practice.query(catalogue::kReglements, "SELECT * FROM Règlements"), once);
    EXPECT_TRUE(practice.ui.events.empty());
}

// A table without rows is not an error: the command completes as silently as it does with payments
// to repair.
TEST(RepReglements, EmptyTableEndsWithoutAnyMessage)
{
    Practice practice;
    practice.createFile(catalogue::kReglements);

    ASSERT_EQ(practice.run("RepReglements").status, job::CommandResult::Status::Completed);
    EXPECT_TRUE(practice.ui.events.empty());
}

} // namespace purgeval::test
