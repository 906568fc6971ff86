// The null cleanup, "Lancer Purgeval", against the engine alone on the same files.
//
// Builds a practice in a temporary folder with its own Wine-like prefix: Actes holds 200 000
// records and TabPat 50 000 (or the counts given), about a third of their listed fields Null,
// the other swept tables a few hundred records. Then, in the same run, each time on fresh
// copies of the files (three times by default, the best time of each side kept):
//   (a) purgeval-batch cmdPurgeval, with WINEPREFIX set to the practice's prefix;
//   (a') the same without the backup before the first write (purgeval-bench-job);
//   (b) the engine alone: one UPDATE ... SET f = COALESCE(f, default) per table (CASE for
//       Complet2, whose empty text is replaced too), all in one transaction through the sqlite3
//       shell, on the copy.
// Both must reach the same end state, which is checked. Prints the records per second of (a),
// the ratio of the two times, and the peak memory of (a). The ratio of the processor times is
// printed beside it: on a busy machine it varies less than the ratio of elapsed times, but it
// leaves out the time spent waiting for the disk to sync. Targets: ratio at most 2, memory flat
// in the number of records and under 64 MiB.

#include "BenchSupport.h"
#include "catalogue/Catalogue.h"
#include "cleanup/FieldRules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace purgeval;
using bench::sqlName;
using bench::sqlText;

namespace {

const std::vector<const cleanup::TableRules *> kSweeps {&cleanup::kActesRules,
    &cleanup::kComptesRules, &cleanup::kFisoinRules, &cleanup::kRecetteRules,
    &cleanup::kCabinetRules, &cleanup::kPraticienRules, &cleanup::kPatientRules};

// Fills a table of the catalogue with records where each field of the rule list is Null one
// time in three; the other fields (Cptid) always hold a value.
void fill(const fs::path &folder, const catalogue::Table &table, const cleanup::TableRules &rules,
    int records, std::mt19937 &random)
{
    bench::Sqlite db(folder / std::string(rules.file));
    std::string names, marks;
    for (const catalogue::Field &field : table.fields) {
        names += (names.empty() ? "" : ", ") + sqlName(field.name);
        marks += marks.empty() ? "?" : ", ?";
    }
    sqlite3_stmt *insert = db.prepare(
        "INSERT INTO " + sqlName(table.name) + " (" + names + ") VALUES (" + marks + ")");
    db.exec("BEGIN");
    std::uniform_int_distribution<int> third(0, 2);
    for (int record = 1; record <= records; ++record) {
        for (std::size_t i = 0; i < table.fields.size(); ++i) {
            const catalogue::Field &field = table.fields[i];
            bool listed = false;
            for (const cleanup::FieldRule &rule : rules.rules)
                listed = listed || rule.field == field.name;
            int column = int(i) + 1;
            if (listed && third(random) == 0) {
                sqlite3_bind_null(insert, column);
                continue;
            }
            switch (field.kind) {
            case catalogue::Kind::YesNo:
                sqlite3_bind_int(insert, column, record % 2 ? -1 : 0);
                break;
            case catalogue::Kind::Digits: {
                std::string digits = std::to_string(record % 97);
                sqlite3_bind_text(insert, column, digits.c_str(), -1, SQLITE_TRANSIENT);
                break;
            }
            default: {
                // Now and then the empty text, which only Complet2 replaces.
                std::string text = record % 7 == 0 ? "" : field.name + " " + std::to_string(record);
                sqlite3_bind_text(insert, column, text.c_str(), -1, SQLITE_TRANSIENT);
                break;
            }
            }
        }
        db.step(insert);
    }
    db.exec("COMMIT");
    sqlite3_finalize(insert);
}

// The engine alone: the same end state, one UPDATE per table, one transaction.
std::string engineScript(const fs::path &folder)
{
    std::string script = ".bail on\n";
    std::vector<std::string_view> attached;
    for (const cleanup::TableRules *sweep : kSweeps) {
        bool seen = false;
        for (std::string_view file : attached)
            seen = seen || file == sweep->file;
        if (seen)
            continue;
        script += "ATTACH " + sqlText((folder / std::string(sweep->file)).string()) + " AS "
            + sqlName(std::to_string(attached.size())) + ";\n";
        attached.push_back(sweep->file);
    }
    script += "BEGIN;\n";
    for (const cleanup::TableRules *sweep : kSweeps) {
        std::string schema;
        for (std::size_t i = 0; i < attached.size(); ++i)
            if (attached[i] == sweep->file)
                schema = sqlName(std::to_string(i));
        script += "UPDATE " + schema + "." + sqlName(sweep->table) + " SET ";
        bool first = true;
        for (const cleanup::FieldRule &rule : sweep->rules) {
            std::string name = sqlName(rule.field);
            std::string value = rule.defaultIsFalse ? "0" : sqlText(rule.defaultText);
            script += first ? "" : ", ";
            first = false;
            if (rule.test == cleanup::Test::NullOrEmptyText)
                script += name + " = CASE WHEN " + name + " IS NULL OR " + name + " = '' THEN "
                    + value + " ELSE " + name + " END";
            else
                script += name + " = COALESCE(" + name + ", " + value + ")";
        }
        script += ";\n";
    }
    return script + "COMMIT;\n";
}

} // namespace

