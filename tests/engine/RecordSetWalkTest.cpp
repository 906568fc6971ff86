// The record set's walk and writes as jobs meet them: a keyset walked while the set itself,
// another set or another program changes the table, a whole table's keys read a chunk at a
// time; records written with many different sets of fields; refusals named as Jet names them.

#include "engine/BulkWrite.h"
#include "engine/walks/AppendEveryRecord.h"
#include "engine/walks/DeleteEveryRecordContaining.h"
#include "engine/walks/FillEveryRecord.h"
#include "support/EngineConnection.h"
#include "support/EnginePractice.h"
#include "support/ValuePrint.h"
#include "workstation/Error.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::test {

namespace {

using engine::Database;
using engine::RecordSet;

// Counts into count every row the engine's connection to file updates from now on.
void countUpdates(EnginePractice &practice, std::string_view file, int &count)
{
    sqlite3_update_hook(
        engineConnection(practice, file),
        [](void *counter, int, const char *, const char *, sqlite3_int64) {
            ++*static_cast<int *>(counter);
        },
        &count);
}

// Table W of W.mdb: ten records, N = 1 to 10, T = "t1" to "t10".
class RecordSetWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string sql = "CREATE TABLE W (N INTEGER, T TEXT, U TEXT);";
        for (int n = 1; n <= 10; ++n)
            sql += "INSERT INTO W (N, T) VALUES (" + std::to_string(n) + ", 't" + std::to_string(n)
                + "');";
        EnginePractice::createDatabase(practice.dataFolder() / "W.mdb", sql);
    }
    engine::Database &db() { return practice.open("W.mdb"); }
    // Another program's change, on a connection of its own.
    void outside(const std::string &sql) { practice.exec("W.mdb", sql); }
    std::vector<Row> rows(const std::string &sql) { return practice.query("W.mdb", sql); }

    // Walks the set to its end; edits each record with edit(n), where n is the record's N, and
    // returns the T read in each record ("deleted" for a record removed since opening).
    template <typename Edit> std::vector<std::string> walk(engine::RecordSet &set, Edit &&edit)
    {
        std::vector<std::string> seen;
        for (; !set.eof(); set.moveNext()) {
            try {
                seen.push_back(set.field("T").toText());
            } catch (const workstation::Error &error) {
                EXPECT_EQ(error.text(), "Enregistrement supprimé");
                seen.push_back("deleted");
                continue;
            }
            edit(set.field("N").integer());
        }
        return seen;
    }

    EnginePractice practice;
};

// While the walk writes (its batch holds the file's write lock), it sees at each record what
// other sets of the same job did to it: a later record changed, removed, or a record appended,
// which is not part of the set.
TEST_F(RecordSetWalk, SeesWhatOtherSetsDidToLaterRecords)
{
    engine::RecordSet set = db().openRecordset("W");
    engine::RecordSet other = db().openRecordset("select * from W where N >= 5");
    auto seen = walk(set, [&](std::int64_t n) {
        set.edit();
        set.setField("U", engine::Value("vu"));
        set.update();
        if (n == 2) {
            other.edit(); // N = 5
            other.setField("T", engine::Value("changé"));
            other.update();
            other.moveNext(); // N = 6
            other.deleteRow();
            other.addNew();
            other.setField("N", engine::Value(11));
            other.update();
        }
    });
    EXPECT_EQ(seen,
        (std::vector<std::string> {
            "t1", "t2", "t3", "t4", "changé", "deleted", "t7", "t8", "t9", "t10"}));
    practice.engine.endCommand();
    EXPECT_EQ(
        rows("select count(*) from W where U = 'vu'"), (std::vector<Row> {{engine::Value(9)}}));
}

// The progress shows the place and the total of the set at work, also when a walk goes back to a
// set after another set's record ("W.mdb : W 5 / 3" otherwise: one set's records against the
// other's total).
TEST_F(RecordSetWalk, ProgressShowsTheSetAtWorkAndItsOwnTotal)
{
    outside("CREATE TABLE V (N INTEGER); INSERT INTO V VALUES (1), (2), (3);");
    engine::Monitor &monitor = practice.engine.monitor();
    monitor.begin("test");
    engine::RecordSet set = db().openRecordset("W");
    engine::RecordSet other = db().openRecordset("V");
    auto shown = [&] {
        engine::Monitor::Snapshot now = monitor.snapshot();
        return now.place + " " + std::to_string(now.done) + " / " + std::to_string(now.total);
    };
    set.moveNext();
    EXPECT_EQ(shown(), "W.mdb : W 1 / 10");
    other.moveNext();
    EXPECT_EQ(shown(), "W.mdb : V 1 / 3");
    for (int i = 0; i < 4; ++i)
        set.moveNext();
    EXPECT_EQ(shown(), "W.mdb : W 5 / 10");
    other.edit();
    EXPECT_EQ(shown(), "W.mdb : V 1 / 3");
    other.update();
    monitor.end();
}

