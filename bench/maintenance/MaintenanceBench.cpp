// The check and the compaction of the practice files, each against the sqlite3 shell doing the
// same on the same files in the same run: `purgeval-batch --verifier` against `pragma
// integrity_check` on each file, `purgeval-batch --compacter` (its backup set included)
// against `vacuum` on each file. Not run by ctest.
//
//     cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-release -j2 --target bench_maintenance
//     build-release/bench/maintenance/bench_maintenance [--scale N] [--repeat N] [--keep]
//
// --scale 1 (the default) is a large practice: 200 000 acts, 50 000 patients, 100 000
// receipts, payments and comments, 20 000 agreement requests, a few hundred records in the
// other files; then a third of the records of each table deleted, so that the compaction has
// space to give back. Best of --repeat runs (3 by default) of each side, alternating; each
// compaction on fresh copies of the same files. The end states of the two compactions are
// compared record for record, and the check must find every file sound. Prints elapsed and
// processor times, peak memory and the ratios; then a line per task starting with "RESULT".
// Exit status 0, 1 when a run fails or the end states differ, 2 when a ratio is over 1.5.

#include "BenchSupport.h"
#include "catalogue/Catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace purgeval;
using bench::sqlName;

namespace {

constexpr double kTargetRatio = 1.5;

struct Options
{
    double scale = 1;
    int repeat = 3;
    bool keep = false;
};

long long recordsOf(std::string_view table, double scale)
{
    long long base = table == catalogue::kTabActes ? 200000
        : table == catalogue::kTabPat              ? 50000
        : table == catalogue::kTabRecet || table == catalogue::kTabReglements
            || table == catalogue::kTabCommentaires
        ? 100000
        : table == catalogue::kFeuille ? 20000
                                       : 400;
    return std::max(1LL, (long long)(double(base) * scale));
}

// Every field filled, after its column: a text of a few words, or a number.
void fill(const fs::path &file, const catalogue::File &practiceFile, double scale)
{
    bench::Sqlite db(file);
    db.exec("BEGIN");
    for (const catalogue::Table &table : practiceFile.tables) {
        db.exec(catalogue::createTableSql(table));
        std::string names, values;
        for (const catalogue::Field &field : table.fields) {
            names += (names.empty() ? "" : ", ") + sqlName(field.name);
            values += values.empty() ? "" : ", ";
            values += field.column == catalogue::Column::YesNo ? "-(i % 2)"
                : field.column == catalogue::Column::TextOrNumber
                ? "CAST(i % 1000 AS TEXT)"
                : "'texte ' || (i % 977) || ' de l''enregistrement ' || i";
        }
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + std::to_string(recordsOf(table.name, scale)) + ") INSERT INTO " + sqlName(table.name)
            + " (" + names + ") SELECT " + values + " FROM n");
        db.exec("DELETE FROM " + sqlName(table.name) + " WHERE rowid % 3 = 0");
    }
    db.exec("COMMIT");
}

