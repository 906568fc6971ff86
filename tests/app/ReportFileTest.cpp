// Where purgeval-batch --report may write: only over a report, never over a practice's file, a
// backup, another file, nor in place of a device, a FIFO or a link; and a place it cannot write
// to is known before the first command.

#include "app/BatchRunner.h"
#include "backup/BackupSet.h"
#include "support/BatchRun.h"
#include "support/Contents.h"
#include "support/Practice.h"
#include "workstation/TextPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace purgeval::test {
namespace {

namespace fs = std::filesystem;

// Gives the bytes as they are, and an empty string for a file that cannot be opened. On a FIFO it
// waits for a writer, then reads until the writer closes, which the FIFO test below relies on.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, closed at the end of the statement: the bytes are in the file before
// the next step reads it. An empty text still creates the file, or empties it.
void writeFile(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Enough of a report to be taken for one of Purgeval's, and without any command, so that a new
// report can be told from it.
const char *const kOwnReport = "{\"program\": \"purgeval-batch\", \"version\": \"1\"}\n";

// A practice whose Actes.mdb has an act for ValideHN to validate, and one backup set made by a
// first run.
struct ReportPractice
{
    ReportPractice()
    {
        practice.createFile(catalogue::kActes);
        practice.exec(catalogue::kActes,
            "INSERT INTO Actes (CodeSecu, Validé, Libellé) VALUES ('HN', 0, 'Détartrage')");
        // EXPECT and not ASSERT: a constructor cannot hold GoogleTest's fatal assertions, which
        // return from the function.
        EXPECT_EQ(batch(practice, {"ValideHN"}).status, job::kExitOk);
        // Undoes the validation but keeps the backup set. Without it the act would already be at
        // -1, and a command that ran when it should not could leave the file looking untouched.
        practice.exec(catalogue::kActes, "UPDATE Actes SET Validé = 0");
    }
    fs::path actes() const { return practice.dataFolder() / "Actes.mdb"; }
    // The sets' folder lies beside the data folder, under the same parent.
    std::vector<backup::BackupInfo> sets() const
    {
        return backup::BackupSet::list(
            practice.dataFolder().parent_path() / backup::BackupSet::kFolder);
    }

    Practice practice;
};

TEST(ReportFile, APlaceThatIsNotAReportIsRefusedBeforeAnythingRuns)
{
    struct Case
    {
        const char *name;
        std::function<fs::path(ReportPractice &)> place;
        // Only the start of the message is compared, so a text may stop before a part that varies,
        // as the one for the backups' folder does.
        const char *problem; // after "purgeval-batch : --report <place>"
    };
    // Places are functions because each case gets a new practice, whose folders are known only
    // once it is made. PATIENT.mdb does not exist yet and is written in another case than
    // Patient.mdb: it is refused by its name alone, where the existing files are refused by their
    // content.
    const Case cases[] = {
        {"PracticeFile", [](ReportPractice &p) { return p.actes(); },
            " existe et n'est pas un rapport de Purgeval : il n'est pas remplacé"},
        {"PracticeFileNotThereYet",
            [](ReportPractice &p) { return p.practice.dataFolder() / "PATIENT.mdb"; },
            " est le fichier C:\\Base\\Fichiers\\Patient.mdb du cabinet : le rapport ne le "
            "remplace pas"},
        {"PathDatabase",
            [](ReportPractice &p) { return p.practice.hostPath("C:\\CheminOrvane.mdb"); },
            " existe et n'est pas un rapport de Purgeval : il n'est pas remplacé"},
        {"CopyInABackupSet", [](ReportPractice &p) { return p.sets().at(0).folder / "Actes.mdb"; },
            " existe et n'est pas un rapport de Purgeval : il n'est pas remplacé"},
        {"NewFileInABackupSet",
            [](ReportPractice &p) { return p.sets().at(0).folder / "rapport.json"; },
            " est dans le dossier des sauvegardes "},
        {"OtherFile",
            [](ReportPractice &p) {
                fs::path notes = p.practice.root() / "notes.txt";
                writeFile(notes, "à garder");
                return notes;
            },
            " existe et n'est pas un rapport de Purgeval : il n'est pas remplacé"},
        {"Folder", [](ReportPractice &p) { return p.practice.root(); }, " est un dossier"},
        {"MissingFolder", [](ReportPractice &p) { return p.practice.root() / "absent" / "r.json"; },
            " : son dossier n'existe pas"},
#ifndef _WIN32
        {"LinkToAReport",
            [](ReportPractice &p) {
                // The target is a genuine report, which could be replaced if named directly: the
                // refusal can come only from the link.
                writeFile(p.practice.root() / "ancien.json", kOwnReport);
                fs::path link = p.practice.root() / "lien.json";
                // A relative target is resolved from the link's own folder, so it reaches the file
                // just written.
                fs::create_symlink("ancien.json", link);
                return link;
            },
            " est un lien symbolique : donnez le fichier lui-même, il ne sera pas remplacé par le "
            "rapport"},
        // No file can be made there, even by root.
        {"UnwritableFolder", [](ReportPractice &) { return fs::path("/proc/rapport.json"); },
            " : son dossier n'est pas accessible en écriture"},
#endif
    };
    // A dry run must refuse the same places with the same words, although its command would write
    // nothing to the practice.
    for (bool dryRun : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dryRun ? " (essai à blanc)" : ""));
            // New for each case, so that the single backup set and the act at 0 are a known
            // starting point.
            ReportPractice p;
            fs::path place = c.place(p);
            std::error_code ec;
            // symlink_status looks at the link itself and not at its target. A place that does not
            // exist gives the type not_found, so the comparison after the run also shows that
            // nothing was created there.
            fs::file_status before = fs::symlink_status(place, ec);
            std::string bytes = fs::is_regular_file(before) ? readFile(place) : "";
            auto acts = contentOf(p.actes());
            std::vector<std::string> args {
                "--report", workstation::utf8FromPath(place), "ValideHN"};
            if (dryRun)
                args.insert(args.begin(), "--dry-run");

            BatchRun run = batch(p.practice, args);

            EXPECT_EQ(run.status, app::kExitUsage);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(run.err.starts_with(
                "purgeval-batch : --report " + workstation::utf8FromPath(place) + c.problem))
                << run.err;
            EXPECT_EQ(fs::symlink_status(place, ec).type(), before.type());
            if (fs::is_regular_file(before)) {
                EXPECT_EQ(readFile(place), bytes);
            }
            // With the act still at 0 and only the constructor's backup set present, the refusal
            // came before the command and not after it.
            EXPECT_EQ(contentOf(p.actes()), acts);
            EXPECT_EQ(p.sets().size(), 1u);
        }
    }
}

