// The repairs that give fields of every record a value computed from the one each holds write a
// chunk of records per statement; what they leave must be exactly what the walk record by
// record (Edit, read each field, set it where the rewrite gives a value, Update, MoveNext)
// leaves: the same values as stored, the same counts in the report, and on a refusal or a stop
// the same records before it and the same error.

#include "engine/walks/RewriteEveryRecord.h"

#include "engine/Database.h"
#include "support/EngineConnection.h"
#include "support/EnginePractice.h"
#include "support/ValuePrint.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace purgeval::test {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFile = "Essai.mdb";
const std::string kCreate =
    "CREATE TABLE Essai (Texte TEXT, Nombre INTEGER, Decimal DOUBLE, Libre, Cle INTEGER)";

// Amounts with full stops or commas, words, the empty text, numbers kept as text or as numbers,
// blobs and Null, at random.
void fillEssai(const fs::path &file, int records)
{
    std::mt19937 random(13);
    const std::vector<std::string> values {"NULL", "'12.50'", "'1.234.50'", "'81,99'", "'125'",
        "''", "'douze'", "' 7 '", "12", "112.5", "0", "x'31322E35'"};
    std::string sql = "BEGIN;";
    for (int record = 0; record < records; ++record) {
        sql += "INSERT INTO Essai VALUES (";
        for (int column = 0; column < 4; ++column)
            sql += values[random() % values.size()] + ", ";
        sql += std::to_string(random() % 100000) + ");";
    }
    EnginePractice::execAt(file, sql + "COMMIT;");
}

using RewriteOf = std::function<std::optional<engine::Value>(const engine::Value &)>;

// The full stops of a value that is not Null turned into commas.
const RewriteOf kCommas = [](const engine::Value &value) -> std::optional<engine::Value> {
    if (value.isNull())
        return std::nullopt;
    std::string text = value.toText();
    std::replace(text.begin(), text.end(), '.', ',');
    return engine::Value(text);
};
// "0" where the value is no number.
const RewriteOf kZero = [](const engine::Value &value) -> std::optional<engine::Value> {
    if (value.number())
        return std::nullopt;
    return engine::Value("0");
};

struct Outcome
{
    std::vector<Row> rows;
    std::string error;
    engine::TableCounts counts;
    bool backup = false;
};

// Rewrites, chunk by chunk (or, with byWalk, record by record), the fields of the selection, in
// a practice of its own whose file is a copy of the one given.
Outcome rewrite(const fs::path &file, const std::string &selection,
    const std::vector<std::pair<const char *, RewriteOf>> &fields, bool byWalk,
    const std::function<void(EnginePractice &)> &prepare = {})
{
    EnginePractice practice;
    fs::copy_file(file, practice.dataFolder() / std::string(kFile));
    if (prepare)
        prepare(practice);
    Outcome outcome;
    practice.engine.beginCommand("Essai");
    practice.engine.setBeforeFirstWrite([&outcome](engine::Database &) { outcome.backup = true; });
    try {
        engine::RecordSet rows = practice.open(kFile).openRecordset(selection);
        std::vector<engine::Rewrite> rewrites;
        for (const auto &[name, of] : fields)
            rewrites.push_back({rows.fieldIndex(name), of});
        if (byWalk) {
            while (!rows.eof()) {
                rows.edit();
                for (const engine::Rewrite &field : rewrites)
                    if (std::optional<engine::Value> value =
                            field.rewrite(rows.fieldAt(field.column)))
                        rows.setFieldAt(field.column, *value);
                rows.update();
                rows.moveNext();
            }
        } else {
            engine::walks::rewriteEveryRecord(rows, rewrites);
        }
        rows.close();
    } catch (const std::exception &error) {
        outcome.error = error.what();
    }
    practice.engine.endCommand();
    outcome.rows = practice.query(kFile,
        "SELECT _rowid_, quote(Texte), quote(Nombre), quote(Decimal), quote(Libre) FROM Essai "
        "ORDER BY _rowid_");
    outcome.counts = practice.engine.report().commands.back().tables.at(0);
    return outcome;
}

void expectSame(const Outcome &chunked, const Outcome &walked)
{
    EXPECT_EQ(chunked.error, walked.error);
    EXPECT_EQ(chunked.rows, walked.rows);
    EXPECT_EQ(chunked.counts.read, walked.counts.read);
    EXPECT_EQ(chunked.counts.changed, walked.counts.changed);
    EXPECT_EQ(chunked.counts.fieldChanges, walked.counts.fieldChanges);
    EXPECT_EQ(chunked.backup, walked.backup);
}

class RewriteEveryRecordTest : public ::testing::Test
{
protected:
    RewriteEveryRecordTest() { EnginePractice::createDatabase(file(), kCreate); }
    fs::path file() const { return m_folder.path() / "Essai.mdb"; }

private:
    TemporaryFolder m_folder;
};