// Between batches, and in a walk that only reads, another program may change the file: the walk
// holds no lock then, and sees the change.
TEST_F(RecordSetWalk, HoldsNoLockBetweenBatchesAndSeesOtherProgramsChanges)
{
    engine::Database &database = db();
    engine::RecordSet set = database.openRecordset("W");
    auto seen = walk(set, [&](std::int64_t n) {
        if (n <= 3) {
            set.edit();
            set.setField("U", engine::Value("vu"));
            set.update();
        }
        if (n == 2 || n == 3)
            database.commit(); // as when the batch's time is up
        if (n == 2)
            outside("UPDATE W SET T = 'dehors' WHERE N = 3");
        if (n == 4) // the walk only reads now
            outside("UPDATE W SET T = 'encore' WHERE N = 5; DELETE FROM W WHERE N = 6");
    });
    EXPECT_EQ(seen,
        (std::vector<std::string> {
            "t1", "t2", "dehors", "t4", "encore", "deleted", "t7", "t8", "t9", "t10"}));
}

// Each record writes a different set of fields (more sets than the statements kept for them):
// every record ends with exactly the fields written, the others as they were.
TEST_F(RecordSetWalk, ManySetsOfFieldsWritten)
{
    engine::RecordSet set = db().openRecordset("W");
    walk(set, [&](std::int64_t n) {
        set.edit();
        if (n % 2)
            set.setField("T", engine::Value("T" + std::to_string(n)));
        if (n % 3)
            set.setField("U", engine::Value("U" + std::to_string(n)));
        if (n % 4 == 0)
            set.setField("N", engine::Value(std::to_string(100 + n)));
        set.update();
    });
    engine::RecordSet appended = db().openRecordset("W");
    for (int n = 11; n <= 30; ++n) {
        appended.addNew();
        if (n % 2)
            appended.setField("T", engine::Value("T" + std::to_string(n)));
        if (n % 3)
            appended.setField("U", engine::Value("U" + std::to_string(n)));
        if (n % 5)
            appended.setField("N", engine::Value(n));
        appended.update();
    }
    practice.engine.endCommand();
    std::vector<Row> expected;
    for (int n = 1; n <= 30; ++n) {
        engine::Value t = n % 2 ? engine::Value("T" + std::to_string(n))
            : n <= 10           ? engine::Value("t" + std::to_string(n))
                                : engine::Value::null();
        engine::Value u = n % 3 ? engine::Value("U" + std::to_string(n)) : engine::Value::null();
        engine::Value number = n <= 10 ? engine::Value(n % 4 == 0 ? 100 + n : n)
            : n % 5                    ? engine::Value(n)
                                       : engine::Value::null();
        expected.push_back({number, t, u});
    }
    EXPECT_EQ(rows("select N, T, U from W order by rowid"), expected);
}

// An Edit writes only what was set: a field changed by another set or another program since
// the record was read keeps that change, and values the record set reads in another form (a
// yes/no column holding 1, a blob) stay as stored.
TEST_F(RecordSetWalk, WritesOnlyWhatWasSet)
{
    outside("ALTER TABLE W ADD COLUMN Ok BIT; ALTER TABLE W ADD COLUMN B BLOB;"
            "UPDATE W SET Ok = 1, B = x'00ff' WHERE N = 4");
    engine::Database &database = db();
    engine::RecordSet set = database.openRecordset("W");
    engine::RecordSet other = database.openRecordset("W");
    outside("UPDATE W SET U = 'dehors' WHERE N = 1"); // after the first record was read
    walk(set, [&](std::int64_t n) {
        if (n == 2) { // read in the batch, changed by the other set before this set writes
            other.moveNext();
            other.edit();
            other.setField("U", engine::Value("autre"));
            other.update();
        }
        set.edit();
        set.setField("T", engine::Value("T" + std::to_string(n)));
        set.update();
    });
    practice.engine.endCommand();
    EXPECT_EQ(rows("select T, U, Ok, B from W where N <= 4 order by rowid"),
        (std::vector<Row> {{engine::Value("T1"), engine::Value("dehors"), engine::Value::null(),
                               engine::Value::null()},
            {engine::Value("T2"), engine::Value("autre"), engine::Value::null(),
                engine::Value::null()},
            {engine::Value("T3"), engine::Value::null(), engine::Value::null(),
                engine::Value::null()},
            {engine::Value("T4"), engine::Value::null(), engine::Value(1),
                engine::Value("\0\xff")}}));
    EXPECT_EQ(
        rows("select typeof(B) from W where N = 4"), (std::vector<Row> {{engine::Value("blob")}}));
}

