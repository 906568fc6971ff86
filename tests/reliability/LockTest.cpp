// A practice file held by another program (its write lock taken, as the practice software
// takes it while it saves) is waited for up to 5 seconds. When the lock stays, every command
// stops with the error naming the file and leaves it as it was; when the lock goes within the
// wait, the command completes. Every command of the table is tried, each on its own practice
// and in a thread of its own, so that the waits run side by side.

#include "ReliabilitySupport.h"
#include "support/ValuePrint.h"
#include "support/Workbooks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iostream>

namespace purgeval::test {
namespace {

namespace cat = catalogue;
namespace fs = std::filesystem;

// One row of the command table. setup must put enough into a fresh practice for the command to
// reach a write to lockedFile. nbPatients and dateValidation are copied into the ui as text before
// the run, empty where the row gives none.
struct LockCase
{
    const char *command;
    std::string lockedFile; // the Windows path of the file held
    void (*setup)(Practice &);
    std::string nbPatients;
    std::string dateValidation;
};

// The tests search the error message for this whole path, letter case included:
// inData("commentaires.mdb") gives C:\Base\Fichiers\commentaires.mdb.
std::string inData(std::string_view file)
{
    return "C:\\Base\\Fichiers\\" + std::string(file);
}

void files(Practice &practice, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
        practice.createFile(name);
}

// The two acts carry nothing but a patient number. As in the other setups, the data must make the
// command write, since the second test fails if the locked file ends up identical.
void cleanup(Practice &p)
{
    files(p,
        {cat::kActes, cat::kComptesBanques, cat::kFisoin, cat::kRecette, cat::kParam,
            cat::kPatient});
    p.exec(cat::kActes, "INSERT INTO Actes (NumPatient) VALUES ('1'), ('2')");
}

// The record goes into kPatient while the lock is held on kPatient1, so the file seeded is not the
// file locked.
void transfer(Practice &p)
{
    files(p, {cat::kPatient, cat::kPatient1});
    p.exec(cat::kPatient, "INSERT INTO TabPat (Nom) VALUES ('Dupont')");
}

void hnActs(Practice &p)
{
    files(p, {cat::kActes});
    p.exec(cat::kActes, "INSERT INTO Actes (CodeSecu, Validé) VALUES ('HN', 0)");
}

void payments(Practice &p)
{
    files(p, {cat::kReglements});
    p.exec(cat::kReglements, "INSERT INTO Règlements (MontantFrancs) VALUES ('x')");
}

// The lock is held on kPatient; the workbook sits outside the data folder and is not locked.
void medaroque(Practice &p)
{
    files(p, {cat::kPatient});
    writeTextWorkbook(p.hostPath("C:\\OrvaneMERLO\\Patients.xls"), {{"I2", "Dupont"}});
}

// The act's date, 20000101, comes before the 20990101 that the table passes as dateValidation, and
// the act starts with Validé at 0.
void datedActs(Practice &p)
{
    files(p, {cat::kActes});
    p.exec(cat::kActes, "INSERT INTO Actes (DateActe, Validé) VALUES ('20000101', 0)");
}

void kelvo(Practice &p)
{
    files(p, {cat::kPatient, cat::kActes, cat::kCommentaires, cat::kRecette, cat::kReglements});
    writeTextWorkbook(p.hostPath("C:\\TAVO\\CIVILTAVO.XLS"), {{"B2", "Dupont"}});
    writeTextWorkbook(p.hostPath("C:\\TAVO\\ACTESTAVO.XLS"), {{"E2", "SC"}});
    writeTextWorkbook(p.hostPath("C:\\TAVO\\REGLTAVO.XLS"), {{"C1", "Date"}});
}

void practitionerZero(Practice &p)
{
    files(p, {cat::kActes, cat::kRecette, cat::kReglements, cat::kCommentaires});
    p.exec(cat::kActes, "INSERT INTO Actes (NumPraticien) VALUES ('0')");
}

// kDosFisoinDatabase is already a full Windows path, so it is used here and in the table without
// inData.
void dosCareCodes(Practice &p)
{
    Practice::createDatabase(p.hostPath(std::string(cat::kDosFisoinDatabase)),
        cat::createTableSql(cat::table(cat::kFisoinParPrat)));
    // Binary mode keeps each \r\n as written; text mode on Windows would turn it into \r\r\n. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // command runs.
    std::ofstream(p.hostPath("C:\\soc\\ORVFS"), std::ios::binary)
        << "SC1Soins     SC 01  12.50\r\nSC2Soins 2   SC 01  20.00\r\n"
           "SC3Soins 3   SC 01  30.00\r\n";
}

// An act uses the code X1, but this setup adds no record for it to kFisoin, the file that is
// locked.
void actCodes(Practice &p)
{
    files(p, {cat::kActes, cat::kFisoin});
    p.exec(cat::kActes, "INSERT INTO Actes (CodeSoin, Libellé) VALUES ('X1', 'Soin')");
}

void pointAmounts(Practice &p)
{
    files(p, {cat::kReglements, cat::kRecette, cat::kActes});
    p.exec(cat::kReglements, "INSERT INTO Règlements (MontantEuros) VALUES ('1.5')");
}

// Only kDepOrtho gets a record; the lock is held on the comments file.
void agreementRequests(Practice &p)
{
    files(p, {cat::kCommentaires, cat::kDepOrtho, cat::kAlarmes});
    p.exec(cat::kDepOrtho,
        "INSERT INTO Feuille (NumPatient, NumDemande, NumPrat) VALUES ('1', '1', '1')");
}

// Each command with the first file it writes to. The agreement-request repair names its
// comments file in small letters, as the practice software does.
const std::vector<LockCase> &lockCases()
{
    // clang-format off
    static const std::vector<LockCase> cases {
        {"cmdPurgeval",                 inData(cat::kActes),       cleanup,           "",  ""        },
        {"Command1",                    inData(cat::kPatient1),    transfer,          "",  ""        },
        {"ValideHN",                    inData(cat::kActes),       hnActs,            "",  ""        },
        {"RepReglements",               inData(cat::kReglements),  payments,          "",  ""        },
        {"RecupPatientMédaroque",       inData(cat::kPatient),     medaroque,         "2", ""        },
        {"Command2",                    inData(cat::kActes),       datedActs,         "",  "20990101"},
        {"cmd_RécupKelvo",              inData(cat::kPatient),     kelvo,             "",  ""        },
        {"cmdChangeNumPraticienDURLAC", inData(cat::kActes),       practitionerZero,  "",  ""        },
        {"cmdRecupDonneesOrvaneDos",    std::string(cat::kDosFisoinDatabase), dosCareCodes, "", ""   },
        {"cmdCreationCodeActes",        inData(cat::kFisoin),      actCodes,          "",  ""        },
        {"cmdRepartionPointVirgule",    inData(cat::kReglements),  pointAmounts,      "",  ""        },
        {"cmdRepDemEntente",            inData("commentaires.mdb"), agreementRequests, "", ""        },
    };
    // clang-format on
    return cases;
}

// Every table of the file, every record.
std::vector<std::vector<Row>> contents(const fs::path &file)
{
    // Tables come in name order and rows in _rowid_ order, so two readings can be compared with
    // ==. Because tableRows returns the _rowid_ too, a record deleted and put back under another
    // number counts as a change.
    std::vector<std::vector<Row>> tables;
    for (const Row &name : Practice::queryAt(
             file, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"))
        tables.push_back(tableRows(file, name[0].text()));
    return tables;
}

struct Outcome
{
    job::CommandResult result;
    std::chrono::steady_clock::duration waited;
    bool unchanged = false;
};

// Runs the command while its file is locked, for good or released after releaseAfter.
Outcome runLocked(const LockCase &c, std::optional<std::chrono::milliseconds> releaseAfter)
{
    Practice practice;
    c.setup(practice);
    practice.ui.nbPatientsText = c.nbPatients;
    practice.ui.dateValidationText = c.dateValidation;
    fs::path file = practice.hostPath(c.lockedFile);
    // Read before the lock is taken, and again at the end once it is gone, so neither reading can
    // run into the lock itself.
    std::vector<std::vector<Row>> before = contents(file);
    Outcome outcome;
    {
        // This block sets how long the lock lasts: leaving it destroys the locker, which waits for
        // a pending timed release and frees the file before it is read again.
        Locker locker(file);
        if (releaseAfter)
            locker.releaseAfter(*releaseAfter);
        // The clock starts once the lock is held, so building the practice is not counted in
        // waited.
        auto start = std::chrono::steady_clock::now();
        outcome.result = practice.run(c.command);
        outcome.waited = std::chrono::steady_clock::now() - start;
    }
    outcome.unchanged = contents(file) == before;
    return outcome;
}

TEST(Locked, EveryCommandWaitsThenStopsNamingTheFileAndChangesNothingThere)
{
    std::vector<std::future<Outcome>> outcomes;
    for (const LockCase &c : lockCases())
        outcomes.push_back(std::async(std::launch::async, [&c] { return runLocked(c, {}); }));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const LockCase &c = lockCases()[i];
        SCOPED_TRACE(c.command);
        Outcome outcome = outcomes[i].get();
        EXPECT_EQ(outcome.result.status, job::CommandResult::Status::Failed);
        EXPECT_NE(outcome.result.error.find("Base de données verrouillée par un autre programme"),
            std::string::npos)
            << outcome.result.error;
        EXPECT_NE(outcome.result.error.find("fichier " + c.lockedFile), std::string::npos)
            << outcome.result.error;
        EXPECT_GE(outcome.waited, std::chrono::milliseconds(4500));
        EXPECT_LT(outcome.waited, std::chrono::seconds(20)) << "waited more than once";
        EXPECT_TRUE(outcome.unchanged);
    }
    std::cout << "[locked] " << outcomes.size() << " commands stopped by a held lock" << std::endl;
}

TEST(Locked, EveryCommandCompletesWhenTheLockGoesWithinTheWait)
{
    std::vector<std::future<Outcome>> outcomes;
    for (const LockCase &c : lockCases())
        outcomes.push_back(std::async(
            std::launch::async, [&c] { return runLocked(c, std::chrono::milliseconds(1000)); }));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const LockCase &c = lockCases()[i];
        SCOPED_TRACE(c.command);
        Outcome outcome = outcomes[i].get();
        EXPECT_EQ(outcome.result.status, job::CommandResult::Status::Completed)
            << outcome.result.error;
        EXPECT_FALSE(outcome.unchanged) << "the command did not write to the file it waited for";
    }
    std::cout << "[locked] " << outcomes.size() << " commands completed after a lock released"
              << std::endl;
}

const std::string kActesPath = "C:\\Base\\Fichiers\\Actes.mdb";

// Fifty acts to validate.
void fiftyHnActs(Practice &p)
{
    p.createFile(cat::kActes);
    p.exec(cat::kActes, insertNumbered("Actes", 50, {{"CodeSecu", "'HN'"}, {"Validé", "0"}}));
}

// Fifty acts with Null fields, and the other files the cleanup sweeps.
void fiftyNullActs(Practice &p)
{
    for (std::string_view file : {cat::kActes, cat::kComptesBanques, cat::kFisoin, cat::kRecette,
             cat::kParam, cat::kPatient})
        p.createFile(file);
    p.exec(cat::kActes, insertNumbered("Actes", 50, {{"NumPatient", "i"}}));
}

// Another program holding Actes.mdb past the wait: whichever lock it holds, the command waits
// once (5 s), stops naming the file, the file is as it was, and the report counts no change:
// a batch that did not commit (here the commit waiting for a reader) is not counted.
TEST(Locked, OneWaitOfAtMostFiveSecondsAndNoCountOfAnUncommittedBatch)
{
    struct Case
    {
        const char *name;
        const char *command;
        void (*setup)(Practice &);
        Locker::Kind lock;
    };
    // clang-format off
    const std::vector<Case> cases {
        {"ValideHNBehindAReader",      "ValideHN",    fiftyHnActs,   Locker::Kind::Read     },
        {"ValideHNBehindAWriter",      "ValideHN",    fiftyHnActs,   Locker::Kind::Write    },
        {"ValideHNBehindAnExclusive",  "ValideHN",    fiftyHnActs,   Locker::Kind::Exclusive},
        {"PurgevalBehindAReader",      "cmdPurgeval", fiftyNullActs, Locker::Kind::Read     },
    };
    // clang-format on
    struct LockWait
    {
        job::CommandResult result;
        std::chrono::steady_clock::duration waited;
        bool unchanged = false;
        std::int64_t counted = 0; // changed, appended and deleted in the report
    };
    std::vector<std::future<LockWait>> outcomes;
    for (const Case &c : cases)
        outcomes.push_back(std::async(std::launch::async, [&c] {
            Practice practice;
            c.setup(practice);
            fs::path file = practice.hostPath(kActesPath);
            std::vector<Row> before = tableRows(file, "Actes");
            LockWait outcome;
            {
                Locker locker(file, c.lock);
                auto start = std::chrono::steady_clock::now();
                outcome.result = practice.run(c.command);
                outcome.waited = std::chrono::steady_clock::now() - start;
            }
            outcome.unchanged = tableRows(file, "Actes") == before;
            for (const engine::TableCounts &t : practice.engine.report().commands.back().tables)
                outcome.counted += t.changed + t.appended + t.deleted;
            return outcome;
        }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        LockWait outcome = outcomes[i].get();
        EXPECT_EQ(outcome.result.status, job::CommandResult::Status::Failed);
        EXPECT_NE(outcome.result.error.find("Base de données verrouillée par un autre programme - "
                                            "fichier "
                      + kActesPath),
            std::string::npos)
            << outcome.result.error;
        EXPECT_GE(outcome.waited, std::chrono::milliseconds(4500));
        EXPECT_LT(outcome.waited, std::chrono::seconds(7)) << "waited more than once";
        EXPECT_TRUE(outcome.unchanged);
        EXPECT_EQ(outcome.counted, 0) << "the report counts what the file does not hold";
    }
}

} // namespace
} // namespace purgeval::test
