// A kill at any moment leaves the practice whole. Every command that writes runs on a practice of
// its own and is stopped at random moments, most often by SIGKILL, now and then by SIGTERM (which
// it handles, stopping at a record boundary). After each stop:
// - every practice file passes SQLite's integrity check;
// - every record is as it was before the run or as one complete run leaves it, every record that
//   is new is one that a complete run appends, every record missing one that a complete run
//   deletes (a column that two complete runs fill differently is left out of the comparison);
//   for the jobs whose order is known, each file holds a prefix of what the job writes to it;
// - `--list-backups` still works; the set the stopped run left listed, restored, gives back every
//   practice file as it was before the run; when it left none, no file has changed;
// - a command that only rewrites records, run again, ends as one complete run does.
// A restore, killed at any moment, is whole after the next start of the program: every file of
// the set put back, or none.
//
// The practice is the demonstration's (purgeval-demo), its tables of more than a few records
// doubled up to PURGEVAL_CRASH_RECORDS records (2000 by default), its import sources as large.
// PURGEVAL_CRASH_KILLS kills per command (2 by default), with a SIGTERM for every ten kills (at
// least one); PURGEVAL_CRASH_RESTORE_KILLS kills of a restore (4 by default);
// PURGEVAL_CRASH_ONLY runs only the commands whose control name it holds, "--restore" for the
// restore (comma-separated); PURGEVAL_CRASH_SEED replays the moments of a run, whose seed is
// printed.

#include "ReliabilitySupport.h"
#include "backup/BackupSet.h"
#include "support/ValuePrint.h"
#include "support/Workbooks.h"
#include "workstation/WindowsPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

