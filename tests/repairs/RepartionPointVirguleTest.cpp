/*
 * Runs the command behind cmdRepartionPointVirgule on fixture databases and checks the two amount
 * columns of three tables, where full stops must become commas. fillAll writes the same records
 * into each table, the command runs by its control name, and amounts reads the two columns back in
 * record order. Both shared arrays are used by position: rows are compared with kAmounts by index,
 * and the tests of an empty table and of a failing pass count on kTables following the order of
 * the command's passes.
 */
#include "RepairsTesting.h"

#include <gtest/gtest.h>

namespace purgeval::test {

namespace {

struct Table
{
    std::string_view file;
    // Goes unquoted into the tests' own SELECTs, so it must be a name SQL accepts bare; insertInto
    // quotes it.
    const char *table;
    const char *first; // the two amounts
    const char *second;
};

// The order matters: the failing-pass test removes the file of the middle entry, then expects
// entry 0 repaired and entry 2 untouched.
const Table kTables[] = {
    {catalogue::kReglements, "Règlements", "MontantEuros", "MontantFrancs"},
    {catalogue::kRecette, "TabRecet", "MontantEuro", "RMontant"},
    {catalogue::kActes, "Actes", "MontantEuros", "MontantFrancs"},
};

// Each record shows one rule: the two amounts before, and after the repair.
struct Amounts
{
    // Only labels a failure, through SCOPED_TRACE.
    const char *name;
    engine::Value first, second;
    engine::Value firstAfter, secondAfter;
};

// Keep FullStop first: later tests expect row 0 to be 12,50 and 81,99 after a repair. TwoFullStops
// shows that each stop is replaced, not only the first or last: 1.234.50 becomes 1,234,50.
// EmptyText and the Null records keep the two apart, as an empty text must not come back as Null
// nor the reverse.
const Amounts kAmounts[] = {
    {"FullStop", "12.50", "81.99", "12,50", "81,99"},
    {"TwoFullStops", "1.234.50", "0.5", "1,234,50", "0,5"},
    {"AlreadyComma", "12,50", "125", "12,50", "125"},
    {"EmptyText", "", "7.", "", "7,"},
    {"NullStaysNull", engine::Value::null(), "3.2", engine::Value::null(), "3,2"},
    {"BothNull", engine::Value::null(), engine::Value::null(), engine::Value::null(),
        engine::Value::null()},
};

// Creates the three files itself, so a test calls it once on a new practice, before it removes a
// file or deletes records.
void fillAll(Practice &practice)
{
    for (const Table &t : kTables) {
        practice.createFile(t.file);
        Script sql;
        for (const Amounts &a : kAmounts)
            // Libellé or Rlibelle, a field the repair must not touch, holds a full stop.
            sql += insertInto(t.table,
                {{t.first, a.first}, {t.second, a.second},
                    {std::string(t.table) == "TabRecet" ? "Rlibelle" : "Libellé", "Dr. Martin"}});
        practice.exec(t.file, sql);
    }
}

// The explicit order is what lets row i be compared with kAmounts[i]; SQL promises no order
// without it.
std::vector<Row> amounts(const Practice &practice, const Table &t)
{
    return practice.query(t.file,
        std::string("SELECT ") + t.first + ", " + t.second + " FROM " + t.table
            + " ORDER BY _rowid_");
}

} // namespace

TEST(RepartionPointVirgule, EveryFullStopOfTheAmountsBecomesAComma)
{
    Practice practice;
    fillAll(practice);

    job::CommandResult result = practice.run("cmdRepartionPointVirgule");

    ASSERT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    // The whole event list is compared, so the message must come once, and after the return to
    // "normal".
    EXPECT_EQ(practice.ui.events,
        (std::vector<std::string> {"busy", "normal", "message: Opération terminée !!!"}));
    for (const Table &t : kTables) {
        SCOPED_TRACE(t.table);
        auto rows = amounts(practice, t);
        // Stops here on a wrong count, since the loop below indexes kAmounts by row.
        ASSERT_EQ(rows.size(), std::size(kAmounts));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(kAmounts[i].name);
            EXPECT_EQ(rows[i], (Row {kAmounts[i].firstAfter, kAmounts[i].secondAfter}));
        }
        std::string libelle = std::string(t.table) == "TabRecet" ? "Rlibelle" : "Libellé";
        // Counts the records whose label still has its full stop; all six must be found, so a
        // repair that touched this column would lower the count.
        EXPECT_EQ(column(practice, t.file,
                      "SELECT count(*) FROM " + std::string(t.table) + " WHERE \"" + libelle
                          + "\" = 'Dr. Martin'"),
            (std::vector<engine::Value> {engine::Value(int(std::size(kAmounts)))}));
    }
}