// A set reads the fields its job used in the first record; a field first read or written in a
// later record is read then, so that what the job reads and what the report counts are the
// record's own values. A write of the values already stored is not made.
TEST_F(RecordSetWalk, FieldsFirstUsedLaterInTheWalkAreReadThen)
{
    practice.engine.beginCommand("essai");
    outside("UPDATE W SET U = 'u' || N WHERE N >= 6");
    int updates = 0;
    countUpdates(practice, "W.mdb", updates);
    engine::Database &database = db();
    engine::RecordSet set = database.openRecordset("W");
    std::vector<std::string> seen;
    walk(set, [&](std::int64_t n) { // the first record reads T and N only
        if (n == 4)
            seen.push_back(set.field("U").isNull() ? "null" : "?");
        if (n == 7)
            seen.push_back(set.field("U").toText());
        if (n >= 5) { // U written without being read; u6 and u8 already stored
            set.edit();
            set.setField("U", engine::Value(n % 2 ? "impair" : "u" + std::to_string(n)));
            set.update();
        }
    });
    EXPECT_EQ(seen, (std::vector<std::string> {"null", "u7"}));
    EXPECT_EQ(updates, 3);
    practice.engine.endCommand();
    // Counted once committed: the report says what the file holds.
    engine::TableCounts &counts = practice.engine.commandReport().table("W.mdb", "W", {});
    EXPECT_EQ(counts.changed, 3);
    EXPECT_EQ(counts.fieldChanges, (std::vector<std::int64_t> {0, 0, 3}));
    EXPECT_EQ(rows("select U from W where N >= 5"),
        (std::vector<Row> {{"impair"}, {"u6"}, {"impair"}, {"u8"}, {"impair"}, {"u10"}}));
}

// Whether a write changes what is stored, column kind by column kind: a value the set reads in
// another form than it is stored is written again.
struct SameWriteCase
{
    const char *name;
    const char *stored; // SQL literal in column C
    const char *declared;
    engine::Value written;
    bool writes;
    Row after; // C and typeof(C)
};

const SameWriteCase kSameWrites[] = {
    {"YesNoTrue", "-1", "BIT", engine::Value(true), false,
        {engine::Value(-1), engine::Value("integer")}},
    {"YesNoHoldingFive", "5", "BIT", engine::Value(true), true,
        {engine::Value(-1), engine::Value("integer")}},
    {"DecimalFromText", "2.5", "DOUBLE", engine::Value("2,5"), false,
        {engine::Value(2.5), engine::Value("real")}},
    {"SameText", "'a'", "TEXT", engine::Value("a"), false,
        {engine::Value("a"), engine::Value("text")}},
    {"TextOfOtherCase", "'a'", "TEXT", engine::Value("A"), true,
        {engine::Value("A"), engine::Value("text")}},
    {"AsStoredTextForNumber", "'5'", "BLOB", engine::Value(5), true,
        {engine::Value(5), engine::Value("integer")}},
    {"NullForNull", "NULL", "INTEGER", engine::Value::null(), false,
        {engine::Value::null(), engine::Value("null")}},
};

class RecordSetSameWrite : public ::testing::TestWithParam<SameWriteCase>
{
};

