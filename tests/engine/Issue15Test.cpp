// Issue 15: the engine's own faults found while its handles were given owners. A value that
// the connection could not take (a text longer than its length limit) was bound as Null, and
// the write stored Null without a word; a set whose opening failed left a statement open, and
// the connection, closed under it, was never freed.

#include "engine/walks/SetEveryRecord.h"
#include "support/EngineConnection.h"
#include "support/Practice.h"
#include "workstation/Error.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>

namespace purgeval::test {
namespace {

using data::RecordSet;

// Runs body and returns the Error it throws.
template <typename Body> Error errorOf(Body &&body)
{
    try {
        body();
    } catch (const Error &error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return Error("");
}

// T.mdb, table T: four records, Code "A" to "D".
class Issue15 : public testing::Test
{
protected:
    void SetUp() override
    {
        Practice::createDatabase(practice.dataFolder() / "T.mdb",
            "CREATE TABLE T (Code TEXT, Nombre INTEGER);"
            "INSERT INTO T (Code, Nombre) VALUES ('A', 1), ('B', 2), ('C', 3), ('D', 4)");
    }

    Practice practice;
};

// The record keeps what it held, and the error names the value's place.
TEST_F(Issue15, AValueTheConnectionCannotTakeIsAnErrorNotNull)
{
    sqlite3 *connection = engineConnection(practice.job, "T.mdb");
    sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, 1000); // past the schema's text
    const Value tooLong(std::string(2000, 'x'));
    const std::string refused = "Erreur du moteur de base de données (string or blob too big) - "
                                "fichier C:\\Base\\Fichiers\\T.mdb, table T, champ Code";

    RecordSet set = practice.job.open("T.mdb").openRecordset("T");
    set.moveNext();
    Error edited = errorOf([&] {
        set.edit();
        set.setField("Code", tooLong);
        set.update();
    });
    EXPECT_EQ(edited.what(), refused + ", enregistrement 2");
    Error added = errorOf([&] {
        set.addNew();
        set.setField("Code", tooLong);
        set.update();
    });
    EXPECT_EQ(added.what(), refused);
    // A set-based write leaves the chunk to the walk, which meets the error at its record.
    data::BulkWrite assign = data::walks::bulkAssign(set, {{set.fieldIndex("Code"), tooLong}});
    EXPECT_FALSE(assign.write(10).written);
    EXPECT_EQ(set.position(), 2);
    set.close();
    practice.engine.endCommand();
    EXPECT_EQ(practice.query("T.mdb", "SELECT Code FROM T ORDER BY rowid"),
        (std::vector<Row> {{"A"}, {"B"}, {"C"}, {"D"}}));
}

TEST_F(Issue15, AFailedOpenLeavesNoStatementOpen)
{
    sqlite3 *connection = engineConnection(practice.job, "T.mdb");
    // The first row of the set fails.
    EXPECT_STREQ(errorOf([&] {
        practice.job.open("T.mdb").openRecordset("select abs(-9223372036854775808) as x");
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
    EXPECT_THROW(practice.job.open("T.mdb").openRecordset("select Code from T"), Error);
    EXPECT_EQ(sqlite3_next_stmt(connection, nullptr), nullptr);
}

} // namespace
} // namespace purgeval::test
