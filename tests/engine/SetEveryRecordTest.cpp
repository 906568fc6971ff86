// The repairs that write the same values into every record of a selection write a chunk of
// records per statement; what they leave must be exactly what the walk record by record leaves:
// the same values as stored, the same counts in the report, and on a refusal the same error at
// the same record.

#include "engine/walks/SetEveryRecord.h"

#include "engine/Database.h"
#include "support/Contents.h"
#include "support/EnginePractice.h"
#include "support/ValuePrint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace purgeval::test {

namespace {

constexpr std::string_view kFile = "Essai.mdb";
const std::string kWindowsPath = "C:\\Base\\Fichiers\\Essai.mdb";

// A text, a number, a yes/no and a decimal column, and one the selection tests.
const std::string kCreate = "CREATE TABLE Essai (Texte TEXT, Nombre INTEGER, Oui BIT, "
                            "Decimal DOUBLE, Choix INTEGER)";
// Every other record or so, with gaps of every length: the keys ascend, not one by one.
const std::string kSelection = "select * from Essai where Choix = 0";

// records rows of values already written, other values, Null, a number kept as text in a
// number column, a blob, at random.
void fillEssai(const std::filesystem::path &file, int records)
{
    std::mt19937 random(11);
    const std::vector<std::string> choices {
        "NULL", "'3'", "3", "3.0", "'03'", "-1", "0", "x'33'", "'abc'", "2.5"};
    std::string sql = "BEGIN;";
    for (int record = 0; record < records; ++record) {
        sql += "INSERT INTO Essai VALUES (";
        for (int column = 0; column < 4; ++column)
            sql += (column ? ", " : "") + choices[random() % choices.size()];
        sql += ", " + std::to_string(random() % 3 == 0 ? 1 : 0) + ");";
    }
    EnginePractice::execAt(file, sql + "COMMIT;");
}

std::vector<engine::Assignment> assignments(engine::RecordSet &rows)
{
    return {{rows.fieldIndex("Texte"), engine::Value(3)},
        {rows.fieldIndex("Nombre"), engine::Value(3)},
        {rows.fieldIndex("Oui"), engine::Value(true)},
        {rows.fieldIndex("Decimal"), engine::Value("2,5")}};
}

// The walk to match: Edit, every field set, Update, on every record of the selection.
void walkEveryRecord(const std::filesystem::path &file, engine::CommandReport &report)
{
    engine::Database database(kWindowsPath, file);
    database.setReport(&report);
    engine::RecordSet rows = database.openRecordset(kSelection);
    const std::vector<engine::Assignment> values = assignments(rows);
    while (!rows.eof()) {
        rows.edit();
        for (const engine::Assignment &assignment : values)
            rows.setFieldAt(assignment.column, assignment.value);
        rows.update();
        rows.moveNext();
    }
    rows.close();
}

const engine::TableCounts &countsOf(const engine::CommandReport &report)
{
    return report.tables.at(0);
}

TEST(SetEveryRecord, LeavesWhatTheWalkRecordByRecordLeaves)
{
    EnginePractice practice;
    const std::filesystem::path set = practice.dataFolder() / std::string(kFile);
    const std::filesystem::path walked = practice.root() / "walked.mdb";
    EnginePractice::createDatabase(set, kCreate);
    fillEssai(set, 9000); // a few chunks of the selection, the last one short
    std::filesystem::copy_file(set, walked);
    const auto before = contentOf(set);

    practice.engine.beginCommand("Essai");
    {
        engine::RecordSet rows = practice.open(kFile).openRecordset(kSelection);
        engine::walks::setEveryRecord(rows, assignments(rows));
        rows.close();
    }
    practice.engine.endCommand();
    engine::CommandReport walk;
    walkEveryRecord(walked, walk);

    ASSERT_NE(contentOf(set), before);
    EXPECT_EQ(contentOf(set), contentOf(walked));
    const engine::TableCounts &chunked = countsOf(practice.engine.report().commands.back());
    EXPECT_GT(chunked.read, 4096);
    EXPECT_EQ(chunked.read, countsOf(walk).read);
    EXPECT_EQ(chunked.changed, countsOf(walk).changed);
    EXPECT_EQ(chunked.fieldChanges, countsOf(walk).fieldChanges);
}

// A second run finds every value written: nothing is written, so no backup is taken.
TEST(SetEveryRecord, WritesNothingWhereEveryValueIsThere)
{
    EnginePractice practice;
    const std::filesystem::path file = practice.dataFolder() / std::string(kFile);
    EnginePractice::createDatabase(file,
        kCreate
            + ";WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 3000) "
              "INSERT INTO Essai SELECT '3', 3, -1, 2.5, 0 FROM n;");
    const auto before = contentOf(file);

    practice.engine.beginCommand("Essai");
    {
        engine::RecordSet rows = practice.open(kFile).openRecordset(kSelection);
        engine::walks::setEveryRecord(rows, assignments(rows));
        rows.close();
    }
    practice.engine.endCommand();

    EXPECT_EQ(contentOf(file), before);
    EXPECT_FALSE(practice.engine.report().commands.back().backup.has_value());
    EXPECT_EQ(countsOf(practice.engine.report().commands.back()).changed, 0);
}

// A refusal in a later chunk: the records before it written, that one and the rest not.
TEST(SetEveryRecord, StopsAtTheRefusedRecordOfALaterChunk)
{
    EnginePractice practice;
    const std::filesystem::path file = practice.dataFolder() / std::string(kFile);
    EnginePractice::createDatabase(file,
        kCreate
            + ";WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 5000) "
              "INSERT INTO Essai (Decimal, Choix) SELECT k, 0 FROM n;"
              "CREATE TRIGGER refus BEFORE UPDATE ON Essai WHEN old.Decimal = 3001 "
              "BEGIN SELECT RAISE(ABORT, 'refus'); END;");

    practice.engine.beginCommand("Essai");
    try {
        engine::RecordSet rows = practice.open(kFile).openRecordset(kSelection);
        engine::walks::setEveryRecord(rows, {{rows.fieldIndex("Nombre"), engine::Value(3)}});
        FAIL() << "the walk went through the refused record";
    } catch (const workstation::Error &error) {
        EXPECT_EQ(std::string(error.what()),
            "Valeur refusée par la base de données (refus) - fichier " + kWindowsPath
                + ", table Essai, enregistrement 3001");
    }
    practice.engine.endCommand();

    EXPECT_EQ(practice.query(kFile,
                  "SELECT min(rowid), max(rowid), count(*) FROM Essai WHERE Nombre IS NOT NULL"),
        (std::vector<Row> {{std::int64_t(1), std::int64_t(3000), std::int64_t(3000)}}));
    EXPECT_EQ(countsOf(practice.engine.report().commands.back()).changed, 3000);
}

} // namespace

} // namespace purgeval::test
