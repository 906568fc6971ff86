// Issue 12: the safety net's own faults. A lock held past the wait made a command wait twice
// (10 s), a batch whose commit failed was still counted in the report, a FIFO where a workbook
// should be hung the import for ever, SIGTERM and SIGHUP killed the run with no report (the
// previous run's left in place) and a dry run's copies left behind, and a record read before
// the write lock could be overwritten with a value another program had changed meanwhile.

#include "ReliabilitySupport.h"
#include "support/BatchRun.h"
#include "support/ValuePrint.h"
#include "support/Workbooks.h"
#include "workstation/TextPath.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace purgeval::test {
namespace {

// The report of an earlier run, which --report replaces (it replaces nothing but a report).
const char *const kEarlierReport = "{\"program\": \"purgeval-batch\", \"commands\": []}\n";

namespace cat = catalogue;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kActesPath = "C:\\Base\\Fichiers\\Actes.mdb";

void hnActs(Practice &p)
{
    p.createFile(cat::kActes);
    p.exec(cat::kActes, insertNumbered("Actes", 50, {{"CodeSecu", "'HN'"}, {"Validé", "0"}}));
}

void nullActs(Practice &p)
{
    for (std::string_view file : {cat::kActes, cat::kComptesBanques, cat::kFisoin, cat::kRecette,
             cat::kParam, cat::kPatient})
        p.createFile(file);
    p.exec(cat::kActes, insertNumbered("Actes", 50, {{"NumPatient", "i"}}));
}

std::string readFile(const fs::path &file)
{
    std::ostringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
}

// Another program holding Actes.mdb past the wait: whichever lock it holds, the command waits
// once (5 s), stops naming the file, the file is as it was, and the report counts no change:
// a batch that did not commit (here the commit waiting for a reader) is not counted.
TEST(Issue12, OneLockWaitOfAtMostFiveSecondsAndNoUncommittedCount)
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
        {"ValideHNBehindAReader",      "ValideHN",    hnActs,   Locker::Kind::Read     },
        {"ValideHNBehindAWriter",      "ValideHN",    hnActs,   Locker::Kind::Write    },
        {"ValideHNBehindAnExclusive",  "ValideHN",    hnActs,   Locker::Kind::Exclusive},
        {"PurgevalBehindAReader",      "cmdPurgeval", nullActs, Locker::Kind::Read     },
    };
    // clang-format on
    struct Outcome
    {
        CommandResult result;
        std::chrono::steady_clock::duration waited;
        bool unchanged = false;
        std::int64_t counted = 0; // changed, appended and deleted in the report
    };
    std::vector<std::future<Outcome>> outcomes;
    for (const Case &c : cases)
        outcomes.push_back(std::async(std::launch::async, [&c] {
            Practice practice;
            c.setup(practice);
            fs::path file = practice.hostPath(kActesPath);
            std::vector<Row> before = tableRows(file, "Actes");
            Outcome outcome;
            {
                Locker locker(file, c.lock);
                auto start = std::chrono::steady_clock::now();
                outcome.result = practice.run(c.command);
                outcome.waited = std::chrono::steady_clock::now() - start;
            }
            outcome.unchanged = tableRows(file, "Actes") == before;
            for (const data::TableCounts &t : practice.engine.report().commands.back().tables)
                outcome.counted += t.changed + t.appended + t.deleted;
            return outcome;
        }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Outcome outcome = outcomes[i].get();
        EXPECT_EQ(outcome.result.status, CommandResult::Status::Failed);
        EXPECT_NE(outcome.result.error.find("Base de données verrouillée par un autre programme - "
                                            "fichier "
                      + kActesPath),
            std::string::npos)
            << outcome.result.error;
        EXPECT_GE(outcome.waited, 4500ms);
        EXPECT_LT(outcome.waited, 7s) << "waited more than once";
        EXPECT_TRUE(outcome.unchanged);
        EXPECT_EQ(outcome.counted, 0) << "the report counts what the file does not hold";
    }
}

// A record a job edits is read again under the write lock its write holds: a change another
// program made after the set read it is seen, and while the edit is under way no other
// program can write the file.
TEST(Issue12, AnEditSeesAChangeMadeSinceTheSetWasReadAndKeepsOthersOut)
{
    Practice practice;
    practice.createFile(cat::kReglements);
    practice.exec(
        cat::kReglements, "INSERT INTO Règlements (MontantFrancs, MontantEuros) VALUES ('x', 'y')");
    practice.engine.beginCommand("RepReglements");
    data::Database &database = practice.job.open(cat::kReglements);
    data::RecordSet payments = database.openRecordset(std::string(cat::kTabReglements));
    EXPECT_EQ(payments.field("MontantFrancs"), Value("x"));

    practice.exec(cat::kReglements, "UPDATE Règlements SET MontantFrancs = '12'");
    payments.edit();
    EXPECT_EQ(payments.field("MontantFrancs"), Value("12"));
    {
        sqlite3 *other = nullptr;
        sqlite3_open(data::utf8FromPath(practice.dataFolder() / cat::kReglements).c_str(), &other);
        EXPECT_EQ(sqlite3_exec(
                      other, "UPDATE Règlements SET MontantEuros = 'z'", nullptr, nullptr, nullptr),
            SQLITE_BUSY)
            << "another program wrote between the edit and its write";
        sqlite3_close(other);
    }
    payments.setField("MontantEuros", Value("0"));
    payments.update();
    payments.close();
    practice.engine.endCommand();

    EXPECT_EQ(
        practice.query(cat::kReglements, "SELECT MontantFrancs, MontantEuros FROM Règlements"),
        (std::vector<Row> {{Value("12"), Value("0")}}));
}

