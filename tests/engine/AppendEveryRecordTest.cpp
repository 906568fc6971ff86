// The commands that append one record per record of a selection append a chunk of records per
// statement, reading the selection's file through the destination's connection; what they
// leave must be exactly what the walk record by record (AddNew, each field set, Update,
// MoveNext) leaves: the same values as stored, types included, the same row ids, the same
// counts in the report, and on a refusal or a stop the same records before it and the same
// error.

#include "engine/walks/AppendEveryRecord.h"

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

// A text, a number, a yes/no, a decimal column and one of no type; Cle orders the selection.
const std::string kSource = "CREATE TABLE Source (Texte TEXT, Nombre INTEGER, Oui BIT, "
                            "Decimal DOUBLE, Libre, Cle INTEGER)";
// Columns of every kind, and one the walk never writes (its default stays).
const std::string kDestination =
    "CREATE TABLE Dest (T TEXT, T2 VARCHAR(20), N INTEGER, "
    "S SHORT, O BIT, D DOUBLE, A, F TEXT, X TEXT DEFAULT 'défaut', Y TEXT)";

// Values the source holds, at random: Null, accents, blobs in a text column, the empty text,
// numbers kept as text, numbers out of a 32-bit range, decimals, yes/no numbers other than 0
// and -1.
void fillSource(const fs::path &file, int records, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const std::vector<std::vector<std::string>> choices {
        {"NULL", "'abc'", "'Élève à l''école'", "''", "' '", "'7'", "'12,50'", "x'C3A9'",
            "x'4100'"},
        {"NULL", "3", "-12", "2.5", "'0012'", "'abc'", "3000000000"},
        {"NULL", "0", "-1", "1", "2.5"},
        {"NULL", "81.99", "1e15", "-0.5", "3"},
        {"NULL", "'texte'", "5", "2.25", "x'0102'"},
    };
    std::string sql = "BEGIN;";
    for (int record = 0; record < records; ++record) {
        sql += "INSERT INTO Source VALUES (";
        for (const auto &column : choices)
            sql += column[random() % column.size()] + ", ";
        sql += std::to_string(random() % 100000) + ");";
    }
    EnginePractice::execAt(file, sql + "COMMIT;");
}

// Every field, each as SQLite stores it (quote() tells a text from a blob, 3 from 3.0).
std::vector<Row> stored(const fs::path &file, const std::string &table)
{
    return EnginePractice::queryAt(file,
        "SELECT _rowid_, quote(T), quote(T2), quote(N), quote(S), quote(O), quote(D), quote(A), "
        "quote(F), quote(X), quote(Y) FROM "
            + table + " ORDER BY _rowid_");
}

// What the destination's record gets from each source record. Every value converts: no
// record is refused.
std::vector<engine::AppendedField> convertible(engine::RecordSet &source, engine::RecordSet &dest)
{
    return {
        // A fixed text before the other fixed values: it stays where the statement reads it.
        {dest.fieldIndex("Y"), {}, engine::Value("fixe"), {}},
        {dest.fieldIndex("T"), {source.fieldIndex("Texte")}, {}, {}},
        {dest.fieldIndex("T2"), {source.fieldIndex("Nombre")}, {}, {}},
        {dest.fieldIndex("A"), {source.fieldIndex("Libre")}, {}, {}},
        {dest.fieldIndex("F"), {source.fieldIndex("Decimal")}, {}, {}},
        {dest.fieldIndex("O"), {source.fieldIndex("Oui")}, {}, {}},
        {dest.fieldIndex("D"), {}, engine::Value("2,5"), {}},
        {dest.fieldIndex("S"), {}, engine::Value::null(), {}},
        {dest.fieldIndex("N"), {source.fieldIndex("Texte"), source.fieldIndex("Nombre")}, {},
            [](const std::vector<engine::Value> &values) {
                std::int64_t number =
                    values[0].isText() ? std::int64_t(values[0].text().size()) : -1;
                if (values[1].isNumber())
                    number += values[1].kind() == engine::Value::Kind::Integer
                        ? values[1].integer() % 7
                        : 1;
                return engine::Value(number);
            }},
    };
}

// The walk record by record, as the commands wrote it before: AddNew, each field set, Update.
// A job's rule that refuses a value names the record of the source where the walk meets it.
void walk(engine::RecordSet &source, engine::RecordSet &dest,
    const std::vector<engine::AppendedField> &fields)
{
    while (!source.eof()) {
        dest.addNew();
        for (const engine::AppendedField &field : fields) {
            std::vector<engine::Value> inputs;
            for (std::size_t from : field.from)
                inputs.push_back(source.fieldAt(from));
            engine::Value value;
            try {
                value = field.derive     ? field.derive(inputs)
                    : field.from.empty() ? field.value
                                         : inputs[0];
            } catch (workstation::Error &error) {
                throw error.inFile("C:\\Base\\Fichiers\\Source.mdb")
                    .inTable(source.tableName())
                    .atRow(source.position());
            }
            dest.setFieldAt(field.column, value);
        }
        dest.update();
        source.moveNext();
    }
}

