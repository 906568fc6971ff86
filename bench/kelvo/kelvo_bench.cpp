// The Kelvo command at the size of a real export, timed against the engine alone.
//
//     cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-release -j2 --target kelvo_bench
//     build-release/bench/kelvo/kelvo_bench [RUNS]
//
// It writes the three workbooks of the export with python3-xlwt (2 091 patients, 21 031 acts
// and comments, 7 781 payments), then, RUNS times (3 by default), on fresh practice files in a
// temporary Wine-like prefix of its own:
//   - times `purgeval-batch cmd_RécupKelvo` and takes its peak memory (maximum resident set);
//   - times the sqlite3 shell inserting the very records the command wrote, each file's in one
//     transaction, into empty copies of the same files: the engine alone doing the same writes.
// It prints the best time of each, their ratio and the peak memory, and exits 1 when the ratio
// is above 3 or the memory at or above 128 MiB. Nothing outside its temporary folder is touched.

#include "BenchSupport.h"
#include "catalogue/Catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace purgeval;

namespace {

// Builds three workbooks in memory as JSON text, has a Python script turn them into spreadsheets
// once, then measures in a loop. In each run the command fills empty practice files, its rows are
// dumped as INSERT statements, and the engine replays them into copies. A second run of the
// command without backup is then compared with those copies, so the steps of a run depend on their
// order. Best times, worst memory and record counts are reported after the last run.
constexpr int kPatients = 2091;
constexpr int kActs = 21031;
constexpr int kPayments = 7781;
constexpr double kTargetRatio = 3.0;
constexpr double kTargetMiB = 128.0;

// Pairs of file and table that drive every stage: creating the empty files, dumping and replaying
// the rows, comparing the results and counting the records. A file missing here would be neither
// created nor measured.
const std::vector<std::pair<std::string_view, std::string_view>> kWritten {
    {catalogue::kPatient, catalogue::kTabPat},
    {catalogue::kActes, catalogue::kTabActes},
    {catalogue::kCommentaires, catalogue::kTabCommentaires},
    {catalogue::kRecette, catalogue::kTabRecet},
    {catalogue::kReglements, catalogue::kTabReglements},
};

// Escapes quotes and backslashes only and copies other bytes as they are, so accented UTF-8 passes
// through. Control characters are not escaped, and JSON forbids them raw inside a string, so the
// text must hold none.
std::string json(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += char(c);
    }
    return out + "\"";
}

// One sheet's cells as make_xls.py reads them.
class Cells
{
public:
    void text(const std::string &address, const std::string &text)
    {
        add("[" + json(address) + ", " + json(text) + "]");
    }
    // Seventeen significant digits are enough for a double to be read back exactly.
    void number(const std::string &address, double number, const char *format = "General")
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", number);
        add("[" + json(address) + ", " + buffer + ", " + json(format) + "]");
    }
    // The argument is any counter, not a real day of the year: month and day are each taken from
    // it by remainder. With 31, 31 % 12 = 7 gives month 08 and 31 % 28 = 3 gives day 04, so
    // 2005-08-04. Days stop at 28, so the date exists in every month.
    void date(const std::string &address, int dayOfYear)
    {
        char buffer[16];
        std::snprintf(
            buffer, sizeof buffer, "2005-%02d-%02d", 1 + dayOfYear % 12, 1 + dayOfYear % 28);
        add("[" + json(address) + ", {\"date\": \"" + buffer + "\"}, \"dd/mm/yyyy\"]");
    }
    std::string book() const
    {
        return "{\"writer\": \"xlwt\", \"sheets\": [{\"name\": \"Feuil1\", \"cells\": [" + m_cells
            + "]}]}";
    }

private:
    void add(const std::string &cell) { m_cells += (m_cells.empty() ? "" : ", ") + cell; }
    // The cells as JSON arrays joined by commas, without the enclosing brackets, which book()
    // adds.
    std::string m_cells;
};

