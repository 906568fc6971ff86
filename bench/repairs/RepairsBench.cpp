// How long the decimal repair ("Réparation point en Virgule") and the validation by date
// ("Validation des Actes") take when purgeval-batch runs them, against the same end state
// reached by the engine alone: one UPDATE per table in one transaction through the sqlite3
// shell, on a copy of the same files, in the same run. Prints each ratio; the target is at most
// 2. The ratio of processor times is printed beside it: on a busy machine it varies less than
// the ratio of elapsed times, but it leaves out the time spent waiting for the disk. Not run by
// ctest.
//
// Run it on an optimised build:
//
//     cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-release -j2 --target bench_repairs
//     build-release/bench/repairs/bench_repairs [--acts N] [--payments N] [--repeat N] [--keep]
//
// Defaults: 200 000 acts, 100 000 payments and as many receipts, best of 3 runs. Everything
// happens in a temporary folder of its own with its own WINEPREFIX, removed at the end unless
// --keep is given (to profile purgeval-batch on the same files: the folder is printed; its
// "pristine" folder holds the files as generated, "prefix" the prefix purgeval-batch used).
// Exit status: 0, or 1 when the two end states differ (or a run fails), or 2 when a ratio is
// over the target.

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
using bench::Sqlite;

namespace {

constexpr double kTarget = 2.0;
constexpr const char *kDateValidation = "20200101";

struct Options
{
    int acts = 200000;
    int payments = 100000; // and as many receipts
    int repeat = 3;
    bool keep = false;
};

// A field's value in record i, after its kind; amounts cycle through the forms the repair
// meets: full stops, commas, several full stops, none, the empty text and Null.
void bindField(sqlite3_stmt *insert, int column, const catalogue::Field &field, int i)
{
    auto text = [&](const std::string &value) {
        sqlite3_bind_text(insert, column, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
    };
    switch (field.kind) {
    case catalogue::Kind::Amount: {
        static const char *const amounts[] = {"81.99", "81,99", "1.234.50", "125", "", nullptr};
        const char *amount = amounts[(i + column) % 6];
        if (amount)
            text(amount);
        else
            sqlite3_bind_null(insert, column);
        break;
    }
    case catalogue::Kind::Date: {
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", 2015 + i % 10, 1 + i % 12, 1 + i % 28);
        text(date);
        break;
    }
    case catalogue::Kind::Time:
        text("093000");
        break;
    case catalogue::Kind::YesNo:
        sqlite3_bind_int(insert, column, i % 4 == 0 ? -1 : 0);
        break;
    case catalogue::Kind::Digits:
        text(std::to_string(i % 5000));
        break;
    case catalogue::Kind::Text:
        text(field.name + " " + std::to_string(i % 97));
        break;
    }
}

void createFile(const fs::path &path, std::string_view tableName, int rows)
{
    const catalogue::Table &table = catalogue::table(tableName);
    fs::remove(path);
    Sqlite db(path);
    db.exec(catalogue::createTableSql(table));
    std::string names, marks;
    for (const catalogue::Field &field : table.fields) {
        names += (names.empty() ? "" : ", ") + bench::sqlName(field.name);
        marks += marks.empty() ? "?" : ", ?";
    }
    sqlite3_stmt *insert = db.prepare(
        "INSERT INTO " + bench::sqlName(table.name) + " (" + names + ") VALUES (" + marks + ")");
    db.exec("BEGIN");
    for (int i = 0; i < rows; ++i) {
        for (std::size_t c = 0; c < table.fields.size(); ++c)
            bindField(insert, int(c + 1), table.fields[c], i);
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw std::runtime_error("insert failed in " + path.string());
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.exec("COMMIT");
}

struct File
{
    std::string_view name;
    std::string_view table;
};

const File kFiles[] = {
    {catalogue::kActes, catalogue::kTabActes},
    {catalogue::kReglements, catalogue::kTabReglements},
    {catalogue::kRecette, catalogue::kTabRecet},
};

struct Times
{
    double elapsed = 0; // seconds of wall clock
    double processor = 0; // seconds of user and system time
    double peakMiB = 0;
};

// The times of a run that must succeed.
Times timed(const bench::Run &run, const char *what)
{
    if (run.status != 0)
        throw std::runtime_error(
            std::string(what) + " failed (" + std::to_string(run.status) + ")");
    return {run.seconds, run.cpuSeconds, run.peakMiB};
}

// The best of the runs, each time on its own.
struct Measure
{
    const char *name;
    const char *caption;
    Times purgeval {1e300, 1e300};
    Times engine {1e300, 1e300};
    Times plain {1e300, 1e300}; // the job without the backup before its first write
    double peakMiB = 0;

    void add(const Times &job, const Times &alone)
    {
        peakMiB = std::max(peakMiB, job.peakMiB);
        purgeval.elapsed = std::min(purgeval.elapsed, job.elapsed);
        purgeval.processor = std::min(purgeval.processor, job.processor);
        engine.elapsed = std::min(engine.elapsed, alone.elapsed);
        engine.processor = std::min(engine.processor, alone.processor);
    }
};

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--keep") {
            options.keep = true;
            continue;
        }
        if (i + 1 >= argc)
            throw std::runtime_error(
                "usage: bench_repairs [--acts N] [--payments N] [--repeat N] [--keep]");
        int value = std::stoi(argv[++i]);
        if (arg == "--acts")
            options.acts = value;
        else if (arg == "--payments")
            options.payments = value;
        else if (arg == "--repeat")
            options.repeat = std::max(1, value);
        else
            throw std::runtime_error("unknown option " + arg);
    }
    return options;
}

