// Bad input reaching a command: a damaged or truncated workbook, a DOS file holding binary
// bytes, text boxes holding quotes, very long texts or control characters, a practice file that
// is read-only, missing or not a database. Each gives a clear message naming what is wrong,
// nothing is lost, and nothing crashes.

#include "ReliabilitySupport.h"
#include "support/ValuePrint.h"
#include "support/Workbooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace purgeval::test {
namespace {

namespace cat = catalogue;
namespace fs = std::filesystem;

struct Damage
{
    const char *name;
    std::string (*damage)(const std::string &good);
};

const Damage kDamages[] = {
    {"Empty", [](const std::string &) { return std::string(); }},
    {"TruncatedHalf", [](const std::string &good) { return good.substr(0, good.size() / 2); }},
    {"TruncatedHeader", [](const std::string &good) { return good.substr(0, 300); }},
    {"TextFile", [](const std::string &) { return std::string("Nom;Prénom\r\nDupont;Jean\r\n"); }},
    {"GarbledMiddle",
        [](const std::string &good) {
            std::string bad = good;
            for (std::size_t i = 512; i < bad.size() && i < 1536; ++i)
                bad[i] = char(bad[i] ^ 0x5A);
            return bad;
        }},
};

TEST(BadInput, DamagedWorkbookStopsTheImportNamingItAndWritesNothing)
{
    struct Import
    {
        const char *command;
        const char *workbook;
        const char *nbPatients;
    };
    const Import imports[] = {
        {"cmd_RécupKelvo", "C:\\TAVO\\CIVILTAVO.XLS", ""},
        {"RecupPatientMédaroque", "C:\\OrvaneMERLO\\Patients.xls", "50"},
    };
    ScratchFolder scratch;
    XlsBook good;
    for (int row = 2; row <= 40; ++row)
        good.sheet()
            .text("B" + std::to_string(row), "Nom " + std::to_string(row))
            .text("I" + std::to_string(row), "Nom " + std::to_string(row));
    writeWorkbook(scratch / "good.xls", good);
    const std::string bytes = readFileBytes(scratch / "good.xls");
    int tried = 0;
    for (const Import &import : imports) {
        for (const Damage &damage : kDamages) {
            SCOPED_TRACE(std::string(import.command) + " " + damage.name);
            Practice practice;
            practice.createFile(cat::kPatient);
            practice.exec(cat::kPatient, "INSERT INTO TabPat (Nom) VALUES ('Déjà là')");
            writeFileBytes(practice.hostPath(import.workbook), damage.damage(bytes));
            practice.ui.nbPatientsText = import.nbPatients;

            job::CommandResult result = practice.run(import.command);

            EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
            EXPECT_NE(
                result.error.find(std::string("fichier ") + import.workbook), std::string::npos)
                << result.error;
            EXPECT_TRUE(practice.ui.messages.empty());
            EXPECT_EQ(practice.query(cat::kPatient, "SELECT Nom FROM TabPat"),
                (std::vector<Row> {{"Déjà là"}}));
            ++tried;
        }
    }
    std::cout << "[bad input] " << tried << " damaged workbooks refused" << std::endl;
}

TEST(BadInput, DosFileWithBinaryBytesIsImportedLineByLine)
{
    Practice practice;
    fs::path database = practice.hostPath(std::string(cat::kDosFisoinDatabase));
    Practice::createDatabase(database, cat::createTableSql(cat::table(cat::kFisoinParPrat)));
    std::string bytes;
    bytes += std::string("SC1\0\0\0\0abcd\xFF\x81\x8D"
                         "SC 01  12.50\r\n",
        28);
    bytes += "\x01\x02\x03\x04\x05\x06\x07\x08\t\x0B\x0C\x0E\x0F\x10\x11\x12\x13\x14\x15\r\n";
    bytes += std::string(100000, '\xE9') + "\r\n";
    bytes += "\n\n\n\r";
    bytes += "SC4Soins\"'; DROP TABLE FisoinParPrat; --"; // no line end
    std::ofstream(practice.hostPath("C:\\soc\\ORVFS"), std::ios::binary) << bytes;

    job::CommandResult result = practice.run("cmdRecupDonneesOrvaneDos");

    EXPECT_EQ(result.status, job::CommandResult::Status::Completed) << result.error;
    std::vector<Row> codes =
        Practice::queryAt(database, "SELECT code, Libelle FROM FisoinParPrat ORDER BY rowid");
    ASSERT_EQ(codes.size(), 5u);
    EXPECT_EQ(codes[0][0], engine::Value(std::string("SC1")));
    EXPECT_EQ(codes[2][1], engine::Value(std::string("éééééééééé")));
    EXPECT_EQ(codes[4][0], engine::Value(std::string("SC4")));
    EXPECT_EQ(codes[4][1], engine::Value(std::string("Soins\"'; D")));
}

TEST(BadInput, TextBoxesWithQuotesLongTextsAndControlCharacters)
{
    const std::string texts[] = {
        "'; DROP TABLE TabPat; --",
        "\"5\"",
        std::string(100000, '9'),
        "5\x01",
        "\t5\r\n",
        std::string("5\0", 2),
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 30));
        Practice practice;
        practice.createFile(cat::kPatient);
        writeTextWorkbook(practice.hostPath("C:\\OrvaneMERLO\\Patients.xls"), {{"I2", "Dupont"}});
        practice.ui.nbPatientsText = text;
        job::CommandResult result = practice.run("RecupPatientMédaroque");
        EXPECT_EQ(result.status, job::CommandResult::Status::Refused);
        EXPECT_EQ(practice.query(cat::kPatient, "SELECT count(*) FROM TabPat"),
            (std::vector<Row> {{std::int64_t(0)}}));

