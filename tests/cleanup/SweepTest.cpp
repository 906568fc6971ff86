// The sweep writes a table a chunk of records at a time; what it leaves must be exactly what a
// walk rewriting every record leaves: the same values as stored, the same counts in the report,
// and on a refusal the same error at the same record.

#include "cleanup/Sweep.h"

#include "CleanupTesting.h"
#include "engine/Database.h"
#include "support/Contents.h"
#include "support/ValuePrint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace purgeval::test {

namespace {

using cleanup::FieldRule;
using cleanup::TableRules;
using cleanup::Test;

constexpr std::string_view kFile = "Essai.mdb";
const std::string kWindowsPath = "C:\\Base\\Fichiers\\Essai.mdb";

// Both kinds of column for a text default, a number, a yes/no field, a decimal, and a field
// whose empty text is replaced too.
constexpr FieldRule kRules[] = {
    {"Texte", ""},
    {"Nombre", "0"},
    {"TexteNum", "7"},
    {"Oui", cleanup::kFalse},
    {"Decimal", "1,5"},
    {"Complet2", " ", Test::NullOrEmptyText},
};
const TableRules kEssai {kFile, "Essai", kRules};

const std::string kCreate =
    "CREATE TABLE Essai (Texte TEXT, Nombre INTEGER, TexteNum TEXT, Oui BIT, Decimal DOUBLE, "
    "Complet2 TEXT, \"Hors liste\" TEXT)";

// records rows where every listed field is Null, empty, blank, a number, a number kept as
// text in a number column or an empty blob, at random; the unlisted column is Null or not.
void fillEssai(const std::filesystem::path &file, int records)
{
    std::mt19937 random(7);
    const std::vector<std::string> choices {
        "NULL", "NULL", "''", "' '", "3", "'12'", "2.25", "x''"};
    std::string sql = "BEGIN;";
    for (int record = 0; record < records; ++record) {
        sql += "INSERT INTO Essai VALUES (";
        for (int column = 0; column < 7; ++column) {
            const std::string &choice = choices[random() % choices.size()];
            sql += (column ? ", " : "") + (column == 3 && choice != "NULL" ? "-1" : choice);
        }
        sql += ");";
    }
    Practice::execAt(file, sql + "COMMIT;");
}

// The walk the sweep must match: every record put into edit mode, each listed field that
// holds no value set to its default, and written back.
void walkEveryRecord(const std::filesystem::path &file, engine::CommandReport &report)
{
    engine::Database database(kWindowsPath, file);
    database.setReport(&report);
    engine::RecordSet rows = database.openRecordset("Essai");
    while (!rows.eof()) {
        rows.edit();
        for (const FieldRule &rule : kRules)
            if (const engine::Value &value = rows.field(rule.field); value.isNull()
                || (rule.test == Test::NullOrEmptyText && value.isText() && value.text().empty()))
                rows.setField(rule.field, rule.defaultValue());
        rows.update();
        rows.moveNext();
    }
    rows.close();
}

const engine::TableCounts &countsOf(const engine::CommandReport &report)
{
    return report.tables.at(0);
}

TEST(Sweep, LeavesWhatAWalkRewritingEveryRecordLeaves)
{
    Practice practice;
    const std::filesystem::path swept = practice.dataFolder() / std::string(kFile);
    const std::filesystem::path walked = practice.root() / "walked.mdb";
    Practice::createDatabase(swept, kCreate);
    fillEssai(swept, 5000); // a few chunks, the last one short
    std::filesystem::copy_file(swept, walked);
    const auto before = contentOf(swept);

    practice.engine.beginCommand("Essai");
    cleanup::sweep(practice.job, kEssai);
    practice.engine.endCommand();
    engine::CommandReport walk;
    walkEveryRecord(walked, walk);

    ASSERT_NE(contentOf(swept), before);
    EXPECT_EQ(contentOf(swept), contentOf(walked));
    const engine::TableCounts &sweep = countsOf(practice.engine.report().commands.back());
    EXPECT_EQ(sweep.read, 5000);
    EXPECT_EQ(sweep.read, countsOf(walk).read);
    EXPECT_EQ(sweep.changed, countsOf(walk).changed);
    EXPECT_EQ(sweep.fieldChanges, countsOf(walk).fieldChanges);
}

// A refusal in a later chunk: the records before it written, that one and the rest not.
TEST(Sweep, StopsAtTheRefusedRecordOfALaterChunk)
{
    Practice practice;
    const std::filesystem::path file = practice.dataFolder() / std::string(kFile);
    Practice::createDatabase(file,
        kCreate
            + ";WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 5000) "
              "INSERT INTO Essai (\"Hors liste\") SELECT k FROM n;"
              "CREATE TRIGGER refus BEFORE UPDATE ON Essai WHEN old.\"Hors liste\" = '3001' "
              "BEGIN SELECT RAISE(ABORT, 'refus'); END;");

    practice.engine.beginCommand("Essai");
    try {
        cleanup::sweep(practice.job, kEssai);
        FAIL() << "the sweep went through the refused record";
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
