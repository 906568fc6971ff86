// The record-set layer on real SQLite files: keyset sets, conversions on write, refusals with
// their place, CLng, connections, batched commits and locks.

#include "engine/walks/SetEveryRecord.h"
#include "support/EngineConnection.h"
#include "support/EnginePractice.h"
#include "workstation/Error.h"
#include "workstation/TextPath.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <string_view>
#include <thread>

namespace purgeval::test {
namespace {

using engine::Database;
using engine::RecordSet;

// Runs body and returns the Error it throws.
template <typename Body> workstation::Error errorOf(Body &&body)
{
    try {
        body();
    } catch (const workstation::Error &error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return workstation::Error("");
}

class RecordSetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnginePractice::createDatabase(practice.dataFolder() / "T.mdb",
            "CREATE TABLE T (Code TEXT, Nombre INTEGER, Ok BIT, "
            "Nom TEXT CHECK (\"Nom\" <> ''), Requis TEXT NOT NULL DEFAULT 'x');"
            "INSERT INTO T (Code, Nombre) VALUES ('A', 1), ('B', 2), "
            "('C', 3), ('D', 4)");
    }
    engine::Database &db() { return practice.open("T.mdb"); }
    std::vector<Row> rows(const std::string &sql) { return practice.query("T.mdb", sql); }