        // The validation date is compared as text, whatever it holds: never as SQL.
        practice.createFile(cat::kActes);
        practice.exec(cat::kActes,
            "INSERT INTO Actes (DateActe, Validé) VALUES ('20000101', 0), ('20200101', 0)");
        practice.ui.dateValidationText = "2010" + text;
        job::CommandResult validation = practice.run("Command2");
        EXPECT_EQ(validation.status, job::CommandResult::Status::Completed) << validation.error;
        EXPECT_EQ(practice.query(cat::kActes, "SELECT Validé FROM Actes ORDER BY rowid"),
            (std::vector<Row> {{std::int64_t(-1)}, {std::int64_t(0)}}));
    }
}

TEST(BadInput, MissingOrForeignPracticeFileIsAnErrorNamingIt)
{
    struct Case
    {
        const char *name;
        std::optional<std::string> content; // nothing: the file is missing
        std::string error;
    };
    const std::string file = "C:\\Base\\Fichiers\\Actes.mdb";
    // The error says what the file holds, from its first bytes.
    const std::string notSqlite = ", pas une base de données SQLite - fichier " + file;
    const Case cases[] = {
        {"Missing", std::nullopt, "Fichier introuvable - fichier " + file},
        {"AccessJetFour",
            std::string("\0\x01\0\0Standard Jet DB\0\x01", 21) + std::string(4000, '\x11'),
            "Ce fichier est une base Access (Jet 4, Access 2000 à 2003)" + notSqlite},
        {"AccessNinetySeven",
            std::string("\0\x01\0\0Standard Jet DB\0\0", 21) + std::string(4000, '\x11'),
            "Ce fichier est une base Access (Jet 3, Access 97)" + notSqlite},
        {"AccessAce",
            std::string("\0\x01\0\0Standard ACE DB\0\x03", 21) + std::string(4000, '\x11'),
            "Ce fichier est une base Access (ACE, Access 2007 ou plus récent)" + notSqlite},
        {"TextFile", "Nom;Prénom\r\n" + std::string(5000, 'x'),
            "Ce fichier est un fichier texte" + notSqlite},
        {"Workbook", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") + std::string(5000, '\0'),
            "Ce fichier est un document Office (un classeur Excel, un document Word...)"
                + notSqlite},
        {"OtherFormat",
            std::string("\x7F"
                        "ELF\x02\x01",
                6)
                + std::string(5000, '\x01'),
            "Ce fichier n'est pas une base de données SQLite : son format est inconnu (il "
            "commence par les octets 7F 45 4C 46) - fichier "
                + file},
        {"DamagedSqliteHeader",
            std::string("SQLite format 3\0\xFF\xFF\xFF\xFF", 20) + std::string(5000, '\x01'),
            "Ce fichier est une base SQLite dont l'en-tête est endommagé - fichier " + file},
        // SQLite takes an empty file for an empty database; a practice file never is one.
        {"EmptyFile", std::string(), "Ce fichier est vide" + notSqlite},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Practice practice;
        fs::path path = practice.dataFolder() / std::string(cat::kActes);
        if (c.content)
            writeFileBytes(path, *c.content);
        job::CommandResult result = practice.run("ValideHN");
        EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
        EXPECT_EQ(result.error,
            c.error + "\nLa commande n'avait encore rien écrit : aucun fichier n'a changé.");
        if (c.content) {
            EXPECT_EQ(readFileBytes(path), *c.content);
        }
    }
}

// A file made read-only (immutable) for the test's length; as root only the immutable flag
// stops writes, and some file systems or containers do not allow it.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const fs::path &file) : m_file(file)
    {
#ifndef _WIN32 // chattr is Linux's
        m_ok = std::system(("chattr +i '" + file.string() + "' 2>/dev/null").c_str()) == 0;
#endif
    }
    ~ReadOnlyFile()
    {
        if (m_ok) [[maybe_unused]]
            int rc = std::system(("chattr -i '" + m_file.string() + "' 2>/dev/null").c_str());
    }
    bool ok() const
    {
        return m_ok;
    }

