/*
 * Runs the command that imports care codes from a text file cut at fixed positions into the table
 * FisoinParPrat, on files written for each test. A test writes the care code file and creates the
 * database, runs the command by its control name, then reads the records back with SQL and checks
 * the status and what the user was shown. Both files must be in place before the run, or the
 * command refuses.
 */
#include "ImportsTestSupport.h"
#include "catalogue/Catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace purgeval::test {

namespace {

// The path as the command knows it; the tests pass it through hostPath to reach the file on the
// machine that runs them.
const char *const kCareCodeFile = "C:\\soc\\ORVFS";
// careCode reads these columns by index, from 0 for numeroPraticien to 8 for Complet2, so a change
// of order here must be made there too.
const char *const kFields = "numeroPraticien, code, Libelle, Complet, CodeSS, quantite, Montant, "
                            "famindex, Complet2";

// GoogleTest builds a new fixture for each test, so no test finds the records of another. The
// database does not exist until a test calls createDatabase.
class RecupFisoinDos : public ::testing::Test
{
protected:
    // Takes the SQL from the test, so that a table can be made stricter than the catalogue's; the
    // overload below uses the catalogue's own definition.
    void createDatabase(const std::string &sql)
    {
        Practice::createDatabase(
            practice.hostPath(std::string(catalogue::kDosFisoinDatabase)), sql);
    }
    void createDatabase()
    {
        createDatabase(catalogue::createTableSql(catalogue::table(catalogue::kFisoinParPrat)));
    }
    void writeFile(const std::string &bytes)
    {
        // Binary mode keeps each carriage return, line feed and Ctrl+Z as given. The stream is a
        // temporary, closed at the end of the statement, so the file is complete before the
        // command runs.
        std::ofstream(practice.hostPath(kCareCodeFile), std::ios::binary) << bytes;
    }
    std::vector<Row> records(const std::string &fields = kFields)
    {
        // The rowid order is the order of appending, which lets the tests pair record i with line
        // i of the file.
        return Practice::queryAt(practice.hostPath(std::string(catalogue::kDosFisoinDatabase)),
            "SELECT " + fields + " FROM FisoinParPrat ORDER BY rowid");
    }

    Practice practice;
};

// A stored record as code|Complet|CodeSS|quantite|Montant|famindex, once checked that the
// practitioner is 1 and that Libelle and Complet2 repeat the label.
std::string careCode(const Row &record)
{
    EXPECT_EQ(record[0], engine::Value("1"));
    EXPECT_EQ(record[2], record[3]);
    EXPECT_EQ(record[8], record[3]);
    std::string text;
    // Columns 0, 2 and 8 are left out because they were checked above. The first full line gives
    // "DC1|Détartrag|SC| 12| 123,45|15".
    for (std::size_t i : {1, 3, 4, 5, 6, 7})
        text += (i == 1 ? "" : "|") + record[i].toText();
    return text;
}

} // namespace

TEST_F(RecupFisoinDos, CutsEachLineAtItsPositions)
{
    struct Line
    {
        const char *name;
        std::string bytes; // as the file holds it, in Windows-1252, without its line end
        // What careCode must return. The last part is famindex: 10 where the key is SPR in
        // capitals, 15 on the other lines, "spr" included. The short line has 12 characters, so
        // its label is the last ten, "1Couronnes", and shares the "1" with the code.
        std::string record;
    };
    // Positions: code 1-3, label 4-13, key 14-16, quantity 17-19, fee 21-27. Every field but
    // the code ends past a line of 12 characters: each takes the last characters of the line.
    const std::vector<Line> lines {
        {"FullLine", "DC1D\xE9tartrag SC  12  123.45 suite", "DC1|Détartrag|SC| 12| 123,45|15"},
        {"TrimsAllButQuantityAndFee", " A  Inlay     D   2    12.5", "A|Inlay|D|  2|   12,5|15"},
        {"SprGivesFamindex10", "PR1Proth\xE8se  SPR  1 1000.00", "PR1|Prothèse|SPR|  1|1000,00|10"},
        {"SprInLowerCase", "PR2Proth\xE8se  spr  1 1000.00", "PR2|Prothèse|spr|  1|1000,00|15"},
        {"EmptyLine", "", "|||||15"},
        {"ShortLine", "AB1Couronnes", "AB1|1Couronnes|nes|nes|uronnes|15"},
        {"EveryPointOfTheFee", "X  Y         Z    1   1.2.3", "X|Y|Z|  1|  1,2,3|15"},
        {"AnsiCodePage", "\xC9M1\xC9mail \x9C\x80  \x8A\x8D\x81  1    9.99",
            "ÉM1|Émail œ€|Š\u008D\u0081|  1|   9,99|15"},
    };
    // All the lines go through one import. The end of the last line must not open one more record,
    // and the empty line must still give one.
    std::string file;
    for (const Line &line : lines)
        file += line.bytes + "\r\n";
    writeFile(file);
    createDatabase();

    EXPECT_EQ(
        practice.run("cmdRecupDonneesOrvaneDos").status, job::CommandResult::Status::Completed);

    std::vector<Row> stored = records();
    // Stops on a wrong count, since stored[i] is read below for each line.
    ASSERT_EQ(stored.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].name);
        EXPECT_EQ(careCode(stored[i]), lines[i].record);
    }
    // The closing message is shown while the pointer is still busy; it goes back to normal after
    // that.
    EXPECT_EQ(practice.ui.events,
        (std::vector<std::string> {"busy", "message: Opération terminée !", "normal"}));
}