void print(const char *task, const bench::Best &ours, const bench::Best &shell)
{
    double ratio = ours.run.seconds / shell.run.seconds;
    std::printf("%-11s purgeval-batch %.3f s (cpu %.3f s, %.1f MiB), sqlite3 %.3f s (cpu %.3f s): "
                "ratio %.2f\n",
        task, ours.run.seconds, ours.run.cpuSeconds, ours.run.peakMiB, shell.run.seconds,
        shell.run.cpuSeconds, ratio);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--keep")
            options.keep = true;
        else if (i + 1 < argc && arg == "--scale")
            options.scale = std::atof(argv[++i]);
        else if (i + 1 < argc && arg == "--repeat")
            options.repeat = std::atoi(argv[++i]);
        else {
            std::cerr << "usage: bench_maintenance [--scale N] [--repeat N] [--keep]\n";
            return 1;
        }
    }
    if (options.scale <= 0 || options.repeat < 1) {
        std::cerr << "bench_maintenance: --scale and --repeat take a positive number\n";
        return 1;
    }
    try {
        bench::TempFolder temp("purgeval-bench-maintenance");
        if (options.keep)
            temp.keep();
        bench::Practice practice(temp.path());
        fs::path original = temp.path() / "original";
        fs::create_directories(original);
        std::vector<fs::path> files;
        std::uintmax_t bytes = 0;
        for (const catalogue::File &file : catalogue::practiceFiles()) {
            fill(original / file.name, file, options.scale);
            files.push_back(practice.data / file.name);
            bytes += fs::file_size(original / file.name);
        }
        std::printf("%zu files, %.1f MB\n", files.size(), double(bytes) / 1e6);
        bench::copyFiles(original, practice.data);
        fs::path backups = practice.data.parent_path() / "Purgeval-Sauvegardes";
        fs::path output = temp.path() / "output.txt";

        bench::Best checkOurs, checkShell, compactOurs, compactShell;
        std::vector<fs::path> everyFile = files;
        everyFile.push_back(practice.drive / "CheminOrvane.mdb");
        for (int run = 0; run < options.repeat; ++run) {
            bench::Run ours = bench::runBatch(practice.prefix, {"--verifier"}, output);
            if (ours.status != 0)
                throw std::runtime_error("purgeval-batch --verifier: status "
                    + std::to_string(ours.status) + " (see " + output.string() + ")");
            checkOurs.add(ours);
            bench::Run shell;
            for (const fs::path &file : everyFile) {
                bench::Run one = bench::runShell(file, {"pragma integrity_check"}, output);
                shell.seconds += one.seconds;
                shell.cpuSeconds += one.cpuSeconds;
                shell.peakMiB = std::max(shell.peakMiB, one.peakMiB);
                shell.status = std::max(shell.status, one.status);
            }
            checkShell.add(shell);
        }

        fs::path shellFiles = temp.path() / "shell";
        fs::create_directories(shellFiles);
        for (int run = 0; run < options.repeat; ++run) {
            fs::remove_all(backups);
            bench::copyFiles(original, practice.data);
            bench::Run ours = bench::runBatch(practice.prefix, {"--compacter"}, output);
            if (ours.status != 0)
                throw std::runtime_error("purgeval-batch --compacter: status "
                    + std::to_string(ours.status) + " (see " + output.string() + ")");
            compactOurs.add(ours);

            bench::copyFiles(original, shellFiles);
            bench::Run shell;
            for (const catalogue::File &file : catalogue::practiceFiles()) {
                bench::Run one = bench::runShell(shellFiles / file.name, {"vacuum"}, output);
                shell.seconds += one.seconds;
                shell.cpuSeconds += one.cpuSeconds;
                shell.peakMiB = std::max(shell.peakMiB, one.peakMiB);
                shell.status = std::max(shell.status, one.status);
            }
            compactShell.add(shell);
        }
        bool same = true;
        std::uintmax_t after = 0;
        for (const catalogue::File &file : catalogue::practiceFiles()) {
            after += fs::file_size(practice.data / file.name);
            same = same
                && fs::file_size(practice.data / file.name)
                    == fs::file_size(shellFiles / file.name);
            for (const catalogue::Table &table : file.tables)
                same = same
                    && bench::sameTable(
                        practice.data / file.name, shellFiles / file.name, table.name);
        }
        std::printf("compacted: %.1f MB\n", double(after) / 1e6);

        print("check", checkOurs, checkShell);
        print("compaction", compactOurs, compactShell);
        double checkRatio = checkOurs.run.seconds / checkShell.run.seconds;
        double compactRatio = compactOurs.run.seconds / compactShell.run.seconds;
        std::printf("RESULT\tcheck\t%.1f\t%.3f\t%.3f\t%.2f\t%.1f\n", double(bytes) / 1e6,
            checkOurs.run.seconds, checkShell.run.seconds, checkRatio, checkOurs.run.peakMiB);
        std::printf("RESULT\tcompaction\t%.1f\t%.3f\t%.3f\t%.2f\t%.1f\n", double(bytes) / 1e6,
            compactOurs.run.seconds, compactShell.run.seconds, compactRatio,
            compactOurs.run.peakMiB);
        if (!same) {
            std::fprintf(stderr, "the two compactions left different files\n");
            return 1;
        }
        return checkRatio > kTargetRatio || compactRatio > kTargetRatio ? 2 : 0;
    } catch (const std::exception &error) {
        std::cerr << "bench_maintenance: " << error.what() << '\n';
        return 1;
    }
}
