// The commands that remove the records whose field holds some words remove a chunk of records
// per statement; what they leave must be exactly what the walk record by record (read the
// field, Delete where its text holds the words, MoveNext) leaves: the same records, the same
// counts in the report, and on a refusal or a stop the same records before it and the same
// error.

#include "engine/walks/DeleteEveryRecordContaining.h"

#include "engine/Database.h"
#include "support/EngineConnection.h"
#include "support/EnginePractice.h"
#include "support/ValuePrint.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace purgeval::test {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFile = "Essai.mdb";
const std::string kCreate = "CREATE TABLE Essai (\"Libellé\" TEXT, Libre, Cle INTEGER)";

// Texts that hold the words or nearly (small letters, an accent apart), blobs, numbers in a
// column of no type, Null, at random.
void fillEssai(const fs::path &file, int records)
{
    std::mt19937 random(12);
    const std::vector<std::string> libelles {"NULL", "'Demande d''Entente (3) : '",
        "'Voir la Demande d''Entente du 12/03'", "'demande d''entente à refaire'",
        "'Demande d''Ententé'", "x'44656D616E6465206427456E74656E7465'", "'Contrôle été'", "''",
        "x'C3A974C3A9'"};
    const std::vector<std::string> libres {
        "NULL", "12", "112.5", "'12'", "'a12b'", "x'3132'", "'douze'"};
    std::string sql = "BEGIN;";
    for (int record = 0; record < records; ++record)
        sql += "INSERT INTO Essai VALUES (" + libelles[random() % libelles.size()] + ", "
            + libres[random() % libres.size()] + ", " + std::to_string(random() % 100000) + ");";
    EnginePractice::execAt(file, sql + "COMMIT;");
}

struct Outcome
{
    std::vector<Row> rows;
    std::string error;
    std::int64_t read = 0;
    std::int64_t deleted = 0;
    bool backup = false;
};

// Deletes, chunk by chunk (or, with byWalk, record by record), the records of the selection
// whose field holds text, in a practice of its own whose file is a copy of the one given.
Outcome deleteContaining(const fs::path &file, const std::string &selection, const char *field,
    std::string_view text, bool byWalk, const std::function<void(EnginePractice &)> &prepare = {})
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
        const std::size_t column = rows.fieldIndex(field);
        if (byWalk) {
            while (!rows.eof()) {
                const engine::Value &value = rows.fieldAt(column);
                if (value.isText() && value.text().find(text) != std::string::npos)
                    rows.deleteRow();
                rows.moveNext();
            }
        } else {
            engine::walks::deleteEveryRecordContaining(rows, column, text);
        }
        rows.close();
    } catch (const std::exception &error) {
        outcome.error = error.what();
    }
    practice.engine.endCommand();
    outcome.rows = practice.query(
        kFile, "SELECT _rowid_, quote(\"Libellé\"), quote(Libre) FROM Essai ORDER BY _rowid_");
    const engine::TableCounts &counts = practice.engine.report().commands.back().tables.at(0);
    outcome.read = counts.read;
    outcome.deleted = counts.deleted;
    return outcome;
}

void expectSame(const Outcome &chunked, const Outcome &walked)
{
    EXPECT_EQ(chunked.error, walked.error);
    EXPECT_EQ(chunked.rows, walked.rows);
    EXPECT_EQ(chunked.read, walked.read);
    EXPECT_EQ(chunked.deleted, walked.deleted);
    EXPECT_EQ(chunked.backup, walked.backup);
}

class DeleteEveryRecordContainingTest : public ::testing::Test
{
protected:
    DeleteEveryRecordContainingTest() { EnginePractice::createDatabase(file(), kCreate); }
    fs::path file() const { return m_folder.path() / "Essai.mdb"; }

private:
    TemporaryFolder m_folder;
};