namespace purgeval::test {
namespace {

namespace cat = catalogue;
namespace fs = std::filesystem;

constexpr const char *kDataFolder = "C:\\OrvaneMERLO\\Fichiers";

int environmentNumber(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

std::string environmentText(const char *name)
{
    const char *text = std::getenv(name);
    return text ? text : "";
}

// A practice in a prefix of its own, made by the demonstration tool or copied from another.
class CrashPractice
{
public:
    fs::path prefix() const { return m_folder.path() / "prefix"; }
    fs::path dataFolder() const { return workstation::mapWindowsPath(kDataFolder, prefix()); }
    fs::path host(const std::string &windowsPath) const
    {
        return workstation::mapWindowsPath(windowsPath, prefix());
    }
    fs::path file(std::string_view name) const { return dataFolder() / std::string(name); }

    void copyFrom(const CrashPractice &other) { copyFolder(other.prefix(), prefix()); }

private:
    TemporaryFolder m_folder;
};

// The Médaroque workbook's patients, on rows 2 and after.
int medaroqueRows(int records)
{
    return std::min(records, 65535);
}

// Kelvo's three workbooks, as large as an export of that many records may be, and the Médaroque
// workbook with that many patients.
void writeImportWorkbooks(const CrashPractice &practice, int records)
{
    int patientCount = std::min(records / 3, 2091);
    int actCount = std::min(records, 21031);
    int paymentCount = std::min(records / 3, 7781);
    XlsBook patients, acts, payments;
    XlsSheet &p = patients.sheet();
    p.text("B1", "Nom");
    for (int i = 1; i <= patientCount; ++i) {
        std::string r = std::to_string(i + 1);
        p.text("B" + r, "NOM" + std::to_string(i))
            .text("C" + r, "Prénom " + std::to_string(i))
            .number("D" + r, i)
            .text("E" + r, "12/03/1971")
            .text("G" + r, std::to_string(i) + " rue des Lilas")
            .text("I" + r, "75012")
            .text("J" + r, "Paris")
            .text("N" + r, "06 12 34 56 78")
            .text("R" + r, "1 71 03 75 112 042");
    }
    XlsSheet &a = acts.sheet();
    a.text("E1", "Code soin");
    for (int i = 1; i <= actCount; ++i) {
        std::string r = std::to_string(i + 1);
        a.text("C" + r, std::to_string(1 + i % std::max(patientCount, 1)))
            .text("D" + r, "05/06/2006");
        if (i % 5 == 0) {
            a.text("P" + r, "Commentaire " + std::to_string(i));
        } else {
            a.text("E" + r, "SC")
                .text("H" + r, "SC" + std::to_string(i % 40))
                .text("K" + r, std::to_string(i % 90) + ",5")
                .text("AN" + r, i % 2 ? "E" : "F");
        }
    }
    XlsSheet &g = payments.sheet();
    g.text("E1", "Marque");
    for (int i = 1; i <= paymentCount; ++i) {
        std::string r = std::to_string(i + 1);
        g.text("C" + r, "07/08/2006")
            .text("D" + r, std::to_string(i % 300) + ",25")
            .text("E" + r, "x")
            .text("J" + r, std::to_string(i % (patientCount + 5)))
            .text("P" + r, i % 2 ? "CH" : "CB")
            .text("T" + r, i % 3 ? "E" : "");
    }
    XlsBook medaroque;
    XlsSheet &m = medaroque.sheet("Patients");
    m.text("I1", "Nom");
    for (int i = 1; i <= medaroqueRows(records); ++i) {
        std::string r = std::to_string(i + 1);
        m.text("C" + r, "1 60 01 69 123 " + std::to_string(i % 1000))
            .text("I" + r, "NOM" + std::to_string(i))
            .text("K" + r, "Prénom " + std::to_string(i))
            .text("L" + r, std::to_string(i) + " avenue Jean Jaurès")
            .text("M" + r, "14/07/1968")
            .text("N" + r, "04 72 00 00 00")
            .text("Z" + r, i % 3 ? "" : "chez ses parents");
    }
    writeWorkbooks({
        {practice.host("C:\\TAVO\\CIVILTAVO.XLS"), patients},
        {practice.host("C:\\TAVO\\ACTESTAVO.XLS"), acts},
        {practice.host("C:\\TAVO\\REGLTAVO.XLS"), payments},
        {practice.host("C:\\OrvaneMERLO\\Patients.xls"), medaroque},
    });
}

// The DOS care-code file: code (3 characters), label (10), key letters (3), quantity (3), a
// blank, fee (7), lines ending with CR LF.
void writeCareCodeFile(const CrashPractice &practice, int records)
{
    std::ofstream out(practice.host("C:\\soc\\ORVFS"), std::ios::binary | std::ios::trunc);
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < records; ++i) {
        std::string code {digits[i / 1296 % 36], digits[i / 36 % 36], digits[i % 36]};
        char line[64];
        std::snprintf(line, sizeof line, "%-3s%-10s%-3s%3d %07.2f\r\n", code.c_str(),
            ("SOIN" + std::to_string(i % 100000)).c_str(), i % 2 ? "SC" : "C", i % 100,
            10 + (i % 5000) / 10.0);
        out << line;
    }
}

// The demonstration practice, each table of a dozen records or more doubled (on the last
// round, partly) up to records, the import sources as large.
void makeCrashPractice(const CrashPractice &practice, int records)
{
    fs::path tool = batchProgram().parent_path() / "tools" / "demo" / "purgeval-demo";
    fs::path log = practice.prefix().parent_path() / "demo.log";
    std::string command = "'" + tool.string() + "' '" + practice.prefix().string() + "' > '"
        + log.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFileBytes(log);
    for (const cat::File &file : cat::practiceFiles()) {
        for (const cat::Table &table : file.tables) {
            std::string name = "\"" + table.name + "\"";
            fs::path path = practice.file(file.name);
            for (;;) {
                std::int64_t count =
                    Practice::queryAt(path, "SELECT count(*) FROM " + name).at(0).at(0).integer();
                if (count < 12 || count >= records)
                    break;
                Practice::execAt(path,
                    "INSERT INTO " + name + " SELECT * FROM " + name + " LIMIT "
                        + std::to_string(std::min<std::int64_t>(count, records - count)));
            }
        }
    }
    writeImportWorkbooks(practice, records);
    writeCareCodeFile(practice, records);
}

// Every record of every table of every practice file, by file, table and row id.
using TableRows = std::map<std::int64_t, Row>;
using State = std::map<std::string, std::map<std::string, TableRows>>;

State stateOf(const CrashPractice &practice)
{
    State state;
    for (const cat::File &file : cat::practiceFiles()) {
        fs::path path = practice.file(file.name);
        if (!fs::exists(path))
            continue;
        auto &tables = state[file.name];
        for (const Row &name : Practice::queryAt(
                 path, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
            TableRows &rows = tables[name.at(0).text()];
            for (Row &row : tableRows(path, name.at(0).text())) {
                std::int64_t id = row.front().integer();
                row.erase(row.begin());
                rows.emplace(id, std::move(row));
            }
        }
    }
    return state;
}

// A column that two complete runs fill differently: file, table, column.
using Columns = std::set<std::tuple<std::string, std::string, std::size_t>>;

Columns differingColumns(const State &one, const State &two)
{
    Columns columns;
    for (const auto &[file, tables] : one)
        for (const auto &[table, rows] : tables)
            for (const auto &[id, row] : rows) {
                const TableRows &others = two.at(file).at(table);
                auto other = others.find(id);
                if (other == others.end() || other->second.size() != row.size())
                    continue;
                for (std::size_t c = 0; c < row.size(); ++c)
                    if (!(row[c] == other->second[c]))
                        columns.emplace(file, table, c);
            }
    return columns;
}

State withoutColumns(State state, const Columns &columns)
{
    for (const auto &[file, table, column] : columns)
        for (auto &[id, row] : state[file][table])
            if (column < row.size())
                row[column] = engine::Value::null();
    return state;
}

std::string describe(const Row &row)
{
    std::ostringstream out;
    for (const engine::Value &value : row) {
        out << (&value == &row.front() ? "(" : ", ");
        purgeval::engine::PrintTo(value, &out);
    }
    out << ")";
    return out.str();
}

// What is wrong with now, a state after a stop, against the states before the run and after a
// complete one: each record as before or as after, the new ones appended by a complete run, the
// missing ones deleted by it. One line per fault, the first few of each table.
std::vector<std::string> faultsAfterStop(const State &before, const State &after, const State &now)
{
    std::vector<std::string> faults;
    for (const auto &[file, tables] : before) {
        for (const auto &[table, beforeRows] : tables) {
            const std::string where = file + ", table " + table;
            auto nowFile = now.find(file);
            if (nowFile == now.end() || !nowFile->second.contains(table)) {
                faults.push_back(where + " : table missing");
                continue;
            }
            const TableRows &nowRows = nowFile->second.at(table);
            const TableRows &afterRows = after.at(file).at(table);
            // The records a complete run appends (or writes afresh in place of deleted ones).
            std::multiset<std::string> appended;
            for (const auto &[id, row] : afterRows) {
                auto old = beforeRows.find(id);
                if (old == beforeRows.end() || !(old->second == row))
                    appended.insert(describe(row));
            }
            int shown = 0;
            auto fault = [&](const std::string &text) {
                if (shown++ < 3)
                    faults.push_back(where + " : " + text);
            };
            for (const auto &[id, row] : nowRows) {
                auto old = beforeRows.find(id);
                auto done = afterRows.find(id);
                if ((old != beforeRows.end() && old->second == row)
                    || (done != afterRows.end() && done->second == row))
                    continue;
                auto fresh = appended.find(describe(row));
                if (fresh != appended.end()) {
                    appended.erase(fresh);
                    continue;
                }
                fault("record " + std::to_string(id) + " " + describe(row)
                    + " is neither as before the run nor one a complete run writes");
            }
            for (const auto &[id, row] : beforeRows) {
                if (nowRows.contains(id))
                    continue;
                auto done = afterRows.find(id);
                if (done != afterRows.end() && done->second == row)
                    fault("record " + std::to_string(id) + " " + describe(row)
                        + " is missing, and a complete run keeps it");
            }
        }
    }
    return faults;
}

enum class Writes {
    InPlace, // records rewritten in the order of the walk
    Appends // records appended: each table holds a prefix of what the whole run appends
};

struct FileTables
{
    std::string_view file;
    std::vector<std::string_view> tables; // in the order in which the job writes them
};

// The records of a file's tables one after the other, in the job's order, row id first.
std::vector<Row> inJobOrder(const State &state, const FileTables &file)
{
    std::vector<Row> rows;
    for (std::string_view table : file.tables)
        for (const auto &[id, row] : state.at(std::string(file.file)).at(std::string(table))) {
            rows.push_back(Row {engine::Value(id)});
            rows.back().insert(rows.back().end(), row.begin(), row.end());
        }
    return rows;
}

// How many records of the file the job had written: those equal to the end state up to the
// first that is not, after which every record must still be as it was (in place), or nothing
// may follow (appended). -1 when the file is neither.
long long writtenPrefix(Writes writes, const std::vector<Row> &before,
    const std::vector<Row> &after, const std::vector<Row> &now)
{
    std::size_t p = 0;
    while (p < now.size() && p < after.size() && now[p] == after[p])
        ++p;
    if (writes == Writes::Appends)
        return p == now.size() && now.size() >= before.size() ? (long long)(p - before.size()) : -1;
    if (now.size() != before.size())
        return -1;
    for (std::size_t i = p; i < now.size(); ++i)
        if (now[i] != before[i])
            return -1;
    return (long long)p;
}

// In a command's arguments, the last row of the Médaroque workbook.
constexpr const char *kLastRow = "LAST-ROW";

struct CrashCommand
{
    const char *name;
    std::vector<std::string> args;
    // The command only rewrites records that a second run leaves as they are: a rerun after a
    // stop ends as one complete run does.
    bool rerunCompletes;
    // The files and tables whose order of writing is the order of their row ids (checked for a
    // prefix), with how they are written; none when the job's order is its own.
    Writes writes;
    std::vector<FileTables> order;
};

// Every command of the table that writes: all but cmdFin.
const std::vector<CrashCommand> &crashCommands()
{
    static const std::vector<CrashCommand> commands {
        {"Cleanup", {"cmdPurgeval"}, true, Writes::InPlace,
            {{cat::kActes, {cat::kTabActes}}, {cat::kComptesBanques, {cat::kComptes}},
                {cat::kFisoin, {cat::kFisoinParPrat}}, {cat::kRecette, {cat::kTabRecet}},
                {cat::kParam, {cat::kCabinet, cat::kPraticien}}, {cat::kPatient, {cat::kTabPat}}}},
        {"PatientTransfer", {"Command1"}, false, Writes::Appends,
            {{cat::kPatient1, {cat::kTabPat}}}},
        {"HNValidation", {"ValideHN"}, true, Writes::InPlace, {}},
        {"PaymentRepair", {"RepReglements"}, true, Writes::InPlace, {}},
        {"MedaroqueImport", {"--nb-patients", kLastRow, "RecupPatientMédaroque"}, false,
            Writes::Appends, {{cat::kPatient, {cat::kTabPat}}}},
        {"ActValidation", {"--date-validation", "20250101", "Command2"}, true, Writes::InPlace, {}},
        {"Kelvo", {"cmd_RécupKelvo"}, false, Writes::Appends,
            {{cat::kPatient, {cat::kTabPat}}, {cat::kActes, {cat::kTabActes}},
                {cat::kCommentaires, {cat::kTabCommentaires}}, {cat::kRecette, {cat::kTabRecet}},
                {cat::kReglements, {cat::kTabReglements}}}},
        {"PractitionerDurlac", {"cmdChangeNumPraticienDURLAC"}, true, Writes::InPlace, {}},
        {"DosCareCodes", {"cmdRecupDonneesOrvaneDos"}, false, Writes::Appends,
            {{cat::kFisoin, {cat::kFisoinParPrat}}}},
        {"CareCodeCreation", {"cmdCreationCodeActes"}, false, Writes::Appends,
            {{cat::kFisoin, {cat::kFisoinParPrat}}}},
        {"DecimalRepair", {"cmdRepartionPointVirgule"}, true, Writes::InPlace,
            {{cat::kReglements, {cat::kTabReglements}}, {cat::kRecette, {cat::kTabRecet}},
                {cat::kActes, {cat::kTabActes}}}},
        {"AgreementRequests", {"cmdRepDemEntente"}, false, Writes::InPlace, {}},
    };
    return commands;
}

// The backup sets purgeval-batch --list-backups gives: name, then the files' Windows paths.
struct ListedSet
{
    std::string name;
    std::vector<std::string> files;
};

std::vector<ListedSet> parseBackupList(const std::string &out)
{
    std::vector<ListedSet> sets;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::size_t tab = line.find('\t');
        ListedSet set {line.substr(0, tab), {}};
        if (tab != std::string::npos) {
            std::string rest = line.substr(tab + 1);
            for (std::size_t start = 0; start <= rest.size();) {
                std::size_t comma = rest.find(", ", start);
                set.files.push_back(rest.substr(start, comma - start));
                if (comma == std::string::npos)
                    break;
                start = comma + 2;
            }
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

// Named in test listings by its name alone.
void PrintTo(const CrashCommand &row, std::ostream *out)
{
    *out << row.name;
}

// Where to stop: a SIGTERM for every ten kills (at least one), spread among them.
std::vector<bool> termsAmong(int kills)
{
    int terms = std::max(1, kills / 10);
    int total = kills + terms;
    std::vector<bool> term(std::size_t(total), false);
    for (int j = 0; j < terms; ++j)
        term[std::size_t((j + 1) * total / (terms + 1))] = true;
    return term;
}

class Crash : public ::testing::TestWithParam<CrashCommand>
{
protected:
    // The practice is made once, every command working on copies of it.
    static void SetUpTestSuite()
    {
        s_records = environmentNumber("PURGEVAL_CRASH_RECORDS", 2000);
        s_base = std::make_unique<CrashPractice>();
        makeCrashPractice(*s_base, s_records);
    }
    static void TearDownTestSuite() { s_base.reset(); }

    static std::unique_ptr<CrashPractice> s_base;
    static int s_records;
};

std::unique_ptr<CrashPractice> Crash::s_base;
int Crash::s_records = 0;

TEST_P(Crash, StoppedAnywhereLeavesEveryRecordWholeAndItsBackupRestorable)
{
    CrashCommand command = GetParam();
    for (std::string &arg : command.args)
        if (arg == kLastRow)
            arg = std::to_string(medaroqueRows(s_records) + 1);
    ASSERT_TRUE(s_base) << "the practice could not be made";
    std::string only = environmentText("PURGEVAL_CRASH_ONLY");
    if (!only.empty()
        && ("," + only + ",").find("," + command.args.back() + ",") == std::string::npos)
        GTEST_SKIP() << "PURGEVAL_CRASH_ONLY leaves it out";
    const int kills = environmentNumber("PURGEVAL_CRASH_KILLS", 2);
    const unsigned seed =
        unsigned(environmentNumber("PURGEVAL_CRASH_SEED", int(std::random_device {}() >> 1)));
    std::mt19937 random(seed);
    const State before = stateOf(*s_base);

    // Two complete runs: what one leaves, and which columns they fill differently.
    CrashPractice reference, second;
    reference.copyFrom(*s_base);
    second.copyFrom(*s_base);
    auto start = std::chrono::steady_clock::now();
    ProcessResult whole = runBatch(reference.prefix(), command.args);
    auto duration = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(whole.status, 0) << whole.err;
    // A second later: a column that holds the clock's time differs.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ProcessResult again = runBatch(second.prefix(), command.args);
    ASSERT_EQ(again.status, 0) << again.err;
    const State fullAfter = stateOf(reference);
    const Columns differing = differingColumns(fullAfter, stateOf(second));
    const State after = withoutColumns(fullAfter, differing);
    const State beforeMasked = withoutColumns(before, differing);
    ASSERT_NE(beforeMasked, after) << "a complete run changes nothing";

    int beforeAnyWrite = 0, midJob = 0, atTheEnd = 0, databases = 0, reruns = 0, restores = 0;
    int killed = 0, terms = 0, emptySets = 0;
    const std::vector<bool> stops = termsAmong(kills);
    for (std::size_t stop = 0; stop < stops.size(); ++stop) {
        auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            duration * std::uniform_real_distribution<double>(0.05, 1.0)(random));
        const bool term = stops[stop];
        SCOPED_TRACE(std::string(term ? "SIGTERM " : "SIGKILL ") + std::to_string(stop) + " after "
            + std::to_string(delay.count()) + " us, seed " + std::to_string(seed));
        CrashPractice victim;
        victim.copyFrom(*s_base);
        {
            BatchProcess process(victim.prefix(), command.args);
            std::this_thread::sleep_for(delay);
            if (!term) {
                process.kill();
                ++killed;
            } else if (process.signal(SIGTERM)) {
                std::optional<ProcessResult> ended = process.waitFor(std::chrono::seconds(30));
                ASSERT_TRUE(ended) << "SIGTERM did not end the run";
                // A signal that comes before the program has installed its handler (still
                // starting, slow under the sanitizers) ends it as the signal does: nothing
                // written yet, which the checks below see.
                EXPECT_TRUE(ended->status == 0 || (ended->status == -1 && ended->err.empty())
                    || (ended->status == 1
                        && ended->err.find(command.args.back() + " : annulé") != std::string::npos))
                    << "status " << ended->status << ": " << ended->err;
                ++terms;
            }
        }

        // Opened read-write first: SQLite rolls back what the stopped run left in a journal.
        for (const cat::File &file : cat::practiceFiles()) {
            SCOPED_TRACE(file.name);
            EXPECT_EQ(integrityCheck(victim.file(file.name)), "ok");
            ++databases;
        }
        const State now = withoutColumns(stateOf(victim), differing);
        for (const std::string &fault : faultsAfterStop(beforeMasked, after, now))
            ADD_FAILURE() << fault;
        for (const FileTables &file : command.order) {
            SCOPED_TRACE(std::string(file.file));
            EXPECT_GE(writtenPrefix(command.writes, inJobOrder(beforeMasked, file),
                          inJobOrder(after, file), inJobOrder(now, file)),
                0)
                << "the records are not a prefix of the job's order";
        }
        (now == beforeMasked ? beforeAnyWrite : now == after ? atTheEnd : midJob)++;

        ProcessResult listed = runBatch(victim.prefix(), {"--list-backups"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::vector<ListedSet> sets = parseBackupList(listed.out);
        EXPECT_LE(sets.size(), 1u) << listed.out;
        if (sets.empty()) {
            EXPECT_EQ(now, beforeMasked) << "files changed with no backup set listed";
        } else if (sets[0].files.empty()) {
            // A set whose first copy was cut short: offered for a restore that can only be
            // refused. Counted, so that a long run gives the figure.
            ++emptySets;
        } else {
            // On a copy: the stopped state is the rerun's to complete.
            CrashPractice restored;
            restored.copyFrom(victim);
            ProcessResult restore = runBatch(restored.prefix(), {"--restore", sets[0].name});
            EXPECT_EQ(restore.status, 0) << restore.out << restore.err;
            EXPECT_EQ(stateOf(restored), before)
                << "the set " << sets[0].name << " does not give back the practice as it was";
            ++restores;
        }

        if (command.rerunCompletes) {
            ProcessResult rerun = runBatch(victim.prefix(), command.args);
            EXPECT_EQ(rerun.status, 0) << rerun.err;
            EXPECT_EQ(withoutColumns(stateOf(victim), differing), after)
                << "the rerun does not complete the job";
            ++reruns;
        }
        if (HasFailure())
            break;
    }
    EXPECT_EQ(emptySets, 0) << "sets listed with no whole copy in them";
    std::string ignored;
    for (const auto &[file, table, column] : differing)
        ignored += (ignored.empty() ? "" : ", ") + file + " " + table + " column "
            + std::to_string(column + 1);
    std::cout << "[crash] " << command.args.back() << ": " << killed << " SIGKILL and " << terms
              << " SIGTERM (" << beforeAnyWrite << " before the first commit, " << midJob
              << " mid-job, " << atTheEnd << " after the last write), " << databases
              << " databases checked, " << restores << " sets restored (" << emptySets
              << " listed with no copy), " << reruns << " reruns completed; " << s_records
              << " records, whole run "
              << std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()
              << " ms, seed " << seed << (ignored.empty() ? "" : "; left out: " + ignored)
              << std::endl;
}

// A restore killed at any moment is whole after the next start of the program: every file of the
// set put back, or none, whichever the start chose; never a mix of restored files and files as
// the run left them.
TEST_F(Crash, RestoreKilledAnywhereIsWholeAfterTheNextStart)
{
    ASSERT_TRUE(s_base) << "the practice could not be made";
    if (!environmentText("PURGEVAL_CRASH_ONLY").empty()
        && ("," + environmentText("PURGEVAL_CRASH_ONLY") + ",").find(",--restore,")
            == std::string::npos)
        GTEST_SKIP() << "PURGEVAL_CRASH_ONLY leaves it out";
    const int kills = environmentNumber("PURGEVAL_CRASH_RESTORE_KILLS", 4);
    const unsigned seed =
        unsigned(environmentNumber("PURGEVAL_CRASH_SEED", int(std::random_device {}() >> 1)));
    std::mt19937 random(seed);

    // The practice after a cleanup, with the set taken before it.
    CrashPractice cleaned;
    cleaned.copyFrom(*s_base);
    ProcessResult cleanup = runBatch(cleaned.prefix(), {"cmdPurgeval"});
    ASSERT_EQ(cleanup.status, 0) << cleanup.err;
    std::vector<ListedSet> sets =
        parseBackupList(runBatch(cleaned.prefix(), {"--list-backups"}).out);
    ASSERT_EQ(sets.size(), 1u);
    const std::string set = sets[0].name;
    const State original = stateOf(*s_base), afterCleanup = stateOf(cleaned);
    ASSERT_NE(original, afterCleanup);

    CrashPractice reference;
    reference.copyFrom(cleaned);
    auto start = std::chrono::steady_clock::now();
    ProcessResult whole = runBatch(reference.prefix(), {"--restore", set});
    auto duration = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    ASSERT_EQ(stateOf(reference), original);

    int restored = 0, notRestored = 0;
    for (int kill = 0; kill < kills; ++kill) {
        auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            duration * std::uniform_real_distribution<double>(0.0, 1.0)(random));
        SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(delay.count())
            + " us, seed " + std::to_string(seed));
        CrashPractice victim;
        victim.copyFrom(cleaned);
        {
            BatchProcess process(victim.prefix(), {"--restore", set});
            std::this_thread::sleep_for(delay);
            process.kill();
        }
        // The next start: any run of the program.
        ProcessResult next = runBatch(victim.prefix(), {"--list-backups"});
        EXPECT_EQ(next.status, 0) << next.out << next.err;
        for (const cat::File &file : cat::practiceFiles()) {
            SCOPED_TRACE(file.name);
            EXPECT_EQ(integrityCheck(victim.file(file.name)), "ok");
        }
        const State now = stateOf(victim);
        if (now == original) {
            ++restored;
        } else if (now == afterCleanup) {
            ++notRestored;
        } else {
            for (const auto &[file, tables] : now)
                if (original.at(file) != afterCleanup.at(file))
                    ADD_FAILURE() << file << " : "
                                  << (tables == original.at(file) ? "restored"
                                             : tables == afterCleanup.at(file)
                                             ? "as the cleanup left it"
                                             : "neither")
                                  << "\n"
                                  << next.out << next.err;
        }
        if (HasFailure())
            break;
    }
    std::cout << "[crash] --restore: " << restored + notRestored << " SIGKILL (" << restored
              << " wholly restored after the next start, " << notRestored
              << " wholly as before the restore); " << s_records << " records, whole restore "
              << std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()
              << " ms, seed " << seed << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Commands, Crash, ::testing::ValuesIn(crashCommands()),
    [](const ::testing::TestParamInfo<CrashCommand> &row) { return std::string(row.param.name); });

} // namespace
} // namespace purgeval::test

namespace purgeval::test {
namespace {

// The compaction killed at random moments, by SIGKILL or SIGTERM: every file is whole and holds
// every record it held, whether compacted yet or not, and a second compaction goes to its end
// (the backup set's copy cut short removed, as a later run removes it) and gives back the space.
TEST(CompactionCrash, KilledAnywhereLeavesEveryFileWholeWithEveryRecord)
{
    const int kills = environmentNumber("PURGEVAL_CRASH_KILLS", 6);
    const int records = environmentNumber("PURGEVAL_CRASH_RECORDS", 5000);
    const unsigned seed =
        unsigned(environmentNumber("PURGEVAL_CRASH_SEED", int(std::random_device {}() >> 1)));
    std::mt19937 random(seed);
    struct Filled
    {
        std::string_view file, table, field; // a text field filled in every record
    };
    const std::vector<Filled> tables {{cat::kActes, cat::kTabActes, "Libellé"},
        {cat::kCommentaires, cat::kTabCommentaires, "Libellé"},
        {cat::kRecette, cat::kTabRecet, "RNomPat"}};

    Practice base;
    for (const auto &[file, table, field] : tables) {
        base.createFile(file);
        base.exec(file,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                + std::to_string(records) + ") INSERT INTO \"" + std::string(table) + "\" (\""
                + std::string(field)
                + "\") SELECT printf('%.200c', 'x') || i FROM n; DELETE FROM \""
                + std::string(table) + "\" WHERE rowid % 3 = 0");
    }
    // The records in their order, without their row ids: SQLite's VACUUM numbers afresh the
    // rows of a table without an INTEGER PRIMARY KEY, as the practice files' tables are.
    auto stateOf = [&](const Practice &practice) {
        std::vector<std::vector<Row>> state;
        for (const auto &[file, table, field] : tables) {
            std::vector<Row> rows = tableRows(practice.dataFolder() / std::string(file), table);
            for (Row &row : rows)
                row.erase(row.begin());
            state.push_back(std::move(rows));
        }
        return state;
    };
    const auto before = stateOf(base);

    Practice reference;
    copyPrefix(base, reference);
    auto start = std::chrono::steady_clock::now();
    ProcessResult whole = runBatch(reference.prefix(), {"--compacter"});
    auto duration = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_TRUE(stateOf(reference) == before) << "the compaction changed records";
    const auto compactedSize = fs::file_size(reference.dataFolder() / std::string(cat::kActes));
    ASSERT_LT(compactedSize, fs::file_size(base.dataFolder() / std::string(cat::kActes)));

    for (int kill = 0; kill < kills; ++kill) {
        auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            duration * std::uniform_real_distribution<double>(0.1, 1.0)(random));
        SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(delay.count())
            + " us, seed " + std::to_string(seed));
        Practice victim;
        copyPrefix(base, victim);
        {
            BatchProcess process(victim.prefix(), {"--compacter"});
            std::this_thread::sleep_for(delay);
            if (kill % 2 == 0) {
                process.kill();
            } else if (process.signal(SIGTERM)) {
                ASSERT_TRUE(process.waitFor(std::chrono::seconds(30)));
            }
        }
        for (const auto &[file, table, field] : tables)
            EXPECT_EQ(integrityCheck(victim.dataFolder() / std::string(file)), "ok") << file;
        EXPECT_TRUE(stateOf(victim) == before) << "a record changed or went";

        ProcessResult again = runBatch(victim.prefix(), {"--compacter"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(stateOf(victim) == before) << "a record changed or went";
        EXPECT_EQ(fs::file_size(victim.dataFolder() / std::string(cat::kActes)), compactedSize);
        for (const backup::BackupInfo &set :
            backup::BackupSet::list(backup::BackupSet::rootOf(victim.dataFolder() / "x")))
            for (const backup::BackupEntry &entry : set.files)
                EXPECT_EQ(integrityCheck(set.folder / entry.file), "ok") << set.name;
        if (HasFailure())
            break;
    }
    std::cout << "[crash] --compacter: " << kills << " stops, " << records
              << " records a file, whole run "
              << std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()
              << " ms, seed " << seed << std::endl;
}

} // namespace
} // namespace purgeval::test
