// SIGTERM, SIGHUP and Ctrl+C sent to purgeval-batch, in a process of its own.

#include "ReliabilitySupport.h"
#include "support/ValuePrint.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace purgeval::test {
namespace {

namespace cat = catalogue;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Linux only (tests/CMakeLists.txt): the program in a process of its own (fork), stopped by a
// signal.
#ifndef _WIN32
// The report of an earlier run, which the stopped run's report replaces.
const char *const kEarlierReport = "{\"program\": \"purgeval-batch\", \"commands\": []}\n";

const std::string kActesPath = "C:\\Base\\Fichiers\\Actes.mdb";

void hnActs(Practice &p)
{
    p.createFile(cat::kActes);
    p.exec(cat::kActes, insertNumbered("Actes", 50, {{"CodeSecu", "'HN'"}, {"Validé", "0"}}));
}

std::string readFile(const fs::path &file)
{
    std::ostringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
}

// SIGTERM, SIGHUP and Ctrl+C stop the run as the window's Cancel button does, even in the
// middle of a wait for a lock: the run ends at once with its report (the previous one
// replaced, "completed": false), the file as it was, and a dry run's copies removed.
TEST(Signals, StopTheRunWriteTheReportAndRemoveTheCopies)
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

} // namespace
} // namespace purgeval::test
