// The record set's walk and writes as jobs meet them: refusals named as Jet names them.

#include "data/Error.h"
#include "support/Practice.h"
#include "support/ValuePrint.h"

#include <gtest/gtest.h>

namespace purgeval::test {

namespace {

// One refused write: the value set in the field, and the text the error must carry for it. The
// name becomes the end of the test's name, where GoogleTest takes letters, digits and underscores
// only.
struct CheckCase
{
    const char *name;
    const char *field;
    Value value;
    const char *text;
};

// Each value breaks one CHECK of the table created in the test: '' fails "Libellé" <> '' and 0
// fails "Quantité" > 0.
const CheckCase kChecks[] = {
    {"EmptyTextIntoZeroLengthRefusingText", "Libellé",  Value(""),
     "Le champ ne peut pas être une chaîne de longueur nulle"                                                   },
    {"ValueOutsideTheRule",                 "Quantité", Value(0),  "Valeur interdite par la règle de validation"},
};

class RecordSetCheck : public ::testing::TestWithParam<CheckCase>
{
};

// A column refusing a value through its CHECK names the field and the record; the record is
// not written.
TEST_P(RecordSetCheck, NamesTheRefusingField)
{
    const CheckCase &check = GetParam();
    Practice practice;
    Practice::createDatabase(practice.dataFolder() / "Essai.mdb",
        "CREATE TABLE T (\"Libellé\" TEXT CHECK (\"Libellé\" <> ''), "
        "\"Quantité\" INTEGER CHECK (\"Quantité\" > 0), Autre TEXT);"
        "INSERT INTO T VALUES ('a', 1, 'x'), ('b', 2, 'y');");
    auto rows = practice.job.open("Essai.mdb").openRecordset("T");
    // Moves to the second record, so that the record number expected below, 2, cannot come from
    // the starting position.
    rows.moveNext();
    rows.edit();
    // A change no CHECK refuses, made in the same edit as the refused one: it shows at the end
    // whether part of the record was written.
    rows.setField("Autre", Value("changé"));
    rows.setField(check.field, check.value);
    try {
        rows.update();
        FAIL() << "no error";
    } catch (const Error &error) {
        EXPECT_EQ(error.text(), check.text);
        // The error gives the Windows path, not the folder where the practice keeps the file.
        EXPECT_EQ(error.file(), "C:\\Base\\Fichiers\\Essai.mdb");
        EXPECT_EQ(error.table(), "T");
        EXPECT_EQ(error.field(), check.field);
        EXPECT_EQ(error.row(), 2);
    }
    // Read once the command has ended: 'y' must still be there, the change to Autre dropped along
    // with the refused value.
    practice.engine.endCommand();
    EXPECT_EQ(practice.query("Essai.mdb", "SELECT Autre FROM T ORDER BY rowid"),
        (std::vector<Row> {{Value("x")}, {Value("y")}}));
}

INSTANTIATE_TEST_SUITE_P(Constraints, RecordSetCheck, ::testing::ValuesIn(kChecks),
    [](const ::testing::TestParamInfo<CheckCase> &row) { return row.param.name; });

} // namespace

} // namespace purgeval::test