int run(const Options &options)
{
    bench::TempFolder root("purgeval-bench-repairs");
    if (options.keep)
        root.keep();

    // The practice as generated, then, for each run, a copy for purgeval-batch in a prefix of
    // its own and a copy for the sqlite3 shell.
    fs::path pristine = root.path() / "pristine";
    bench::Practice practice(root.path());
    fs::path jobFolder = practice.data;
    fs::path engineFolder = root.path() / "engine";
    fs::create_directories(pristine);
    fs::create_directories(engineFolder);
    createFile(pristine / std::string(catalogue::kActes), catalogue::kTabActes, options.acts);
    createFile(pristine / std::string(catalogue::kReglements), catalogue::kTabReglements,
        options.payments);
    createFile(pristine / std::string(catalogue::kRecette), catalogue::kTabRecet, options.payments);

    fs::path script = root.path() / "decimal.sql";
    {
        std::ofstream out(script);
        out << "ATTACH "
            << "'" << (engineFolder / std::string(catalogue::kReglements)).string()
            << "' AS reglements;\n"
            << "ATTACH '" << (engineFolder / std::string(catalogue::kRecette)).string()
            << "' AS recette;\n"
            << "BEGIN;\n"
            << "UPDATE reglements.\"Règlements\" SET MontantEuros = replace(MontantEuros, '.', "
               "','), MontantFrancs = replace(MontantFrancs, '.', ',');\n"
            << "UPDATE recette.TabRecet SET MontantEuro = replace(MontantEuro, '.', ','), "
               "RMontant = replace(RMontant, '.', ',');\n"
            << "UPDATE main.Actes SET MontantEuros = replace(MontantEuros, '.', ','), "
               "MontantFrancs = replace(MontantFrancs, '.', ',');\n"
            << "COMMIT;\n";
    }
    fs::path actes = engineFolder / std::string(catalogue::kActes);

    Measure decimal {"decimal repair", "Réparation point en Virgule"};
    Measure validation {"validation by date", "Validation des Actes"};
    for (int r = 0; r < options.repeat; ++r) {
        bench::copyFiles(pristine, jobFolder);
        bench::copyFiles(pristine, engineFolder);
        // The order alternates so that neither side always finds the other's pages in the cache.
        auto both = [&](Measure &measure, auto job, auto engine) {
            Times a, b;
            if (r % 2 == 0) {
                a = timed(job(), "purgeval-batch");
                b = timed(engine(), "sqlite3");
            } else {
                b = timed(engine(), "sqlite3");
                a = timed(job(), "purgeval-batch");
            }
            measure.add(a, b);
        };
        both(
            decimal, [&] { return bench::runBatch(practice.prefix, {"cmdRepartionPointVirgule"}); },
            [&] { return bench::runShellScript(actes, script); });
        both(
            validation,
            [&] {
                return bench::runBatch(
                    practice.prefix, {"--date-validation", kDateValidation, "Command2"});
            },
            [&] {
                return bench::runShell(actes,
                    {std::string("UPDATE Actes SET \"Validé\" = -1 WHERE DateActe < '")
                        + kDateValidation + "' COLLATE NOCASE"});
            });
        auto sameEndState = [&] {
            for (const File &file : kFiles)
                if (!bench::sameTable(jobFolder / std::string(file.name),
                        engineFolder / std::string(file.name), file.table)) {
                    std::cerr << "end states differ: " << file.table << '\n';
                    return false;
                }
            return true;
        };
        if (!sameEndState())
            return 1;
        // The same two commands without the backup before their first write.
        bench::copyFiles(pristine, jobFolder);
        Times d = timed(bench::runJobWithoutBackup(practice.prefix, {"cmdRepartionPointVirgule"}),
            "purgeval-bench-job");
        Times v = timed(bench::runJobWithoutBackup(
                            practice.prefix, {"--date-validation", kDateValidation, "Command2"}),
            "purgeval-bench-job");
        decimal.plain.elapsed = std::min(decimal.plain.elapsed, d.elapsed);
        decimal.plain.processor = std::min(decimal.plain.processor, d.processor);
        validation.plain.elapsed = std::min(validation.plain.elapsed, v.elapsed);
        validation.plain.processor = std::min(validation.plain.processor, v.processor);
        if (!sameEndState())
            return 1;
    }

    std::printf("repairs benchmark: %d acts, %d payments, %d receipts, best of %d\n", options.acts,
        options.payments, options.payments, options.repeat);
    bool over = false;
    for (const Measure &m : {decimal, validation}) {
        double ratio = m.purgeval.elapsed / m.engine.elapsed;
        over = over || ratio > kTarget;
        std::printf("%-20s purgeval %7.3f s (cpu %6.3f)   sqlite3 %7.3f s (cpu %6.3f)   "
                    "ratio %5.2f (cpu %5.2f)%s\n",
            m.name, m.purgeval.elapsed, m.purgeval.processor, m.engine.elapsed, m.engine.processor,
            ratio, m.purgeval.processor / m.engine.processor,
            ratio > kTarget ? "   OVER TARGET" : "");
    }
    std::printf("target: ratio of elapsed times at most %.1f\n", kTarget);
    // One line per command for tools/bench-all.sh.
    for (const Measure &m : {decimal, validation}) {
        long long records =
            m.caption == decimal.caption ? options.acts + 2LL * options.payments : options.acts;
        std::printf("RESULT\t%s\t%d\t%lld\trecords\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.2f\t"
                    "%.2f\t%.0f\t%.1f\n",
            m.caption, options.acts / 200000 > 1 ? options.acts / 200000 : 1, records,
            m.purgeval.elapsed, m.purgeval.processor, m.plain.elapsed, m.plain.processor,
            m.engine.elapsed, m.engine.processor, m.purgeval.elapsed / m.engine.elapsed,
            m.plain.elapsed / m.engine.elapsed, double(records) / m.purgeval.elapsed, m.peakMiB);
    }
    return over ? 2 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(parse(argc, argv));
    } catch (const std::exception &error) {
        std::cerr << "bench_repairs: " << error.what() << '\n';
        return 1;
    }
}
