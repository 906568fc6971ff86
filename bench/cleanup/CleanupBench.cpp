// The null cleanup, "Lancer Purgeval", against the engine alone on the same files.
//
// Builds a practice in a temporary folder with its own Wine-like prefix: Actes holds 200 000
// records and TabPat 50 000 (or the counts given), about a third of their listed fields Null,
// the other swept tables a few hundred records. A copy of the data folder is made. Then, in the
// same run:
//   (a) purgeval-batch cmdPurgeval, with WINEPREFIX set to the practice's prefix;
//   (b) the engine alone: one UPDATE ... SET f = COALESCE(f, default) per table (CASE for
//       Complet2, whose empty text is replaced too), all in one transaction through the sqlite3
//       shell, on the copy.
// Both must reach the same end state, which is checked. Prints the records per second of (a),
// the ratio of the two times, and the peak memory of (a). The ratio of the processor times is
// printed beside it: on a busy machine it varies less than the ratio of elapsed times, but it
// leaves out the time spent waiting for the disk to sync. Targets: ratio at most 2, memory flat
// in the number of records and under 64 MiB.

#include "cleanup/FieldRules.h"
#include "data/Catalogue.h"
#include "data/SqlText.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace purgeval;

namespace {

const std::vector<const cleanup::TableRules *> kSweeps {&cleanup::kActesRules,
    &cleanup::kComptesRules, &cleanup::kFisoinRules, &cleanup::kRecetteRules,
    &cleanup::kCabinetRules, &cleanup::kPraticienRules, &cleanup::kPatientRules};

void check(int rc, sqlite3 *db, const std::string &what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3 *db, const std::string &sql)
{
    check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql);
}

sqlite3 *openFile(const fs::path &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.string().c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path.string());
    return db;
}

// Fills a table of the catalogue with records where each field of the rule list is Null one
// time in three; the other fields (Cptid) always hold a value.
void fill(const fs::path &folder, const catalogue::Table &table, const cleanup::TableRules &rules,
    int records, std::mt19937 &random)
{
    sqlite3 *db = openFile(folder / std::string(rules.file));
    std::string names, marks;
    for (const catalogue::Field &field : table.fields) {
        names += (names.empty() ? "" : ", ") + data::quoteIdentifier(field.name);
        marks += marks.empty() ? "?" : ", ?";
    }
    sqlite3_stmt *insert = nullptr;
    std::string sql = "INSERT INTO " + data::quoteIdentifier(table.name) + " (" + names
        + ") VALUES (" + marks + ")";
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr), db, sql);
    exec(db, "BEGIN");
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
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    exec(db, "COMMIT");
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

std::string sqlText(std::string_view text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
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
            + data::quoteIdentifier(std::to_string(attached.size())) + ";\n";
        attached.push_back(sweep->file);
    }
    script += "BEGIN;\n";
    for (const cleanup::TableRules *sweep : kSweeps) {
        std::string schema;
        for (std::size_t i = 0; i < attached.size(); ++i)
            if (attached[i] == sweep->file)
                schema = data::quoteIdentifier(std::to_string(i));
        script += "UPDATE " + schema + "." + data::quoteIdentifier(sweep->table) + " SET ";
        bool first = true;
        for (const cleanup::FieldRule &rule : sweep->rules) {
            std::string name = data::quoteIdentifier(rule.field);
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

struct Run
{
    double seconds = 0;
    double cpuSeconds = 0; // user and system: what the run cost, whatever else runs beside it
    long peakKiB = 0;
    int status = 0;
};

// Runs a program, its standard input from a file (or /dev/null), its output to the log.
Run runProgram(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
    const fs::path &input, const fs::path &log)
{
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        for (const std::string &assignment : environment)
            putenv(const_cast<char *>(assignment.c_str()));
        if (!freopen(input.empty() ? "/dev/null" : input.c_str(), "r", stdin)
            || !freopen(log.c_str(), "a", stdout) || !freopen(log.c_str(), "a", stderr))
            _exit(126);
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) < 0)
        throw std::runtime_error("wait4 failed");
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Whether the two folders hold the same rows in every swept table.
bool sameEndState(const fs::path &a, const fs::path &b)
{
    bool same = true;
    for (const cleanup::TableRules *sweep : kSweeps) {
        sqlite3 *db = openFile(a / std::string(sweep->file));
        exec(db, "ATTACH " + sqlText((b / std::string(sweep->file)).string()) + " AS other");
        std::string table = data::quoteIdentifier(sweep->table);
        std::string sql = "SELECT (SELECT count(*) FROM (SELECT * FROM main." + table
            + " EXCEPT SELECT * FROM other." + table
            + ")) + (SELECT count(*) FROM (SELECT * FROM other." + table
            + " EXCEPT SELECT * FROM main." + table + "))";
        sqlite3_stmt *statement = nullptr;
        check(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), db, sql);
        check(sqlite3_step(statement), db, sql);
        long long differences = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        if (differences != 0) {
            std::cerr << sweep->table << ": " << differences << " rows differ\n";
            same = false;
        }
    }
    return same;
}

} // namespace