TEST_F(RecupFisoinDos, LinesEndAtCarriageReturnsOnly)
{
    struct Case
    {
        const char *name;
        std::string file;
        std::vector<std::string> labels; // Complet of each record, in order
        // The number in front is the line where the mark stands. The bytes counted are those after
        // the mark, line end included: "   trois" and its CR LF make 10.
        std::string unread; // what a Ctrl+Z left unread, as the message and the report say it
    };
    const std::string stopped = "Import des codes de soins arrêté à la ligne ";
    const std::string mark = "marque de fin de fichier DOS (Ctrl+Z, code 26) : la suite du fichier";
    const std::vector<Case> cases {
        {"EmptyFile", "", {}, ""},
        {"LastLineWithoutEnd", "   un\r\n   deux", {"un", "deux"}, ""},
        {"CarriageReturnAlone", "   un\r   deux\r", {"un", "deux"}, ""},
        {"LineFeedStaysInTheLine", "   un\n   deux\r\n", {"un\n   deux"}, ""},
        {"BlankLinesAreRecords", "\r\n\r\r\n", {"", "", ""}, ""},
        {"CrCrLfIsTwoLines", "   un\r\r\n", {"un", ""}, ""},
        {"CtrlZAsTheLastByteLeavesNothingUnread", "   un\r\n\x1A", {"un"}, ""},
        {"CtrlZEndsTheFile", "   un\r\n   deux\r\n\x1A   trois\r\n", {"un", "deux"},
            "3 : " + mark + " (10 octets) n'a pas été lue"},
        // Issue 12: a Ctrl+Z on line 1 of a long file imported one line and told nothing else.
        {"CtrlZInsideALine", "   un\x1A   deux\r\n", {"un"},
            "1 : " + mark + " (9 octets) n'a pas été lue"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one practice, so the table is made anew for each; otherwise the records
        // of earlier cases would be read with those of this one.
        Practice::execAt(practice.hostPath(std::string(catalogue::kDosFisoinDatabase)),
            "DROP TABLE IF EXISTS FisoinParPrat; "
                + catalogue::createTableSql(catalogue::table(catalogue::kFisoinParPrat)));
        writeFile(test.file);
        practice.ui.messages.clear();
        EXPECT_EQ(
            practice.run("cmdRecupDonneesOrvaneDos").status, job::CommandResult::Status::Completed);
        std::vector<engine::Value> labels;
        for (const Row &row : records("Complet"))
            labels.push_back(row[0]);
        EXPECT_EQ(labels, std::vector<engine::Value>(test.labels.begin(), test.labels.end()));
        std::vector<std::string> messages {"Opération terminée !"};
        const engine::SourceReport &source = practice.engine.report().commands.back().sources.at(0);
        if (test.unread.empty()) {
            EXPECT_TRUE(source.rowsSkipped.empty());
        } else {
            // The stop is told before the closing message, and the command still counts as
            // completed.
            messages.insert(messages.begin(), stopped + test.unread + ".");
            ASSERT_EQ(source.rowsSkipped.size(), 1u);
            // The report keeps the line number and the reason apart; joined by " : " they must
            // give the same words as the message.
            EXPECT_EQ(std::to_string(source.rowsSkipped[0].row) + " : " + source.rowsSkipped[0].why,
                test.unread);
        }
        EXPECT_EQ(practice.ui.messages, messages);
    }
}

TEST_F(RecupFisoinDos, SkipsWhatFailsAndCountsIt)
{
    // quantite as a number column refuses "abc"; code refuses the empty text, so the second
    // line cannot be saved at all.
    createDatabase("CREATE TABLE FisoinParPrat (numeroPraticien TEXT, code TEXT CHECK (code <> ''),"
                   " Libelle TEXT, Complet TEXT, CodeSS TEXT, quantite INTEGER, Montant TEXT,"
                   " famindex INTEGER, Matiere TEXT, nl TEXT, Complet2 TEXT)");
    // Each line has 26 characters, one short of the fee's last position, so the fee takes the last
    // seven: "  10.00", stored as "  10,00" with both spaces.
    writeFile("C1 Un        SC abc  10.00\r\n"
              "   Deux      SC  2   20.00\r\n"
              "C3 Trois     SC  3   30.00\r\n");

    EXPECT_EQ(
        practice.run("cmdRecupDonneesOrvaneDos").status, job::CommandResult::Status::Completed);

    // A refused field costs only that field: C1 is kept with a Null quantity. A refused record is
    // left out, and the line after it is still imported.
    EXPECT_EQ(records("code, Complet, quantite, Montant"),
        (std::vector<Row> {{engine::Value("C1"), engine::Value("Un"), engine::Value::null(),
                               engine::Value("  10,00")},
            {engine::Value("C3"), engine::Value("Trois"), engine::Value(std::int64_t(3)),
                engine::Value("  30,00")}}));
    // The line not imported is the second, whose code is empty; the field not written is the "abc"
    // of the first.
    EXPECT_EQ(practice.ui.events,
        (std::vector<std::string> {"busy",
            "message: Import des codes de soins incomplet : 1 ligne non importée, 1 champ "
            "non écrit.",
            "message: Opération terminée !", "normal"}));
}

TEST_F(RecupFisoinDos, RefusesWhenAFileCannotBeOpened)
{
    const std::string noFile = "Le fichier des codes de soins C:\\soc\\ORVFS ne peut pas être "
                               "ouvert : aucun code de soins n'a été importé.";
    // Ends with a line break because the engine's own error text follows it in the same message.
    const std::string noBase = "La base des codes de soins C:\\OrvaneMERLO\\Fichiers\\Fisoin.mdb "
                               "ne peut pas être ouverte : aucun code de soins n'a été importé.\n";
    const std::string database = " - fichier C:\\OrvaneMERLO\\Fichiers\\Fisoin.mdb";
    const std::string fisoin =
        catalogue::createTableSql(catalogue::table(catalogue::kFisoinParPrat));
    struct Case
    {
        const char *name;
        bool file;
        std::optional<std::string> databaseSql; // nothing: no database file
        std::string message;
    };
    const std::vector<Case> cases {
        {"NoCareCodeFile", false, fisoin, noFile},
        {"NoDatabase", true, std::nullopt, noBase + "Fichier introuvable" + database},
        {"DatabaseWithoutTheTable", true, "CREATE TABLE Autre (x TEXT)",
            noBase + "Table ou requête source introuvable" + database + ", table FisoinParPrat"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A new practice for each case, so that a file made for one case is not there for the
        // next.
        Practice fresh;
        std::filesystem::path base = fresh.hostPath(std::string(catalogue::kDosFisoinDatabase));
        if (test.file)
            std::ofstream(fresh.hostPath(kCareCodeFile), std::ios::binary) << "C1 Un\r\n";
        if (test.databaseSql)
            Practice::createDatabase(base, *test.databaseSql);

        job::CommandResult result = fresh.run("cmdRecupDonneesOrvaneDos");

        EXPECT_EQ(result.status, job::CommandResult::Status::Refused);
        // The hourglass stays until the message that replaces the closing one is closed.
        EXPECT_EQ(fresh.ui.events,
            (std::vector<std::string> {"busy", "message: " + test.message, "normal"}));
        // Only the case without a care code file has the real table to count in. It must be empty:
        // the refusal comes before any record is appended. A case with no database compares
        // unequal and is passed over.
        if (test.databaseSql == fisoin) {
            EXPECT_EQ(Practice::queryAt(base, "SELECT count(*) FROM FisoinParPrat"),
                std::vector<Row> {{engine::Value(std::int64_t(0))}});
        }
    }
}

TEST_F(RecupFisoinDos, NextRunAfterARefusalReadsTheFile)
{
    writeFile("C1 Un\r\n");
    // Refused because the database does not exist yet, though the care code file does.
    EXPECT_EQ(practice.run("cmdRecupDonneesOrvaneDos").status, job::CommandResult::Status::Refused);

    // Only the database is added. The second run, in the same practice, must read the file written
    // before the refusal, so the refusal may neither use up that file nor leave a state that
    // blocks the next run.
    createDatabase();
    EXPECT_EQ(
        practice.run("cmdRecupDonneesOrvaneDos").status, job::CommandResult::Status::Completed);
    EXPECT_EQ(records("code"), std::vector<Row> {{engine::Value("C1")}});
}

} // namespace purgeval::test