TEST_P(RecordSetSameWrite, IsMadeOnlyWhenItChangesTheStoredValue)
{
    const SameWriteCase &c = GetParam();
    EnginePractice practice;
    EnginePractice::createDatabase(practice.dataFolder() / "X.mdb",
        std::string("CREATE TABLE X (N INTEGER, C ") + c.declared + "); INSERT INTO X VALUES (1, "
            + c.stored + "), (2, " + c.stored + ")");
    int updates = 0;
    countUpdates(practice, "X.mdb", updates);
    engine::Database &database = practice.open("X.mdb");
    engine::RecordSet set = database.openRecordset("X");
    set.edit(); // the first record opens the batch; the second is read within it
    set.setField("N", engine::Value(10));
    set.update();
    set.moveNext();
    set.edit();
    set.setField("C", c.written);
    set.update();
    practice.engine.endCommand();
    EXPECT_EQ(updates, c.writes ? 2 : 1);
    EXPECT_EQ(practice.query("X.mdb", "select C, typeof(C) from X where N = 2"),
        (std::vector<Row> {c.after}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordSetSameWrite, ::testing::ValuesIn(kSameWrites),
    [](const ::testing::TestParamInfo<SameWriteCase> &row) { return row.param.name; });

struct CheckCase
{
    const char *name;
    const char *field;
    engine::Value value;
    const char *text;
};

const CheckCase kChecks[] = {
    {"EmptyTextIntoZeroLengthRefusingText", "Libellé", engine::Value(""),
        "Le champ ne peut pas être une chaîne de longueur nulle"},
    {"ValueOutsideTheRule", "Quantité", engine::Value(0),
        "Valeur interdite par la règle de validation"},
};

class RecordSetCheck : public ::testing::TestWithParam<CheckCase>
{
};

// A column refusing a value through its CHECK names the field and the record; the record is
// not written.
TEST_P(RecordSetCheck, NamesTheRefusingField)
{
    const CheckCase &check = GetParam();
    EnginePractice practice;
    EnginePractice::createDatabase(practice.dataFolder() / "Essai.mdb",
        "CREATE TABLE T (\"Libellé\" TEXT CHECK (\"Libellé\" <> ''), "
        "\"Quantité\" INTEGER CHECK (\"Quantité\" > 0), Autre TEXT);"
        "INSERT INTO T VALUES ('a', 1, 'x'), ('b', 2, 'y');");
    auto rows = practice.open("Essai.mdb").openRecordset("T");
    rows.moveNext();
    rows.edit();
    rows.setField("Autre", engine::Value("changé"));
    rows.setField(check.field, check.value);
    try {
        rows.update();
        FAIL() << "no error";
    } catch (const workstation::Error &error) {
        EXPECT_EQ(error.text(), check.text);
        EXPECT_EQ(error.file(), "C:\\Base\\Fichiers\\Essai.mdb");
        EXPECT_EQ(error.table(), "T");
        EXPECT_EQ(error.field(), check.field);
        EXPECT_EQ(error.row(), 2);
    }
    practice.engine.endCommand();
    EXPECT_EQ(practice.query("Essai.mdb", "SELECT Autre FROM T ORDER BY rowid"),
        (std::vector<Row> {{engine::Value("x")}, {engine::Value("y")}}));
}

INSTANTIATE_TEST_SUITE_P(Constraints, RecordSetCheck, ::testing::ValuesIn(kChecks),
    [](const ::testing::TestParamInfo<CheckCase> &row) { return row.param.name; });

// Table L of L.mdb: 5000 records, N = 1 to 5000 at row id gap * N (2: row ids leave gaps).
void createL(EnginePractice &practice, int gap = 2)
{
    EnginePractice::createDatabase(practice.dataFolder() / "L.mdb",
        "CREATE TABLE L (N INTEGER, U TEXT); BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
        "SELECT i + 1 FROM n WHERE i < 5000) INSERT INTO L (_rowid_, N) SELECT "
            + std::to_string(gap) + " * i, i FROM n; COMMIT;");
}

// A whole table's keys are read a chunk at a time as its walk goes: the first record's when
// the set opens, then as many as a bulk write's chunk from the second record on (records 2 to
// 2049 here, then the next 2048). A record removed once its chunk's keys are read is met, and
// found removed; one removed before is not met at all, as if removed before the set opened,
// whoever removes it. A select reads every key when it opens, and meets every record removed.
// Records appended since the set opened are never met, whoever appends them; a record another
// program puts with a row id of its own choosing below the largest one, among keys not read yet,
// is.
TEST(RecordSetKeys, AWholeTableMeetsTheRecordsOfEachChunkAsItIsRead)
{
    ASSERT_EQ(engine::BulkWrite::kChunkRecords, 2048u); // the chunks below
    struct Case
    {
        const char *name;
        const char *source;
        bool lazy;
    };
    const Case cases[] = {
        {"TableByName", "L", true},
        {"SelectOfTheWholeTable", "select * from L", true},
        {"Selection", "select * from L where N <> 0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EnginePractice practice;
        createL(practice);
        engine::Database &database = practice.open("L.mdb");
        auto outside = [&practice](const std::string &sql) { practice.exec("L.mdb", sql); };
        RecordSet set = database.openRecordset(c.source);
        RecordSet other = database.openRecordset("select * from L where N = 4500");
        const std::map<std::int64_t, std::function<void()>> meanwhile {
            {1,
                [&] {
                    outside("DELETE FROM L WHERE N = 2"); // not read yet
                    other.deleteRow(); // the same, by another set of the job
                    database.commit(); // as when the batch's time is up
                }},
            {3,
                [&] {
                    outside("DELETE FROM L WHERE N = 10"); // read
                    outside("INSERT INTO L (_rowid_, N) VALUES (5001, -1)"); // a chunk not read
                    outside("INSERT INTO L (N) VALUES (9999)"); // appended
                }},
            {100, [&] { outside("DELETE FROM L WHERE N = 3000"); }},
            // The last record of the chunk read, then the first of the next one.
            {2050, [&] { outside("DELETE FROM L WHERE N = 2051"); }},
            {2052, [&] { outside("DELETE FROM L WHERE N = 4000"); }},
            {4900,
                [&] {
                    set.addNew();
                    set.setField("N", engine::Value(8888));
                    set.update();
                }},
        };
        std::vector<std::string> seen;
        for (; !set.eof(); set.moveNext()) {
            std::int64_t n = 0;
            try {
                n = set.field("N").integer();
            } catch (const workstation::Error &error) {
                EXPECT_EQ(error.text(), "Enregistrement supprimé");
                seen.push_back("deleted");
                continue;
            }
            seen.push_back(std::to_string(n));
            if (auto change = meanwhile.find(n); change != meanwhile.end())
                change->second();
        }
        const std::set<int> notMet =
            c.lazy ? std::set<int> {2, 2051, 3000, 4500} : std::set<int> {};
        const std::set<int> removed {2, 10, 2051, 3000, 4000, 4500};
        std::vector<std::string> expected;
        for (int n = 1; n <= 5000; ++n) {
            if (!notMet.count(n))
                expected.push_back(removed.count(n) ? "deleted" : std::to_string(n));
            if (n == 2500 && c.lazy)
                expected.push_back("-1");
        }
        EXPECT_EQ(seen, expected);
        set.close();
        other.close();
        practice.engine.endCommand();
    }
}

void bulkWriteOfAWholeTable(int gap)
{
    EnginePractice practice;
    createL(practice, gap);
    practice.engine.beginCommand("Essai");
    engine::Database &database = practice.open("L.mdb");
    RecordSet set = database.openRecordset("L");
    RecordSet other = database.openRecordset("select * from L where N = 1500");
    engine::BulkWrite fill =
        engine::walks::bulkFill(set, {{set.fieldIndex("U"), engine::Value("vu")}});
    std::size_t records = 0;
    for (int chunk = 0; !set.eof(); ++chunk) {
        engine::BulkWrite::Chunk written = fill.write(1000);
        ASSERT_TRUE(written.written);
        EXPECT_LE(written.records, 1000u);
        records += written.records;
        if (chunk == 0) {
            other.deleteRow();
            other.addNew();
            other.setField("N", engine::Value(9999));
            other.update();
            database.commit();
            practice.exec("L.mdb", "DELETE FROM L WHERE N = 2500; INSERT INTO L (N) VALUES (7777)");
        }
    }
    EXPECT_EQ(records, 4998u);
    set.close();
    other.close();
    practice.engine.endCommand();
    // The other set's record counts as well.
    EXPECT_EQ(practice.engine.report().commands.back().tables.at(0).read, 4998 + 1);
    EXPECT_EQ(practice.query("L.mdb", "SELECT N FROM L WHERE U IS NULL ORDER BY N"),
        (std::vector<Row> {{engine::Value(7777)}, {engine::Value(9999)}}));
    EXPECT_EQ(practice.query("L.mdb", "SELECT count(*) FROM L WHERE U = 'vu'"),
        (std::vector<Row> {{engine::Value(4998)}}));
}

// A bulk write over a whole table goes past the keys read by ranges of row ids, as many as the
// chunk takes records while the table shows few gaps (row ids one or two apart), else up to the
// chunk's last record (three apart): it meets the records a walk record by record would, a
// record removed from a later chunk by another set or another program not met, nor records
// appended since the set opened; every record met is written and counted as read, no chunk
// holding more records than asked.
TEST(RecordSetKeys, ABulkWriteOfAWholeTableMeetsWhatItsWalkMeets)
{
    for (int gap : {1, 2, 3}) {
        SCOPED_TRACE(gap);
        bulkWriteOfAWholeTable(gap);
    }
}

// The record a bulk write's next chunk starts from, removed since the walk read it, by another
// set of the job: the chunk, a range of row ids, is left to the walk, which finds the record
// removed, whatever the write: a counted update, a write within a savepoint once a chunk has
// written, an append from the table.
TEST(RecordSetKeys, AChunkWhoseFirstRecordIsGoneIsLeftToTheWalk)
{
    struct Case
    {
        const char *name;
        std::function<engine::BulkWrite(RecordSet &set, RecordSet &destination)> make;
    };
    const Case cases[] = {
        {"Fill",
            [](RecordSet &set, RecordSet &) {
                return engine::walks::bulkFill(set, {{set.fieldIndex("U"), engine::Value("vu")}});
            }},
        {"Deletion",
            [](RecordSet &set, RecordSet &) {
                return engine::walks::bulkDeleteContaining(set, set.fieldIndex("U"), "x");
            }},
        {"Append",
            [](RecordSet &set, RecordSet &destination) {
                return engine::walks::bulkAppend(destination, set,
                    {{destination.fieldIndex("N"), {set.fieldIndex("N")}, {}, {}}});
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EnginePractice practice;
        createL(practice, 1);
        if (std::string_view(c.name) == "Deletion")
            practice.exec("L.mdb", "UPDATE L SET U = 'x'");
        EnginePractice::createDatabase(
            practice.dataFolder() / "D.mdb", "CREATE TABLE D (N INTEGER)");
        engine::Database &database = practice.open("L.mdb");
        RecordSet set = database.openRecordset("L");
        RecordSet other = database.openRecordset("select * from L where N = 1001");
        RecordSet destination = practice.open("D.mdb").openToAppend("D");
        engine::BulkWrite write = c.make(set, destination);
        ASSERT_TRUE(write.write(1000).written);
        // The append's batch holds the table's file: it ends before the table is written.
        practice.open("D.mdb").commit();
        other.deleteRow();
        engine::BulkWrite::Chunk next = write.write(1000);
        EXPECT_FALSE(next.written);
        EXPECT_EQ(next.records, 1u);
        EXPECT_EQ(set.position(), 1001);
        try {
            set.edit();
            ADD_FAILURE() << "the record is there";
        } catch (const workstation::Error &error) {
            EXPECT_EQ(error.text(), "Enregistrement supprimé");
        }
        destination.close();
        set.close();
        other.close();
        practice.engine.endCommand();
    }
}

// The progress of a whole table's walk counts the records up to the largest row id it had when
// the set opened, as they are at its first record boundary: rows appended since are not its
// records, a row removed before is not met.
TEST(RecordSetKeys, TheProgressOfAWholeTableCountsItsRecords)
{
    EnginePractice practice;
    createL(practice);
    RecordSet set = practice.open("L.mdb").openRecordset("L");
    practice.exec("L.mdb",
        "INSERT INTO L (N) VALUES (5001); INSERT INTO L (N) VALUES (5002); DELETE FROM L WHERE N = "
        "7");
    set.moveNext();
    EXPECT_EQ(practice.engine.monitor().snapshot().total, 4999);
    set.close();
    practice.engine.endCommand();
}

// An empty table, by name or by a select of it: its set is at once at its start and at its end,
// and a record it appends is not one of its records.
TEST(RecordSetKeys, AnEmptyTableHasNoRecordButTakesNewOnes)
{
    EnginePractice practice;
    EnginePractice::createDatabase(
        practice.dataFolder() / "E.mdb", "CREATE TABLE E (N INTEGER); CREATE TABLE F (N INTEGER)");
    for (const char *source : {"E", "select * from F"}) {
        SCOPED_TRACE(source);
        RecordSet set = practice.open("E.mdb").openRecordset(source);
        EXPECT_TRUE(set.bof());
        EXPECT_TRUE(set.eof());
        set.addNew();
        set.setField("N", engine::Value(1));
        set.update();
        EXPECT_TRUE(set.eof());
        EXPECT_THROW(set.moveNext(), workstation::Error);
        set.close();
    }
    practice.engine.endCommand();
    for (const char *table : {"E", "F"})
        EXPECT_EQ(practice.query("E.mdb", std::string("SELECT N FROM ") + table),
            (std::vector<Row> {{engine::Value(1)}}));
}

} // namespace

} // namespace purgeval::test