TEST(RepartionPointVirgule, SecondRunChangesNothing)
{
    Practice practice;
    fillAll(practice);
    ASSERT_EQ(
        practice.run("cmdRepartionPointVirgule").status, job::CommandResult::Status::Completed);
    // One entry for each table, in kTables order, taken after the first run. Whole rows are kept,
    // so a change outside the amounts would show too.
    std::vector<std::vector<Row>> once;
    for (const Table &t : kTables)
        once.push_back(practice.query(t.file, std::string("SELECT * FROM ") + t.table));

    ASSERT_EQ(
        practice.run("cmdRepartionPointVirgule").status, job::CommandResult::Status::Completed);
    for (std::size_t i = 0; i < std::size(kTables); ++i)
        EXPECT_EQ(practice.query(kTables[i].file, std::string("SELECT * FROM ") + kTables[i].table),
            once[i]);
}

TEST(RepartionPointVirgule, AmountInANumberColumnIsWrittenBackAsTheSameNumber)
{
    Practice practice;
    // These two files hold no records but must exist, as the command opens them too and a missing
    // file makes it fail.
    practice.createFile(catalogue::kReglements);
    practice.createFile(catalogue::kRecette);
    // Replaces the usual text columns with numeric ones: SQLite gives REAL and CURRENCY columns a
    // numeric affinity, so 12.5 and 81.99 are stored as numbers.
    practice.createDatabase(practice.dataFolder() / std::string(catalogue::kActes),
        "CREATE TABLE Actes (MontantEuros REAL, MontantFrancs CURRENCY);"
        "INSERT INTO Actes VALUES (12.5, 81.99);");

    ASSERT_EQ(
        practice.run("cmdRepartionPointVirgule").status, job::CommandResult::Status::Completed);
    // The expected values are doubles, so an amount left behind as the text "12,5" would fail
    // here.
    EXPECT_EQ(practice.query(catalogue::kActes, "SELECT MontantEuros, MontantFrancs FROM Actes"),
        (std::vector<Row> {{engine::Value(12.5), engine::Value(81.99)}}));
}

TEST(RepartionPointVirgule, EmptyTableIsSkippedAndTheLaterPassesRun)
{
    Practice practice;
    fillAll(practice);
    practice.exec(catalogue::kReglements, "DELETE FROM Règlements");

    ASSERT_EQ(
        practice.run("cmdRepartionPointVirgule").status, job::CommandResult::Status::Completed);
    // Actes is the last pass, so its repaired first record proves that the emptied first table did
    // not end the run.
    EXPECT_EQ(amounts(practice, kTables[2])[0], (Row {"12,50", "81,99"}));
    EXPECT_EQ(practice.ui.messages, (std::vector<std::string> {"Opération terminée !!!"}));
}

TEST(RepartionPointVirgule, FailingPassKeepsTheEarlierOnesAndStops)
{
    Practice practice;
    fillAll(practice);
    // Must follow fillAll, which creates this file. Its loss makes the second of the three passes
    // fail.
    std::filesystem::remove(practice.dataFolder() / std::string(catalogue::kRecette));

    job::CommandResult result = practice.run("cmdRepartionPointVirgule");

    EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
    EXPECT_NE(result.error.find("Recette.mdb"), std::string::npos) << result.error;
    // The first pass is not undone by the later failure, while Actes, below, keeps its full stops
    // because its pass never ran.
    EXPECT_EQ(amounts(practice, kTables[0])[0], (Row {"12,50", "81,99"}));
    EXPECT_EQ(amounts(practice, kTables[2])[0], (Row {"12.50", "81.99"}));
    // "normal" follows "busy" even on failure, and no completion message is shown.
    EXPECT_EQ(practice.ui.events, (std::vector<std::string> {"busy", "normal"}));
}

} // namespace purgeval::test