using Fields =
    std::function<std::vector<engine::AppendedField>(engine::RecordSet &, engine::RecordSet &)>;

struct Outcome
{
    std::vector<Row> rows;
    std::string error; // empty when the walk went to its end
    std::int64_t read = 0;
    std::int64_t appended = 0;
};

const engine::TableCounts &counts(const engine::CommandReport &report, const std::string &table)
{
    for (const engine::TableCounts &counts : report.tables)
        if (counts.table == table)
            return counts;
    throw std::runtime_error("no counts for " + table);
}

// Runs the chunked append (or, with byWalk, the walk record by record) of the source selection
// into Dest, in a practice of its own whose files are copies of those given.
Outcome append(const fs::path &sourceFile, const fs::path &destFile, const std::string &selection,
    const Fields &fields, bool byWalk, const std::function<void(EnginePractice &)> &prepare = {})
{
    EnginePractice practice;
    fs::copy_file(sourceFile, practice.dataFolder() / "Source.mdb");
    if (destFile != sourceFile)
        fs::copy_file(destFile, practice.dataFolder() / "Dest.mdb");
    const std::string destName = destFile != sourceFile ? "Dest.mdb" : "Source.mdb";
    if (prepare)
        prepare(practice);
    Outcome outcome;
    practice.engine.beginCommand("Essai");
    try {
        engine::RecordSet source = practice.open("Source.mdb").openRecordset(selection);
        engine::RecordSet dest = practice.open(destName).openRecordset("Dest");
        const std::vector<engine::AppendedField> appended = fields(source, dest);
        if (byWalk)
            walk(source, dest, appended);
        else
            engine::walks::appendEveryRecord(source, dest, appended);
        dest.close();
        source.close();
    } catch (const std::exception &error) {
        outcome.error = error.what();
    }
    practice.engine.endCommand();
    outcome.rows = stored(practice.dataFolder() / destName, "Dest");
    const engine::CommandReport &report = practice.engine.report().commands.back();
    outcome.read = counts(report, "Source").read;
    outcome.appended = counts(report, "Dest").appended;
    return outcome;
}

void expectSame(const Outcome &chunked, const Outcome &walked)
{
    EXPECT_EQ(chunked.error, walked.error);
    EXPECT_EQ(chunked.rows, walked.rows);
    EXPECT_EQ(chunked.read, walked.read);
    EXPECT_EQ(chunked.appended, walked.appended);
}

class AppendEveryRecordTest : public ::testing::Test
{
protected:
    AppendEveryRecordTest()
    {
        EnginePractice::createDatabase(source(), kSource);
        EnginePractice::createDatabase(dest(), kDestination);
    }
    fs::path source() const { return m_folder.path() / "Source.mdb"; }
    fs::path dest() const { return m_folder.path() / "Dest.mdb"; }

private:
    TemporaryFolder m_folder;
};

TEST_F(AppendEveryRecordTest, LeavesWhatTheWalkLeavesInEveryKindOfColumn)
{
    fillSource(source(), 5000, 7); // three chunks, the last one short
    EnginePractice::execAt(dest(), "INSERT INTO Dest (T) VALUES ('déjà là')");
    struct Case
    {
        const char *name;
        std::string selection;
        bool sameFile;
    };
    const Case cases[] = {
        {"TableInItsOrder", "select * from Source", false},
        // Keys in no order: the chunks are lists of keys, appended in the selection's order.
        {"SelectionInAnotherOrder", "select * from Source order by Cle desc", false},
        {"WhereLeavesGaps", "select * from Source where Cle % 3 <> 0", false},
        {"DestinationInTheSameFile", "select * from Source order by Cle", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sameFile) {
            EnginePractice::execAt(
                source(), kDestination + "; INSERT INTO Dest (T) VALUES ('déjà là')");
        }
        const fs::path destFile = c.sameFile ? source() : dest();
        Outcome chunked = append(source(), destFile, c.selection, convertible, false);
        Outcome walked = append(source(), destFile, c.selection, convertible, true);
        ASSERT_EQ(walked.error, "");
        EXPECT_GT(walked.rows.size(), 3000u);
        expectSame(chunked, walked);
    }
}