TEST(ReportFile, AnEmptyPlaceIsAUsageError)
{
    Practice practice;
    BatchRun run = batch(practice, {"--report", "", "ValideHN"});
    EXPECT_EQ(run.status, app::kExitUsage);
    // The message is followed by the usage text, as for a mistake in the options.
    EXPECT_TRUE(run.err.starts_with(
        "purgeval-batch : le nom du fichier du rapport est vide (--report \"\")\nUsage"))
        << run.err;
}

TEST(ReportFile, AReportReplacesAnEarlierReportOrAnEmptyFile)
{
    // An empty file holds nothing to lose, so it is accepted like an earlier report, whereas
    // "notes.txt" above is refused.
    for (const char *earlier : {kOwnReport, ""}) {
        SCOPED_TRACE(earlier);
        ReportPractice p;
        fs::path json = p.practice.root() / "rapport.json";
        writeFile(json, earlier);

        BatchRun run = batch(p.practice, {"--report", workstation::utf8FromPath(json), "ValideHN"});

        EXPECT_EQ(run.status, job::kExitOk) << run.err;
        std::string report = readFile(json);
        EXPECT_TRUE(report.starts_with("{\"program\": \"purgeval-batch\"")) << report;
        // The earlier contents name no command, so finding ValideHN shows that the report is this
        // run's.
        EXPECT_NE(report.find("\"command\": \"ValideHN\""), std::string::npos) << report;
        // Nothing left beside it.
        for (const fs::directory_entry &entry : fs::directory_iterator(p.practice.root()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                << entry.path();
    }
}

#ifndef _WIN32
// Written through, as a script reads it: the device, the FIFO and the link stay what they are.
TEST(ReportFile, ADeviceAFifoOrALinkToOneIsWrittenThrough)
{
    ReportPractice p;
    BatchRun toNull = batch(p.practice, {"--report", "/dev/null", "ValideHN"});
    EXPECT_EQ(toNull.status, job::kExitOk) << toNull.err;
    // Had the report been put in place by a rename, a regular file would now stand here.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    fs::path fifo = p.practice.root() / "tube";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string fromFifo;
    // Opening a FIFO blocks until its other end is opened too, so the reader needs a thread of its
    // own, started before the run.
    std::thread reader([&] { fromFifo = readFile(fifo); });
    BatchRun toFifo = batch(p.practice, {"--report", fifo.string(), "ValideHN"});
    // The reader ends when the writer closes the FIFO; fromFifo may be read only after this join.
    reader.join();
    EXPECT_EQ(toFifo.status, job::kExitOk) << toFifo.err;
    EXPECT_TRUE(fromFifo.starts_with("{\"program\": \"purgeval-batch\"")) << fromFifo;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));

    // As /dev/stdout is, when standard output is a pipe: a link to /proc/self/fd/N.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    fs::path link = p.practice.root() / "sortie";
    // pipe[1] is the writing end. It has to stay open until the run has opened it through the
    // link.
    fs::create_symlink("/proc/self/fd/" + std::to_string(pipe[1]), link);
    // Nothing reads the pipe during the run, so the report has to fit in the pipe's buffer.
    BatchRun toLink = batch(p.practice, {"--report", link.string(), "ValideHN"});
    ::close(pipe[1]);
    std::string fromPipe;
    char buffer[4096];
    // Reading ends at 0, which a pipe gives only once every writing end is closed: that is why
    // pipe[1] is closed first.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        fromPipe.append(buffer, std::size_t(n));
    ::close(pipe[0]);
    EXPECT_EQ(toLink.status, job::kExitOk) << toLink.err;
    EXPECT_TRUE(fromPipe.starts_with("{\"program\": \"purgeval-batch\"")) << fromPipe;
    // is_symlink needs symlink_status, as status would follow the link and describe the pipe.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
}
#else
// "NUL" is Windows' /dev/null, in any case: the report is discarded and the run ends as usual.
TEST(ReportFile, NulDiscardsTheReport)
{
    ReportPractice p;
    for (const char *nul : {"NUL", "nul", "Nul"}) {
        SCOPED_TRACE(nul);
        BatchRun run = batch(p.practice, {"--report", nul, "ValideHN"});
        EXPECT_EQ(run.status, job::kExitOk) << run.err;
        // No warning either: a discarded report is not a failure to write one.
        EXPECT_EQ(run.err, "");
    }
}
#endif

// A report file is never half written nor left from an earlier run: a run that ends before any
// command (no base folder given by the path database) replaces it too.
TEST(ReportFile, TheReportIsReplacedEvenWhenNoCommandRuns)
{
    Practice practice;
    // An empty LeChemin leaves the run without a base folder, so it stops before ValideHN.
    Practice::execAt(practice.hostPath("C:\\CheminOrvane.mdb"), "UPDATE Chemin SET LeChemin = ''");
    fs::path report = practice.root() / "rapport.json";
    writeFile(report, "{\"program\": \"purgeval-batch\", \"commands\": []}\n");
    BatchRun result = batch(practice, {"--report", workstation::utf8FromPath(report), "ValideHN"});
    EXPECT_EQ(result.status, 3);
    std::string json = readFile(report);
    EXPECT_EQ(json.rfind("{\"program\": \"purgeval-batch\"", 0), 0u) << json;
    // The list is there but empty: the report is complete JSON to its closing brace even though no
    // command ran.
    EXPECT_NE(json.find("\"commands\": []}"), std::string::npos) << json;
    for (const fs::directory_entry &entry : fs::directory_iterator(practice.root()))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
}

} // namespace
} // namespace purgeval::test