// Linux only, as the next one (tests/CMakeLists.txt): purgeval-batch in a process of its own
// (fork), stopped by a signal; a FIFO and a link to /dev/zero.
#ifndef _WIN32
// A FIFO, or a device, where an import reads its workbook or its text file is refused at once
// with a message naming the file; the run does not wait for a writer.
TEST(Issue12, ASourceThatIsNotARegularFileIsRefusedAtOnce)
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
        std::optional<ProcessResult> result = batch.waitFor(10s);
        ASSERT_TRUE(result) << "the import waited on " << c.source;
        EXPECT_NE(result->status, 0);
        std::string said = result->out + result->err;
        EXPECT_NE(said.find("n'est pas un fichier ordinaire"), std::string::npos) << said;
        EXPECT_NE(said.find(c.source), std::string::npos) << said;
    }
}

// SIGTERM, SIGHUP and Ctrl+C stop the run as the window's Cancel button does, even in the
// middle of a wait for a lock: the run ends at once with its report (the previous one
// replaced, "completed": false), the file as it was, and a dry run's copies removed.
TEST(Issue12, SignalsStopTheRunWriteTheReportAndRemoveTheCopies)
{
    struct Case
    {
        const char *name;
        int signal;
        bool dryRun;
        Locker::Kind lock; // held on Actes.mdb throughout
    };
    // clang-format off
    const std::vector<Case> cases {
        {"SigtermInALockWait",          SIGTERM, false, Locker::Kind::Write    },
        {"SighupInADryRunCopy",         SIGHUP,  true,  Locker::Kind::Exclusive},
        {"CtrlCInALockWait",            SIGINT,  false, Locker::Kind::Write    },
        {"SigtermInADryRunCopy",        SIGTERM, true,  Locker::Kind::Exclusive},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Practice practice;
        hnActs(practice);
        fs::path actes = practice.hostPath(kActesPath);
        std::vector<Row> before = tableRows(actes, "Actes");
        fs::path temporary = practice.root() / "tmp";
        fs::create_directories(temporary);
        fs::path report = practice.root() / "rapport.json";
        std::ofstream(report) << kEarlierReport;
        std::vector<std::string> args {"--report", report.string(), "ValideHN"};
        if (c.dryRun)
            args.insert(args.begin(), "--dry-run");
        Locker locker(actes, c.lock);
        BatchProcess batch(practice.prefix(), args, {"TMPDIR=" + temporary.string()});
        std::this_thread::sleep_for(1500ms); // well into the wait
        ASSERT_TRUE(batch.signal(c.signal)) << "the run ended before the signal";
        auto signalled = std::chrono::steady_clock::now();
        std::optional<ProcessResult> result = batch.waitFor(10s);
        ASSERT_TRUE(result);
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s) << "the wait went on";
        EXPECT_EQ(result->status, 1);
        EXPECT_NE(result->err.find("ValideHN : annulé"), std::string::npos) << result->err;
        std::string json = readFile(report);
        EXPECT_NE(json.find("\"command\": \"ValideHN\", \"completed\": false"), std::string::npos)
            << json;
        EXPECT_TRUE(fs::is_empty(temporary)) << "copies left in the temporary folder";
        locker.release();
        EXPECT_EQ(tableRows(actes, "Actes"), before);
    }
}
#endif

// A report file is never half written nor left from an earlier run: a run that ends before any
// command (no base folder given by the path database) replaces it too.
TEST(Issue12, TheReportIsReplacedEvenWhenNoCommandRuns)
{
    Practice practice;
    Practice::execAt(practice.hostPath("C:\\CheminOrvane.mdb"), "UPDATE Chemin SET LeChemin = ''");
    fs::path report = practice.root() / "rapport.json";
    std::ofstream(report) << kEarlierReport;
    BatchRun result = batch(practice, {"--report", data::utf8FromPath(report), "ValideHN"});
    EXPECT_EQ(result.status, 3);
    std::string json = readFile(report);
    EXPECT_EQ(json.rfind("{\"program\": \"purgeval-batch\"", 0), 0u) << json;
    EXPECT_NE(json.find("\"commands\": []}"), std::string::npos) << json;
    for (const fs::directory_entry &entry : fs::directory_iterator(practice.root()))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
}

} // namespace
} // namespace purgeval::test