TEST_F(RewriteEveryRecordTest, LeavesWhatTheWalkLeaves)
{
    fillEssai(file(), 5000); // three chunks, the last one short
    struct Case
    {
        const char *name;
        std::string selection;
        std::vector<std::pair<const char *, RewriteOf>> fields;
    };
    const Case cases[] = {
        // Texts, numbers written as text into a column of no type; blobs read as their text.
        {"CommasInTextAndUntyped", "select * from Essai", {{"Texte", kCommas}, {"Libre", kCommas}}},
        // Keys in no order: the chunks are lists of keys.
        {"SelectionInAnotherOrder", "select * from Essai order by Cle",
            {{"Texte", kCommas}, {"Libre", kCommas}}},
        {"WhereLeavesGaps", "select * from Essai where Cle % 3 <> 0",
            {{"Texte", kCommas}, {"Libre", kCommas}}},
        // "0" converted for a number and a decimal column; numbers kept as they are stored.
        {"ZeroIntoNumberColumns", "select Nombre, Decimal from Essai",
            {{"Nombre", kZero}, {"Decimal", kZero}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome chunked = rewrite(file(), c.selection, c.fields, false);
        Outcome walked = rewrite(file(), c.selection, c.fields, true);
        ASSERT_EQ(walked.error, "");
        EXPECT_GT(walked.counts.changed, 300);
        expectSame(chunked, walked);
    }
}

// No record has a value to change: nothing is written, so no backup is taken.
TEST_F(RewriteEveryRecordTest, WritesNothingWhereEveryValueStays)
{
    EnginePractice::execAt(file(),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO Essai (Texte, Libre) SELECT '12,50', NULL FROM n");
    const std::vector<std::pair<const char *, RewriteOf>> fields {
        {"Texte", kCommas}, {"Libre", kCommas}};
    Outcome chunked = rewrite(file(), "select * from Essai", fields, false);
    Outcome walked = rewrite(file(), "select * from Essai", fields, true);
    EXPECT_FALSE(chunked.backup);
    EXPECT_EQ(chunked.counts.changed, 0);
    expectSame(chunked, walked);
}

// A value the column refuses, a record the file refuses in a later chunk, a stop asked while a
// chunk is written: the records before it written, that one and the rest kept.
TEST_F(RewriteEveryRecordTest, StopsAtTheRefusedRecordOrTheStop)
{
    fillEssai(file(), 5000);
    struct StopAfter
    {
        engine::Monitor *monitor;
        int updates;
    };
    StopAfter stop {nullptr, 0};
    // The text of every value but Null, which a number column refuses where it is no number.
    const RewriteOf asText = [](const engine::Value &value) -> std::optional<engine::Value> {
        if (value.isNull())
            return std::nullopt;
        return engine::Value(value.toText() + " ");
    };
    struct Case
    {
        const char *name;
        std::string selection;
        std::vector<std::pair<const char *, RewriteOf>> fields;
        std::function<void(EnginePractice &)> prepare;
        std::string error;
    };
    const Case cases[] = {
        {"ValueRefused", "select * from Essai", {{"Texte", kCommas}, {"Nombre", asText}},
            [](EnginePractice &practice) {
                practice.exec(kFile,
                    "UPDATE Essai SET Nombre = _rowid_ % 7;"
                    "UPDATE Essai SET Nombre = 'abc' WHERE _rowid_ = 3210");
            },
            "Type de données incompatible - fichier C:\\Base\\Fichiers\\Essai.mdb, table Essai, "
            "champ Nombre, enregistrement 3210"},
        {"RecordRefused", "select * from Essai", {{"Texte", kCommas}, {"Libre", kCommas}},
            [](EnginePractice &practice) {
                practice.exec(kFile,
                    "UPDATE Essai SET Texte = '1.5' WHERE _rowid_ = 4321;"
                    "CREATE TRIGGER refus BEFORE UPDATE ON Essai WHEN old._rowid_ = 4321 "
                    "BEGIN SELECT RAISE(ABORT, 'refus'); END;");
            },
            "Valeur refusée par la base de données (refus) - fichier "
            "C:\\Base\\Fichiers\\Essai.mdb, table Essai, enregistrement 4321"},
        // Only the fields rewritten: the walk writes no record it leaves as stored, so that both
        // writes count the same updates.
        {"Stopped", "select Texte, Libre from Essai", {{"Texte", kCommas}, {"Libre", kCommas}},
            [&stop](EnginePractice &practice) {
                stop = {&practice.engine.monitor(), 2500};
                sqlite3_update_hook(
                    engineConnection(practice, kFile),
                    [](void *context, int, const char *, const char *, sqlite3_int64) {
                        auto *s = static_cast<StopAfter *>(context);
                        if (--s->updates == 0)
                            s->monitor->requestCancel();
                    },
                    &stop);
            },
            "Opération annulée"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome chunked = rewrite(file(), c.selection, c.fields, false, c.prepare);
        Outcome walked = rewrite(file(), c.selection, c.fields, true, c.prepare);
        EXPECT_EQ(walked.error, c.error);
        EXPECT_GT(walked.counts.changed, 600);
        expectSame(chunked, walked);
    }
}

} // namespace

} // namespace purgeval::test