int main(int argc, char **argv)
{
    // --keep leaves the practice in place, for profiling: original/ holds the files as they
    // were before the sweep, prefix/ the practice purgeval-batch swept last.
    std::vector<std::string> args(argv + 1, argv + argc);
    bool keep = !args.empty() && args.front() == "--keep";
    if (keep)
        args.erase(args.begin());
    int actes = args.size() > 0 ? std::atoi(args[0].c_str()) : 200000;
    int patients = args.size() > 1 ? std::atoi(args[1].c_str()) : 50000;
    int repeat = args.size() > 2 ? std::max(1, std::atoi(args[2].c_str())) : 3;
    const int others = 300;

    int result = 0;
    try {
        bench::TempFolder root("purgeval-bench-cleanup");
        if (keep)
            root.keep();
        bench::Practice practice(root.path());
        fs::path original = root.path() / "original";
        fs::path copy = root.path() / "engine";
        fs::create_directories(original);

        std::mt19937 random(20240501);
        long long records = 0;
        for (const cleanup::TableRules *sweep : kSweeps) {
            const catalogue::Table &table = catalogue::table(sweep->table);
            bench::Sqlite(original / std::string(sweep->file))
                .exec(catalogue::createTableSql(table));
            int count = sweep == &cleanup::kActesRules ? actes
                : sweep == &cleanup::kPatientRules     ? patients
                                                       : others;
            fill(original, table, *sweep, count, random);
            records += count;
        }
        fs::path script = root.path() / "engine.sql";
        std::ofstream(script) << engineScript(copy);
        fs::path log = root.path() / "log.txt";

        // The best of the runs, each side on fresh copies; the order alternates so that neither
        // side always finds the other's pages in the cache.
        bench::Run purgeval {1e300, 1e300, 0, 0}, engine {1e300, 1e300, 0, 0};
        bench::Best plain; // the same sweep without the backup before the first write
        for (int r = 0; r < repeat && result == 0; ++r) {
            bench::copyFiles(original, practice.data);
            bench::copyFiles(original, copy);
            bench::Run a, b;
            if (r % 2 == 0) {
                a = bench::runBatch(practice.prefix, {"cmdPurgeval"}, log);
                b = bench::runShellScript(copy / "Actes.mdb", script, log);
            } else {
                b = bench::runShellScript(copy / "Actes.mdb", script, log);
                a = bench::runBatch(practice.prefix, {"cmdPurgeval"}, log);
            }
            if (a.status != 0 || b.status != 0) {
                std::cerr << "a run failed: purgeval-batch " << a.status << ", sqlite3 " << b.status
                          << '\n';
                result = 1;
            }
            for (const cleanup::TableRules *sweep : kSweeps)
                if (result == 0
                    && !bench::sameTable(practice.data / std::string(sweep->file),
                        copy / std::string(sweep->file), sweep->table)) {
                    std::cerr << "the two runs did not reach the same end state\n";
                    result = 1;
                }
            bench::copyFiles(original, practice.data);
            bench::Run c = bench::runJobWithoutBackup(practice.prefix, {"cmdPurgeval"}, log);
            if (c.status != 0) {
                std::cerr << "purgeval-bench-job failed: " << c.status << '\n';
                result = 1;
            }
            for (const cleanup::TableRules *sweep : kSweeps)
                if (result == 0
                    && !bench::sameTable(practice.data / std::string(sweep->file),
                        copy / std::string(sweep->file), sweep->table)) {
                    std::cerr << "the run without backup did not reach the same end state\n";
                    result = 1;
                }
            plain.add(c);
            std::printf("run %d: purgeval-batch %.3f s (cpu %.3f s, %.1f MiB), without backup "
                        "%.3f s (cpu %.3f s), sqlite3 %.3f s (cpu %.3f s)\n",
                r + 1, a.seconds, a.cpuSeconds, a.peakMiB, c.seconds, c.cpuSeconds, b.seconds,
                b.cpuSeconds);
            purgeval.seconds = std::min(purgeval.seconds, a.seconds);
            purgeval.cpuSeconds = std::min(purgeval.cpuSeconds, a.cpuSeconds);
            purgeval.peakMiB = std::max(purgeval.peakMiB, a.peakMiB);
            engine.seconds = std::min(engine.seconds, b.seconds);
            engine.cpuSeconds = std::min(engine.cpuSeconds, b.cpuSeconds);
        }
        std::ifstream output(log);
        std::string line;
        while (std::getline(output, line))
            std::cout << "  | " << line << '\n';

        std::printf("records swept        %lld (Actes %d, TabPat %d, others %d each), best of %d\n",
            records, actes, patients, others, repeat);
        std::printf(
            "(a) purgeval-batch   %.3f s (cpu %.3f s), %.0f records/s, peak memory %.1f MiB\n",
            purgeval.seconds, purgeval.cpuSeconds, double(records) / purgeval.seconds,
            purgeval.peakMiB);
        std::printf(
            "(b) engine alone     %.3f s (cpu %.3f s)\n", engine.seconds, engine.cpuSeconds);
        std::printf("ratio a/b            %.2f (target <= 2); cpu %.2f\n",
            purgeval.seconds / engine.seconds, purgeval.cpuSeconds / engine.cpuSeconds);
        std::printf("without backup       %.3f s (cpu %.3f s), ratio %.2f\n", plain.run.seconds,
            plain.run.cpuSeconds, plain.run.seconds / engine.seconds);
        if (purgeval.peakMiB >= 64)
            std::printf("peak memory of (a) over 64 MiB\n");
        // One line for tools/bench-all.sh.
        std::printf(
            "RESULT\tLancer Purgeval\t%d\t%lld\trecords\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t"
            "%.2f\t%.2f\t%.0f\t%.1f\n",
            actes / 200000 > 1 ? actes / 200000 : 1, records, purgeval.seconds, purgeval.cpuSeconds,
            plain.run.seconds, plain.run.cpuSeconds, engine.seconds, engine.cpuSeconds,
            purgeval.seconds / engine.seconds, plain.run.seconds / engine.seconds,
            double(records) / purgeval.seconds, purgeval.peakMiB);
    } catch (const std::exception &error) {
        std::cerr << error.what() << '\n';
        result = 1;
    }
    return result;
}