std::string at(const char *column, int row)
{
    return column + std::to_string(row);
}

// Row 1 holds a single heading, so patient i sits on row i + 1. Column D numbers the patients from
// 1 to kPatients, the range the other two books draw their numbers from.
std::string patientsBook()
{
    Cells cells;
    cells.text("B1", "Nom");
    for (int i = 1; i <= kPatients; ++i) {
        int r = i + 1;
        cells.text(at("A", r), "M.");
        cells.text(at("B", r), "NOM" + std::to_string(i));
        cells.text(at("C", r), "Prénom " + std::to_string(i));
        cells.number(at("D", r), i);
        cells.date(at("E", r), i);
        cells.text(at("F", r), "Mme");
        cells.text(at("G", r), std::to_string(i) + " rue des Lilas, résidence des Pins");
        cells.text(at("I", r), "75012");
        cells.text(at("J", r), "Paris");
        cells.text(at("K", r), "01 23 45 67 89");
        cells.text(at("L", r), "04 11 22 33 44");
        cells.text(at("N", r), "06 12 34 56 78");
        cells.text(at("P", r), "Boulanger");
        cells.text(at("R", r), "2 80 03 75 012 345 67");
        cells.text(at("T", r), "01");
        cells.text(at("U", r), "MGEN");
    }
    return cells.book();
}

std::string actsBook()
{
    Cells cells;
    cells.text("E1", "Code soin");
    for (int i = 1; i <= kActs; ++i) {
        int r = i + 1;
        // The remainder keeps the number between 1 and kPatients: act 2090 gets 2091 and act 2091
        // goes back to 1.
        cells.number(at("C", r), 1 + i % kPatients);
        cells.date(at("D", r), i);
        // Every tenth row is a comment: it keeps its number and date, takes a text in column P and
        // skips the code and amount cells below.
        if (i % 10 == 0) {
            cells.text(at("P", r), "Contrôle, rendez-vous dans six mois " + std::to_string(i));
            continue;
        }
        cells.text(at("E", r), i % 3 ? "SC" : "HN");
        cells.text(at("F", r), std::to_string(11 + i % 37));
        cells.text(at("H", r), i % 3 ? "SC" + std::to_string(i % 30) : "HN");
        // Amounts run from 10 to 234.75 in steps of 0.25, which a double holds exactly.
        cells.number(at("K", r), 10 + (i % 900) / 4.0, "0.00");
        // V falls on odd rows and E on multiples of four, so no act carries both and some carry
        // neither.
        if (i % 2)
            cells.text(at("N", r), "V");
        if (i % 4 == 0)
            cells.text(at("AN", r), "E");
    }
    return cells.book();
}

std::string paymentsBook()
{
    static const char *const kModes[] = {"CH", "CB", "ESPECES", "VIRT", "Virement", "CCP"};
    Cells cells;
    cells.text("E1", "Marque");
    for (int i = 1; i <= kPayments; ++i) {
        int r = i + 1;
        cells.date(at("C", r), i);
        cells.number(at("D", r), 15 + (i % 400) / 4.0, "0.00");
        cells.text(at("E", r), "R");
        // The remainder reaches 2110, so numbers 2092 to 2111 match no patient; 60 of the payments
        // get one of them.
        cells.number(at("J", r), 1 + i % (kPatients + 20)); // a few numbers without patient
        cells.text(at("P", r), kModes[i % 6]);
        if (i % 2)
            cells.text(at("T", r), "E");
    }
    return cells.book();
}