int main(int argc, char **argv)
{
    // --keep leaves the practice in place, for profiling, with the files as they were before the
    // sweep in original/.
    std::vector<std::string> args(argv + 1, argv + argc);
    bool keep = !args.empty() && args.front() == "--keep";
    if (keep)
        args.erase(args.begin());
    int actes = args.size() > 0 ? std::atoi(args[0].c_str()) : 200000;
    int patients = args.size() > 1 ? std::atoi(args[1].c_str()) : 50000;
    const int others = 300;

    char pattern[] = "/tmp/purgeval-bench-cleanup-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path root = pattern;
    int result = 0;
    try {
        fs::path prefix = root / "prefix";
        fs::path drive = prefix / "dosdevices" / "c:";
        fs::path data = drive / "Base" / "Fichiers";
        fs::path copy = root / "engine";
        fs::create_directories(data);
        fs::create_directories(copy);

        sqlite3 *paths = openFile(drive / "CheminOrvane.mdb");
        exec(paths,
            catalogue::createTableSql(catalogue::pathDatabase().tables.front())
                + "; INSERT INTO Chemin VALUES ('C:\\Cab', 'C:\\Base')");
        sqlite3_close(paths);

        std::mt19937 random(20240501);
        long long records = 0;
        for (const cleanup::TableRules *sweep : kSweeps) {
            const catalogue::Table &table = catalogue::table(sweep->table);
            sqlite3 *db = openFile(data / std::string(sweep->file));
            exec(db, catalogue::createTableSql(table));
            sqlite3_close(db);
            int count = sweep == &cleanup::kActesRules ? actes
                : sweep == &cleanup::kPatientRules     ? patients
                                                       : others;
            fill(data, table, *sweep, count, random);
            records += count;
        }
        if (keep)
            fs::create_directories(root / "original");
        for (const fs::directory_entry &entry : fs::directory_iterator(data)) {
            fs::copy_file(entry.path(), copy / entry.path().filename());
            if (keep)
                fs::copy_file(entry.path(), root / "original" / entry.path().filename());
        }
        fs::path script = root / "engine.sql";
        std::ofstream(script) << engineScript(copy);
        fs::path log = root / "log.txt";

        Run purgeval =
            runProgram({PURGEVAL_BATCH, "cmdPurgeval"}, {"WINEPREFIX=" + prefix.string()}, {}, log);
        Run engine = runProgram({"sqlite3", (copy / "Actes.mdb").string()}, {}, script, log);
        std::ifstream output(log);
        std::string line;
        while (std::getline(output, line))
            std::cout << "  | " << line << '\n';
        if (purgeval.status != 0 || engine.status != 0) {
            std::cerr << "a run failed: purgeval-batch " << purgeval.status << ", sqlite3 "
                      << engine.status << '\n';
            result = 1;
        } else if (!sameEndState(data, copy)) {
            std::cerr << "the two runs did not reach the same end state\n";
            result = 1;
        }

        std::printf("records swept        %lld (Actes %d, TabPat %d, others %d each)\n", records,
            actes, patients, others);
        std::printf(
            "(a) purgeval-batch   %.3f s (cpu %.3f s), %.0f records/s, peak memory %.1f MiB\n",
            purgeval.seconds, purgeval.cpuSeconds, double(records) / purgeval.seconds,
            double(purgeval.peakKiB) / 1024);
        std::printf(
            "(b) engine alone     %.3f s (cpu %.3f s)\n", engine.seconds, engine.cpuSeconds);
        std::printf("ratio a/b            %.2f (target <= 2); cpu %.2f\n",
            purgeval.seconds / engine.seconds, purgeval.cpuSeconds / engine.cpuSeconds);
        if (purgeval.peakKiB >= 64 * 1024)
            std::printf("peak memory of (a) over 64 MiB\n");
    } catch (const std::exception &error) {
        std::cerr << error.what() << '\n';
        result = 1;
    }
    std::error_code ec;
    if (keep)
        std::printf("practice kept in %s\n", root.c_str());
    else
        fs::remove_all(root, ec);
    return result;
}