TEST_F(DeleteEveryRecordContainingTest, LeavesWhatTheWalkLeaves)
{
    fillEssai(file(), 5000); // three chunks, the last one short
    struct Case
    {
        const char *name;
        std::string selection;
        const char *field;
        std::string text;
    };
    const Case cases[] = {
        {"WordsInTextsAndBlobs", "select * from Essai", "Libellé", "Demande d'Entente"},
        // Keys in no order: the chunks are lists of keys.
        {"SelectionInAnotherOrder", "select * from Essai order by Cle", "Libellé",
            "Demande d'Entente"},
        {"WhereLeavesGaps", "select * from Essai where Cle % 3 <> 0", "Libellé",
            "Demande d'Entente"},
        // Digits: a number that shows them holds no text.
        {"NumbersHoldNoText", "select * from Essai", "Libre", "12"},
        // A text that starts within a character (the end of "é"): searched byte for byte.
        {"WordsStartingWithinACharacter", "select * from Essai", "Libellé", "\xA9t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome chunked = deleteContaining(file(), c.selection, c.field, c.text, false);
        Outcome walked = deleteContaining(file(), c.selection, c.field, c.text, true);
        ASSERT_EQ(walked.error, "");
        EXPECT_GT(walked.deleted, 300);
        expectSame(chunked, walked);
    }
}

// No record holds the words: nothing is written, so no backup is taken.
TEST_F(DeleteEveryRecordContainingTest, WritesNothingWhereNoRecordHoldsTheText)
{
    fillEssai(file(), 3000);
    Outcome chunked = deleteContaining(file(), "select * from Essai", "Libellé", "Rappel", false);
    Outcome walked = deleteContaining(file(), "select * from Essai", "Libellé", "Rappel", true);
    EXPECT_FALSE(chunked.backup);
    EXPECT_EQ(chunked.deleted, 0);
    expectSame(chunked, walked);
}

// A record the file refuses to delete in a later chunk, a stop asked while a chunk is deleted:
// the records before it deleted, that one and the rest kept.
TEST_F(DeleteEveryRecordContainingTest, StopsAtTheRefusedRecordOrTheStop)
{
    fillEssai(file(), 5000);
    struct StopAfter
    {
        engine::Monitor *monitor;
        int deletes;
    };
    StopAfter stop {nullptr, 0};
    struct Case
    {
        const char *name;
        std::function<void(EnginePractice &)> prepare;
        std::string error;
    };
    const Case cases[] = {
        {"Refused",
            [](EnginePractice &practice) {
                practice.exec(kFile,
                    "CREATE TRIGGER refus BEFORE DELETE ON Essai WHEN old._rowid_ = 4321 "
                    "BEGIN SELECT RAISE(ABORT, 'refus'); END;"
                    "UPDATE Essai SET \"Libellé\" = 'Demande d''Entente' WHERE _rowid_ = 4321");
            },
            "Valeur refusée par la base de données (refus) - fichier "
            "C:\\Base\\Fichiers\\Essai.mdb, table Essai, enregistrement 4321"},
        {"Stopped",
            [&stop](EnginePractice &practice) {
                stop = {&practice.engine.monitor(), 700};
                sqlite3_update_hook(
                    engineConnection(practice, kFile),
                    [](void *context, int, const char *, const char *, sqlite3_int64) {
                        auto *s = static_cast<StopAfter *>(context);
                        if (--s->deletes == 0)
                            s->monitor->requestCancel();
                    },
                    &stop);
            },
            "Opération annulée"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome chunked = deleteContaining(
            file(), "select * from Essai", "Libellé", "Demande d'Entente", false, c.prepare);
        Outcome walked = deleteContaining(
            file(), "select * from Essai", "Libellé", "Demande d'Entente", true, c.prepare);
        EXPECT_EQ(walked.error, c.error);
        EXPECT_GT(walked.deleted, 600);
        expectSame(chunked, walked);
    }
}

} // namespace

} // namespace purgeval::test