private:
    fs::path m_file;
    bool m_ok = false;
};

TEST(BadInput, ReadOnlyPracticeFileIsAnErrorNamingIt)
{
    Practice practice;
    practice.createFile(cat::kActes);
    practice.exec(cat::kActes, "INSERT INTO Actes (CodeSecu, Validé) VALUES ('HN', 0)");
    ReadOnlyFile readOnly(practice.dataFolder() / std::string(cat::kActes));
    if (!readOnly.ok())
        GTEST_SKIP() << "chattr +i is not allowed here: no read-only file as root";
    job::CommandResult result = practice.run("ValideHN");
    EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
    EXPECT_EQ(errorLine(result),
        "Base de données en lecture seule - fichier C:\\Base\\Fichiers\\Actes.mdb, table Actes, "
        "enregistrement 1");
    EXPECT_EQ(practice.query(cat::kActes, "SELECT Validé FROM Actes"),
        (std::vector<Row> {{std::int64_t(0)}}));
}

TEST(BadInput, CareCodeImportStopsAtADatabaseThatRefusesEveryRecord)
{
    // The DOS care-code import skips the steps that fail and counts them; a locked or
    // read-only database made every line fail alike, each after the 5-second wait for the
    // lock, and the import then ended as if it had only skipped a few lines.
    Practice practice;
    fs::path database = practice.hostPath(std::string(cat::kDosFisoinDatabase));
    Practice::createDatabase(database, cat::createTableSql(cat::table(cat::kFisoinParPrat)));
    std::ofstream(practice.hostPath("C:\\soc\\ORVFS"), std::ios::binary)
        << "SC1Soins     SC 01  12.50\r\nSC2Soins 2   SC 01  20.00\r\nSC3Soins 3   SC 01  "
           "30.00\r\n";
    ReadOnlyFile readOnly(database);
    std::optional<Locker> locker;
    if (!readOnly.ok())
        locker.emplace(database);

    auto start = std::chrono::steady_clock::now();
    job::CommandResult result = practice.run("cmdRecupDonneesOrvaneDos");

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
    EXPECT_EQ(result.status, job::CommandResult::Status::Failed);
    // A read-only file refuses the first record written to the table; a lock, the file itself
    // (where chattr is not allowed, and on Windows).
    EXPECT_EQ(errorLine(result).substr(result.error.find(" - ")),
        " - fichier C:\\OrvaneMERLO\\Fichiers\\Fisoin.mdb"
            + std::string(readOnly.ok() ? ", table FisoinParPrat" : ""))
        << result.error;
    EXPECT_TRUE(practice.ui.messages.empty());
}

// Linux only (tests/CMakeLists.txt): purgeval-batch in a process of its own, a FIFO and a link
// to /dev/zero.
#ifndef _WIN32
// A FIFO, or a device, where an import reads its workbook or its text file is refused at once
// with a message naming the file; the run does not wait for a writer.
TEST(BadInput, ASourceThatIsNotARegularFileIsRefusedAtOnce)
{
    struct Case
    {
        const char *name;
        const char *command;
        const char *source;
        bool fifo; // else a link to /dev/zero
        std::vector<std::string_view> files;
        std::string nbPatients;
    };
    // clang-format off
    const std::vector<Case> cases {
        {"KelvoWorkbookFifo",     "cmd_RécupKelvo",           "C:\\TAVO\\CIVILTAVO.XLS",
         true,  {cat::kPatient, cat::kActes, cat::kCommentaires, cat::kRecette, cat::kReglements}, ""},
        {"MedaroqueDevice",       "RecupPatientMédaroque",    "C:\\OrvaneMERLO\\Patients.xls",
         false, {cat::kPatient}, "2"},
        {"DosCareCodeFileFifo",   "cmdRecupDonneesOrvaneDos", "C:\\soc\\ORVFS",
         true,  {}, ""},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Practice practice;
        for (std::string_view file : c.files)
            practice.createFile(file);
        Practice::createDatabase(practice.hostPath(std::string(cat::kDosFisoinDatabase)),
            cat::createTableSql(cat::table(cat::kFisoinParPrat)));
        fs::path source = practice.hostPath(c.source);
        if (c.fifo)
            ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", source);
        std::vector<std::string> args {c.command};
        if (!c.nbPatients.empty())
            args = {"--nb-patients", c.nbPatients, c.command};
        BatchProcess batch(practice.prefix(), args);
        std::optional<ProcessResult> result = batch.waitFor(std::chrono::seconds(10));
        ASSERT_TRUE(result) << "the import waited on " << c.source;
        EXPECT_NE(result->status, 0);
        std::string said = result->out + result->err;
        EXPECT_NE(said.find("n'est pas un fichier ordinaire"), std::string::npos) << said;
        EXPECT_NE(said.find(c.source), std::string::npos) << said;
    }
}

#endif

} // namespace
} // namespace purgeval::test