    EnginePractice practice;
};

TEST_F(RecordSetTest, EmptySetIsAtBofAndEof)
{
    engine::RecordSet set = db().openRecordset("select * from T where Code = 'Z'");
    EXPECT_TRUE(set.bof());
    EXPECT_TRUE(set.eof());
}

TEST_F(RecordSetTest, WritableSelectKeepsTheRowsPresentAtOpening)
{
    engine::RecordSet set =
        db().openRecordset("select * from T where Nombre < 3 order by Code desc");
    ASSERT_TRUE(set.writable());
    std::vector<std::string> seen;
    while (!set.eof()) {
        seen.push_back(set.field("Code").text());
        set.edit();
        set.setField("Nombre", engine::Value("10")); // edited out of the where: stays in the set
        set.update();
        if (seen.size() == 1) { // appended rows are not part of the set
            engine::RecordSet table = db().openRecordset("T");
            table.addNew();
            table.setField("Code", engine::Value("E"));
            table.setField("Nombre", engine::Value(0));
            table.update();
        }
        set.moveNext();
    }
    EXPECT_EQ(seen, (std::vector<std::string> {"B", "A"}));
    practice.engine.endCommand();
    EXPECT_EQ(rows("select Code, Nombre from T order by Code"),
        (std::vector<Row> {{"A", std::int64_t(10)}, {"B", std::int64_t(10)}, {"C", std::int64_t(3)},
            {"D", std::int64_t(4)}, {"E", std::int64_t(0)}}));
}

// A set opened to append holds none of the records there: it starts at its end, and what it
// appends comes after them.
TEST_F(RecordSetTest, SetOpenedToAppendStartsAtItsEnd)
{
    engine::RecordSet set = db().openToAppend("T");
    EXPECT_TRUE(set.bof());
    EXPECT_TRUE(set.eof());
    set.addNew();
    set.setField("Code", engine::Value("E"));
    set.update();
    set.close();
    practice.engine.endCommand();
    EXPECT_EQ(rows("select Code from T order by _rowid_"),
        (std::vector<Row> {{"A"}, {"B"}, {"C"}, {"D"}, {"E"}}));
    EXPECT_EQ(errorOf([&] { db().openToAppend("Absente"); }).file(), "C:\\Base\\Fichiers\\T.mdb");
}

TEST_F(RecordSetTest, BoundParameterIsNeverSql)
{
    engine::RecordSet set =
        db().openRecordset("select * from T where Code = ?", engine::Value("A' OR '1'='1"));
    EXPECT_TRUE(set.eof());
    engine::RecordSet one =
        db().openRecordset("select * from T where Code = ? COLLATE NOCASE", engine::Value("c"));
    ASSERT_FALSE(one.eof());
    EXPECT_EQ(one.field("Nombre"), engine::Value(std::int64_t(3)));
}

TEST_F(RecordSetTest, AddNewWritesOnlyTheFieldsSetAndConverts)
{
    engine::RecordSet set = db().openRecordset("T");
    set.addNew();
    set.setField("Code", engine::Value(81.99));
    set.setField("Nombre", engine::Value("01"));
    set.setField("Ok", engine::Value(true));
    set.update();
    practice.engine.endCommand();
    EXPECT_EQ(rows("select Code, Nombre, Ok, Nom, Requis from T where rowid = 5"),
        (std::vector<Row> {
            {"81,99", std::int64_t(1), std::int64_t(-1), engine::Value::null(), "x"}}));
}

TEST_F(RecordSetTest, ReadOnlySetsStream)
{
    engine::RecordSet max = db().openRecordset("select max(CLng(Nombre)) as Maxi from T");
    EXPECT_FALSE(max.writable());
    EXPECT_EQ(max.field("Maxi"), engine::Value(std::int64_t(4)));
    engine::RecordSet codes = db().openRecordset("select distinct(Code) from T order by Code");
    EXPECT_FALSE(codes.writable());
    EXPECT_THROW(codes.edit(), workstation::Error);
    int count = 0;
    for (; !codes.eof(); codes.moveNext())
        ++count;
    EXPECT_EQ(count, 4);
}

// A select is writable when each of its rows is one record of one table: not when rows are
// grouped or folded by an aggregate, even when every column still names the table's own.
TEST_F(RecordSetTest, WhichSelectsAreWritable)
{
    struct Case
    {
        const char *sql;
        bool writable;
    };
    const Case cases[] = {
        {"T", true},
        {"select Code, Nombre from T where Nombre > 1 order by Code", true},
        {"  SELECT * FROM T LIMIT 2", true},
        {"select Code from T group by Code", false},
        {"select Nombre from T group by Nombre having count(*) = 1", false},
        {"select Code, count(*) as N from T group by Code", false},
        {"select distinct Code from T", false},
        {"select Code from T union all select Code from T", false},
        {"select T.Code, U.Code from T, T as U where T.rowid = U.rowid", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        engine::RecordSet set = db().openRecordset(c.sql);
        EXPECT_EQ(set.writable(), c.writable);
        if (!c.writable) {
            EXPECT_THROW(set.edit(), workstation::Error);
        }
    }
}

// Text is read as the file keeps it, also from a file whose text is in UTF-16, and the same
// text written back is no change.
TEST_F(RecordSetTest, TextOfAUtf16File)
{
    EnginePractice::createDatabase(practice.dataFolder() / "U.mdb",
        "PRAGMA encoding = 'UTF-16le'; CREATE TABLE U (T TEXT, N INTEGER);"
        "INSERT INTO U VALUES ('Libellé', 1), ('Écrit', 2)");
    engine::RecordSet set = practice.open("U.mdb").openRecordset("U");
    std::vector<std::string> seen;
    for (; !set.eof(); set.moveNext()) {
        seen.push_back(set.field("T").text());
        set.edit();
        set.setField("T", engine::Value(seen.back()));
        set.setField("N", engine::Value(3));
        set.update();
    }
    engine::RecordSet stream = practice.open("U.mdb").openRecordset("select distinct T from U");
    seen.push_back(stream.field("T").text());
    EXPECT_EQ(seen, (std::vector<std::string> {"Libellé", "Écrit", "Libellé"}));
    practice.engine.endCommand();
    EXPECT_EQ(practice.query("U.mdb", "SELECT T, N FROM U"),
        (std::vector<Row> {{"Libellé", std::int64_t(3)}, {"Écrit", std::int64_t(3)}}));
}

TEST_F(RecordSetTest, RefusalsNameFileTableFieldAndRecord)
{
    struct Case
    {
        const char *name;
        const char *field;
        engine::Value value;
        const char *message;
    };
    const Case cases[] = {
        {"EmptyTextIntoNumber", "Nombre", engine::Value(""),
            "Type de données incompatible - fichier C:\\Base\\Fichiers\\T.mdb, table T, champ "
            "Nombre, enregistrement 2"},
        {"Overflow", "Nombre", engine::Value(1e12),
            "Dépassement de capacité - fichier C:\\Base\\Fichiers\\T.mdb, table T, champ Nombre, "
            "enregistrement 2"},
        {"CheckRefusesEmptyText", "Nom", engine::Value(""),
            "Le champ ne peut pas être une chaîne de longueur nulle - fichier "
            "C:\\Base\\Fichiers\\T.mdb, table T, champ Nom, enregistrement 2"},
        {"NotNull", "Requis", engine::Value::null(),
            "Le champ ne peut pas contenir une valeur Null - fichier C:\\Base\\Fichiers\\T.mdb, "
            "table T, champ Requis, enregistrement 2"},
        {"MissingField", "Absent", engine::Value("x"),
            "Élément non trouvé dans cette collection - fichier C:\\Base\\Fichiers\\T.mdb, table "
            "T, "
            "champ Absent, enregistrement 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine::RecordSet set = db().openRecordset("T");
        set.moveNext();
        workstation::Error error = errorOf([&] {
            set.edit();
            set.setField("Code", engine::Value("changed"));
            set.setField(c.field, c.value);
            set.update();
        });
        EXPECT_STREQ(error.what(), c.message);
        EXPECT_EQ(error.row(), 2);
    }
    practice.engine.endCommand();
    EXPECT_EQ(rows("select count(*) from T where Code = 'changed'"),
        (std::vector<Row> {{std::int64_t(0)}}));
}

TEST_F(RecordSetTest, MissingTableAndFileAndNotADatabase)
{
    EXPECT_STREQ(errorOf([&] { db().openRecordset("Absente"); }).what(),
        "Table ou requête source introuvable - fichier C:\\Base\\Fichiers\\T.mdb, table "
        "Absente");
    EXPECT_STREQ(errorOf([&] { practice.open("Absent.mdb"); }).what(),
        "Fichier introuvable - fichier C:\\Base\\Fichiers\\Absent.mdb");
    std::ofstream(practice.dataFolder() / "Jet.mdb")
        << std::string("\0\1\0\0Standard Jet DB\0\1", 21) << std::string(4096, 'x');
    EXPECT_STREQ(errorOf([&] { practice.open("Jet.mdb"); }).what(),
        "Ce fichier est une base Access (Jet 4, Access 2000 à 2003), pas une base de données "
        "SQLite - fichier C:\\Base\\Fichiers\\Jet.mdb");
}

TEST_F(RecordSetTest, CLngAsJet)
{
    EnginePractice::execAt(practice.dataFolder() / "T.mdb",
        "CREATE TABLE V (x); INSERT INTO V VALUES ('2,5'), (3.5), ('12.5'), ('abc'), "
        "(NULL), (3e10), (' 7 '), (''), ('-2,5')");
    engine::RecordSet set = db().openRecordset("select CLng(x) as n from V order by rowid");
    std::vector<engine::Value> seen;
    for (; !set.eof(); set.moveNext())
        seen.push_back(set.field("n"));
    EXPECT_EQ(seen,
        (std::vector<engine::Value> {engine::Value(std::int64_t(2)), engine::Value(std::int64_t(4)),
            engine::Value(std::int64_t(12)), engine::Value::null(), engine::Value::null(),
            engine::Value::null(), engine::Value(std::int64_t(7)), engine::Value::null(),
            engine::Value(std::int64_t(-2))}));
}

TEST_F(RecordSetTest, OneConnectionPerFileWhateverTheCase)
{
    EnginePractice::createDatabase(
        practice.dataFolder() / "Commentaires.mdb", "CREATE TABLE C (x)");
    engine::Database &first = practice.open("Commentaires.mdb");
    engine::Database &second = practice.open("commentaires.mdb");
    EXPECT_EQ(&first, &second);
}

TEST_F(RecordSetTest, ErrorAtRecordKeepsEarlierRecordsCommitted)
{
    // Records 1 and 2 written, 3 refused by its CHECK: the command ends (as the frame ends it
    // after an error) and a reader sees the first two, not the third.
    engine::RecordSet set = db().openRecordset("T");
    for (int k = 1; k <= 3; ++k, set.moveNext()) {
        set.edit();
        set.setField("Nom", engine::Value(k < 3 ? "ok" : ""));
        if (k == 3) {
            EXPECT_THROW(set.update(), workstation::Error);
            break;
        }
        set.update();
    }
    practice.engine.endCommand();
    EXPECT_EQ(rows("select Code from T where Nom = 'ok' order by Code"),
        (std::vector<Row> {{"A"}, {"B"}}));
}

// Another program holding the file's write lock.
class Locker
{
public:
    explicit Locker(const std::filesystem::path &file)
    {
        sqlite3_open(workstation::utf8FromPath(file).c_str(), &m_db);
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    void release()
    {
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    ~Locker()
    {
        if (m_db)
            release();
    }

private:
    sqlite3 *m_db = nullptr;
};

TEST_F(RecordSetTest, LockedFileWaitedForThenNamed)
{
    Locker locker(practice.dataFolder() / "T.mdb");
    engine::RecordSet set = db().openRecordset("T");
    // Edit takes the write lock, under which it reads the record again, as Jet's locking does.
    auto start = std::chrono::steady_clock::now();
    workstation::Error error = errorOf([&] { set.edit(); });
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
    EXPECT_EQ(error.text(), "Base de données verrouillée par un autre programme");
    EXPECT_EQ(error.file(), "C:\\Base\\Fichiers\\T.mdb");
}

TEST_F(RecordSetTest, LockReleasedWithinTheWait)
{
    Locker locker(practice.dataFolder() / "T.mdb");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        locker.release();
    });
    engine::RecordSet set = db().openRecordset("T");
    set.edit();
    set.setField("Code", engine::Value("Z"));
    EXPECT_NO_THROW(set.update());
    release.join();
    practice.engine.endCommand();
    EXPECT_EQ(
        rows("select count(*) from T where Code = 'Z'"), (std::vector<Row> {{std::int64_t(1)}}));
}

// A value the connection cannot take (a text longer than its length limit) is an error, never
// bound as Null: the record keeps what it held, and the error names the value's place.
TEST_F(RecordSetTest, AValueTheConnectionCannotTakeIsAnErrorNotNull)
{
    sqlite3 *connection = engineConnection(practice, "T.mdb");
    sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, 1000); // past the schema's text
    const engine::Value tooLong(std::string(2000, 'x'));
    const std::string refused = "Erreur du moteur de base de données (string or blob too big) - "
                                "fichier C:\\Base\\Fichiers\\T.mdb, table T, champ Code";

    engine::RecordSet set = practice.open("T.mdb").openRecordset("T");
    set.moveNext();
    workstation::Error edited = errorOf([&] {
        set.edit();
        set.setField("Code", tooLong);
        set.update();
    });
    EXPECT_EQ(edited.what(), refused + ", enregistrement 2");
    workstation::Error added = errorOf([&] {
        set.addNew();
        set.setField("Code", tooLong);
        set.update();
    });
    EXPECT_EQ(added.what(), refused);
    // A set-based write leaves the chunk to the walk, which meets the error at its record.
    engine::BulkWrite assign = engine::walks::bulkAssign(set, {{set.fieldIndex("Code"), tooLong}});
    EXPECT_FALSE(assign.write(10).written);
    EXPECT_EQ(set.position(), 2);
    set.close();
    practice.engine.endCommand();
    EXPECT_EQ(practice.query("T.mdb", "SELECT Code FROM T ORDER BY rowid"),
        (std::vector<Row> {{"A"}, {"B"}, {"C"}, {"D"}}));
}

// A set whose opening fails leaves no statement open on the connection, which could not be
// freed when closed under it.
TEST_F(RecordSetTest, AFailedOpenLeavesNoStatementOpen)
{
    sqlite3 *connection = engineConnection(practice, "T.mdb");
    // The first row of the set fails.
    EXPECT_STREQ(errorOf([&] {
        practice.open("T.mdb").openRecordset("select abs(-9223372036854775808) as x");
    }).what(),
        "Erreur du moteur de base de données (integer overflow) - fichier "
        "C:\\Base\\Fichiers\\T.mdb, enregistrement 1");
    EXPECT_EQ(sqlite3_next_stmt(connection, nullptr), nullptr);
    // The table's columns cannot be looked up once the keys of a writable select are prepared
    // (here refused by an authorizer; in the field, a read error of the file).
    sqlite3_set_authorizer(
        connection,
        [](void *, int action, const char *table, const char *, const char *, const char *) {
            bool pragma =
                action == SQLITE_READ && table && std::string_view(table).starts_with("pragma_");
            return pragma ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
    EXPECT_THROW(practice.open("T.mdb").openRecordset("select Code from T"), workstation::Error);
    EXPECT_EQ(sqlite3_next_stmt(connection, nullptr), nullptr);
}

// A record being edited is read again under the write lock its write holds: a change another
// program made after the set read it is seen, and while the edit is under way no other
// program can write the file.
TEST(RecordSetEdit, SeesAChangeMadeSinceTheSetWasReadAndKeepsOthersOut)
{
    EnginePractice practice;
    EnginePractice::createDatabase(practice.dataFolder() / "R.mdb",
        "CREATE TABLE Règlements (MontantFrancs TEXT, MontantEuros TEXT);"
        "INSERT INTO Règlements (MontantFrancs, MontantEuros) VALUES ('x', 'y')");
    practice.engine.beginCommand("RepReglements");
    engine::Database &database = practice.open("R.mdb");
    engine::RecordSet payments = database.openRecordset("Règlements");
    EXPECT_EQ(payments.field("MontantFrancs"), engine::Value("x"));

    practice.exec("R.mdb", "UPDATE Règlements SET MontantFrancs = '12'");
    payments.edit();
    EXPECT_EQ(payments.field("MontantFrancs"), engine::Value("12"));
    {
        sqlite3 *other = nullptr;
        sqlite3_open(workstation::utf8FromPath(practice.dataFolder() / "R.mdb").c_str(), &other);
        EXPECT_EQ(sqlite3_exec(
                      other, "UPDATE Règlements SET MontantEuros = 'z'", nullptr, nullptr, nullptr),
            SQLITE_BUSY)
            << "another program wrote between the edit and its write";
        sqlite3_close(other);
    }
    payments.setField("MontantEuros", engine::Value("0"));
    payments.update();
    payments.close();
    practice.engine.endCommand();

    EXPECT_EQ(practice.query("R.mdb", "SELECT MontantFrancs, MontantEuros FROM Règlements"),
        (std::vector<Row> {{engine::Value("12"), engine::Value("0")}}));
}

} // namespace
} // namespace purgeval::test