// A file that cannot be opened leaves the stream in a failed state, so the check after the write
// catches that too.
void writeText(const fs::path &file, const std::string &text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// Deletes each file before creating it again, so that no row of an earlier run is left and each
// run starts from empty tables.
void createPracticeFiles(const fs::path &folder)
{
    fs::create_directories(folder);
    for (auto [file, table] : kWritten) {
        fs::remove(folder / std::string(file));
        bench::Sqlite(folder / std::string(file))
            .exec(catalogue::createTableSql(catalogue::table(table)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A word that is not a number reads as 0 and is raised to 1. At least one run is needed, since
    // the summary reads files that the loop leaves behind.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    int exitStatus = 0;
    try {
        bench::TempFolder folder("purgeval-kelvo-bench");
        fs::path root = folder.path();
        bench::Practice practice(root);
        fs::path drive = practice.drive;
        fs::path data = practice.data;
        fs::path empty = root / "empty";
        fs::create_directories(drive / "TAVO");
        createPracticeFiles(empty);

        std::cout << "Writing the workbooks with python3-xlwt..." << std::endl;
        // The batch is an array of pairs, each a workbook description and the path to write it to.
        // It is written before the loop, so making the workbooks is not part of any measured time.
        writeText(root / "books.json",
            "[[" + patientsBook() + ", " + json((drive / "TAVO" / "CIVILTAVO.XLS").string())
                + "], [" + actsBook() + ", " + json((drive / "TAVO" / "ACTESTAVO.XLS").string())
                + "], [" + paymentsBook() + ", " + json((drive / "TAVO" / "REGLTAVO.XLS").string())
                + "]]");
        if (bench::runProgram(
                {"/usr/bin/python3", MAKE_XLS, "--batch", (root / "books.json").string()})
                .status
            != 0)
            throw std::runtime_error("make_xls.py failed");

        // Times start far too high so that the first run replaces them through std::min; the peak
        // starts at 0 for std::max.
        bench::Run bestJob {1e9, 1e9, 0, 0};
        bench::Run bestEngine {1e9, 1e9, 0, 0};
        bench::Best bestPlain;
        for (int i = 0; i < runs; ++i) {
            createPracticeFiles(data);
            fs::remove(root / "job.out");
            bench::Run job = bench::runBatch(practice.prefix, {"cmd_RécupKelvo"}, root / "job.out");
            if (job.status != 0)
                throw std::runtime_error(
                    "purgeval-batch ended with status " + std::to_string(job.status));
            bestJob.seconds = std::min(bestJob.seconds, job.seconds);
            // Memory keeps the worst run, whereas times keep the best.
            bestJob.peakMiB = std::max(bestJob.peakMiB, job.peakMiB);

            // The same records by the engine alone: each file's rows as INSERT statements, run
            // by the sqlite3 shell in one transaction into an empty copy of the file.
            bench::Run engine;
            for (auto [file, table] : kWritten) {
                fs::path sql = root / (std::string(file) + ".sql");
                fs::path copy = root / (std::string(file) + ".copy");
                // From the second run on, the copy exists and is full of rows; without
                // overwrite_existing, copy_file would report an error.
                fs::copy_file(
                    empty / std::string(file), copy, fs::copy_options::overwrite_existing);
                fs::remove(root / "inserts.sql");
                // Insert mode makes the shell print each selected row as an INSERT statement. This
                // must come before the practice files are created again below, which erases the
                // command's rows.
                bench::runShell(data / std::string(file),
                    {".mode insert " + bench::sqlName(table),
                        "SELECT * FROM " + bench::sqlName(table)},
                    root / "inserts.sql");
                std::ifstream inserts(root / "inserts.sql", std::ios::binary);
                // Without one enclosing transaction SQLite would commit each INSERT separately,
                // and the engine would look much slower than it is. BEGIN and COMMIT each take a
                // line of their own, which the counts below rely on.
                writeText(sql,
                    "BEGIN;\n" + std::string(std::istreambuf_iterator<char>(inserts), {})
                        + "COMMIT;\n");
                // Only this replay counts towards the engine's time; copying the file and dumping
                // the rows do not.
                bench::Run one = bench::runShellScript(copy, sql);
                if (one.status != 0)
                    throw std::runtime_error("sqlite3 failed on " + sql.string());
                engine.seconds += one.seconds;
                engine.cpuSeconds += one.cpuSeconds;
            }
            // The minimum is taken over the total for all the files, not file by file.
            bestEngine.seconds = std::min(bestEngine.seconds, engine.seconds);
            bestEngine.cpuSeconds = std::min(bestEngine.cpuSeconds, engine.cpuSeconds);
            bestJob.cpuSeconds = std::min(bestJob.cpuSeconds, job.cpuSeconds);

            // The command again without the backup before its first write, reaching the
            // records the engine wrote.
            createPracticeFiles(data);
            bench::Run plain =
                bench::runJobWithoutBackup(practice.prefix, {"cmd_RécupKelvo"}, root / "job.out");
            if (plain.status != 0)
                throw std::runtime_error(
                    "purgeval-bench-job ended with status " + std::to_string(plain.status));
            // The copies hold the rows of the first command, replayed by the engine, so a match
            // shows that the run without backup wrote the same records.
            for (auto [file, table] : kWritten)
                if (!bench::sameTable(
                        data / std::string(file), root / (std::string(file) + ".copy"), table))
                    throw std::runtime_error("the run without backup wrote other records");
            bestPlain.add(plain);
            std::printf("run %d: purgeval-batch %.3f s (%.1f MiB), sqlite3 %.3f s\n", i + 1,
                job.seconds, job.peakMiB, engine.seconds);
        }

        std::printf("records written:");
        for (auto [file, table] : kWritten) {
            fs::path sql = root / (std::string(file) + ".sql");
            std::ifstream in(sql);
            // Takes off the BEGIN and COMMIT lines: 2 093 line ends mean 2 091 records. The
            // scripts read here are those of the last run.
            long lines = std::count(std::istreambuf_iterator<char>(in), {}, '\n') - 2;
            std::printf(" %s %ld", std::string(table).c_str(), lines);
        }
        // Each side's best may come from a different run.
        double ratio = bestJob.seconds / bestEngine.seconds;
        // The memory wording spells out its limit, so it must change along with kTargetMiB.
        std::printf("\npurgeval-batch cmd_RécupKelvo: %.3f s, peak %.1f MiB\n"
                    "sqlite3 shell, same records:    %.3f s\n"
                    "ratio %.2f (target <= %.0f), memory %s\n",
            bestJob.seconds, bestJob.peakMiB, bestEngine.seconds, ratio, kTargetRatio,
            bestJob.peakMiB < kTargetMiB ? "under 128 MiB" : "OVER 128 MiB");
        long long records = 0;
        for (auto [file, table] : kWritten) {
            std::ifstream in(root / (std::string(file) + ".sql"));
            records += std::count(std::istreambuf_iterator<char>(in), {}, '\n') - 2;
        }
        std::printf("without backup:                 %.3f s, ratio %.2f\n", bestPlain.run.seconds,
            bestPlain.run.seconds / bestEngine.seconds);
        // One line for tools/bench-all.sh.
        std::printf("RESULT\tRécup Données Kelvo\t1\t%lld\trecords\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t"
                    "%.3f\t%.2f\t%.2f\t%.0f\t%.1f\n",
            records, bestJob.seconds, bestJob.cpuSeconds, bestPlain.run.seconds,
            bestPlain.run.cpuSeconds, bestEngine.seconds, bestEngine.cpuSeconds, ratio,
            bestPlain.run.seconds / bestEngine.seconds, double(records) / bestJob.seconds,
            bestJob.peakMiB);
        // A ratio of exactly 3 passes, while a peak of exactly 128 MiB fails. The figures without
        // backup are printed but play no part in the verdict.
        if (ratio > kTargetRatio || bestJob.peakMiB >= kTargetMiB)
            exitStatus = 1;
    } catch (const std::exception &error) {
        std::cerr << "kelvo_bench: " << error.what() << '\n';
        // Status 2 tells a benchmark that could not finish from one that missed its target.
        exitStatus = 2;
    }
    return exitStatus;
}