// The chunks are written by statements indeed: the comparison above would pass as well if the
// engine left every record to the walk.
TEST_F(AppendEveryRecordTest, AppendsEachChunkWithOneStatement)
{
    fillSource(source(), 3000, 8);
    EnginePractice practice;
    fs::copy_file(source(), practice.dataFolder() / "Source.mdb");
    fs::copy_file(dest(), practice.dataFolder() / "Dest.mdb");
    practice.engine.beginCommand("Essai");
    for (const char *selection : {"select * from Source", "select * from Source order by Cle"}) {
        SCOPED_TRACE(selection);
        engine::RecordSet source = practice.open("Source.mdb").openRecordset(selection);
        engine::RecordSet dest = practice.open("Dest.mdb").openRecordset("Dest");
        const std::vector<engine::AppendedField> fields = convertible(source, dest);
        std::size_t records = 0;
        engine::BulkWrite append = engine::walks::bulkAppend(dest, source, fields);
        while (!source.eof()) {
            engine::BulkWrite::Chunk chunk = append.write(1000);
            ASSERT_TRUE(chunk.written);
            records += chunk.records;
        }
        EXPECT_EQ(records, 3000u);
        dest.close();
        source.close();
    }
    practice.engine.endCommand();
}

// A value the destination refuses, a value the job's own rule refuses, at a record of a later
// chunk: the records before it appended, the same error naming the same record.
TEST_F(AppendEveryRecordTest, StopsAtTheRefusedRecordOfALaterChunk)
{
    EnginePractice::execAt(source(),
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 5000) "
        "INSERT INTO Source (Texte, Nombre, Cle) SELECT CASE k WHEN 4321 THEN 'abc' ELSE '7' "
        "END, CASE k WHEN 3210 THEN NULL ELSE k END, k FROM n");
    struct Case
    {
        const char *name;
        Fields fields;
        std::string error;
    };
    const Case cases[] = {
        {"TextIntoANumberColumn",
            [](engine::RecordSet &source, engine::RecordSet &dest) {
                return std::vector<engine::AppendedField> {
                    {dest.fieldIndex("N"), {source.fieldIndex("Texte")}, {}, {}}};
            },
            "Type de données incompatible - fichier C:\\Base\\Fichiers\\Dest.mdb, table Dest, "
            "champ N"},
        {"RuleOfTheJob",
            [](engine::RecordSet &source, engine::RecordSet &dest) {
                return std::vector<engine::AppendedField> {
                    {dest.fieldIndex("T"), {source.fieldIndex("Nombre")}, {},
                        [](const std::vector<engine::Value> &values) {
                            if (values[0].isNull())
                                throw workstation::Error("Numéro absent").inField("Nombre");
                            return values[0];
                        }}};
            },
            "Numéro absent - fichier C:\\Base\\Fichiers\\Source.mdb, table Source, champ Nombre, "
            "enregistrement 3210"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome chunked = append(source(), dest(), "select * from Source", c.fields, false);
        Outcome walked = append(source(), dest(), "select * from Source", c.fields, true);
        EXPECT_EQ(walked.error, c.error);
        EXPECT_GT(walked.rows.size(), 3000u);
        expectSame(chunked, walked);
    }
}

// A stop asked while a chunk is appended: the records before the one the statement reached are
// kept, as the walk keeps every record before its stop.
TEST_F(AppendEveryRecordTest, StopKeepsTheRecordsBeforeIt)
{
    fillSource(source(), 3000, 9);
    struct StopAfter
    {
        engine::Monitor *monitor;
        int inserts;
    };
    StopAfter stop {nullptr, 0};
    auto stopAt = [&stop](EnginePractice &practice) {
        stop = {&practice.engine.monitor(), 2500};
        sqlite3_update_hook(
            engineConnection(practice, "Dest.mdb"),
            [](void *context, int, const char *, const char *, sqlite3_int64) {
                auto *s = static_cast<StopAfter *>(context);
                if (--s->inserts == 0)
                    s->monitor->requestCancel();
            },
            &stop);
    };
    Outcome chunked =
        append(source(), dest(), "select * from Source order by Cle", convertible, false, stopAt);
    Outcome walked =
        append(source(), dest(), "select * from Source order by Cle", convertible, true, stopAt);
    EXPECT_EQ(walked.error, "Opération annulée");
    EXPECT_EQ(walked.rows.size(), 2500u);
    expectSame(chunked, walked);
}

// A source whose text is kept in UTF-16 cannot be read alongside a UTF-8 destination: the walk
// appends every record.
TEST_F(AppendEveryRecordTest, SourceInAnotherEncodingIsWalked)
{
    fs::remove(source());
    EnginePractice::createDatabase(source(), "PRAGMA encoding = 'UTF-16le'; " + kSource);
    fillSource(source(), 2500, 10);
    Outcome chunked = append(source(), dest(), "select * from Source", convertible, false);
    Outcome walked = append(source(), dest(), "select * from Source", convertible, true);
    ASSERT_EQ(walked.error, "");
    EXPECT_EQ(walked.rows.size(), 2500u);
    expectSame(chunked, walked);
}

} // namespace

} // namespace purgeval::test
