// A kill at any moment leaves every practice file consistent: purgeval-batch runs a long job on
// a practice of its own and is stopped at random moments, by SIGKILL or by SIGTERM (which it
// handles, stopping at a record boundary); then every file it
// writes passes SQLite's integrity check, every record is either as it was or as the whole run
// leaves it (none half-written), the records written form a prefix of the job's order in each
// file, and (for the jobs that rewrite records in place) running the job again ends with the
// files exactly as one uninterrupted run leaves them.
//
// Size: PURGEVAL_CRASH_KILLS kills per job (6 by default) on PURGEVAL_CRASH_RECORDS records
// (5000 by default), killed between a quarter of an uninterrupted run's time and its end (its
// start-up writes nothing); PURGEVAL_CRASH_SEED replays the moments of a run, whose seed is
// printed.

#include "ReliabilitySupport.h"
#include "backup/BackupSet.h"
#include "support/ValuePrint.h"
#include "support/Workbooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <random>

namespace purgeval::test {
namespace {

namespace cat = catalogue;
namespace fs = std::filesystem;

int environmentNumber(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

enum class Writes {
    InPlace, // records rewritten in the order of the walk: a rerun completes the work
    Appends // records appended: each table holds a prefix of what the whole run appends
};

struct FileTables
{
    std::string_view file;
    std::vector<std::string_view> tables; // in the order in which the job writes them
};

struct CrashJob
{
    const char *name;
    const char *command;
    Writes writes;
    std::vector<FileTables> files;
    void (*setup)(Practice &practice, int records);
};

// Records with a Null in every field but one, and every third one with a value there too, so
// that the sweep changes some fields of each record and all the fields of none.
void cleanupPractice(Practice &practice, int records)
{
    struct Fill
    {
        std::string_view file;
        std::string_view table;
        const char *field;
        int count;
    };
    const Fill fills[] = {
        {cat::kActes, cat::kTabActes, "DateActe", records},
        {cat::kComptesBanques, cat::kComptes, "NumCompteOrvane", 40},
        {cat::kFisoin, cat::kFisoinParPrat, "numeroPraticien", 200},
        {cat::kRecette, cat::kTabRecet, "Rdate", records / 2},
        {cat::kParam, cat::kCabinet, "raisonsociale", 3},
        {cat::kParam, cat::kPraticien, "codeprat", 3},
        {cat::kPatient, cat::kTabPat, "Nom", records / 2},
    };
    for (std::string_view file : {cat::kActes, cat::kComptesBanques, cat::kFisoin, cat::kRecette,
             cat::kParam, cat::kPatient})
        practice.createFile(file);
    for (const Fill &fill : fills)
        practice.exec(fill.file,
            insertNumbered(fill.table, fill.count,
                {{fill.field, "CASE WHEN i % 3 = 0 THEN 'v' || i ELSE NULL END"}}));
}

// Amounts with full stops, some Null, in the three files the repair walks: twice the
// records, the repair being the quickest of the three jobs.
void decimalPractice(Practice &practice, int records)
{
    records *= 2;
    struct Fill
    {
        std::string_view file;
        std::string_view table;
        const char *first;
        const char *second;
    };
    const Fill fills[] = {
        {cat::kReglements, cat::kTabReglements, "MontantEuros", "MontantFrancs"},
        {cat::kRecette, cat::kTabRecet, "MontantEuro", "RMontant"},
        {cat::kActes, cat::kTabActes, "MontantEuros", "MontantFrancs"},
    };
    for (const Fill &fill : fills) {
        practice.createFile(fill.file);
        practice.exec(fill.file,
            insertNumbered(fill.table, records,
                {{fill.first, "i || '.' || (i % 100)"},
                    {fill.second, "CASE WHEN i % 7 = 0 THEN NULL ELSE '1.' || i END"}}));
    }
}

// The three workbooks of a Kelvo export: patients, acts and comments, payments.
void kelvoPractice(Practice &practice, int records)
{
    for (std::string_view file :
        {cat::kPatient, cat::kActes, cat::kCommentaires, cat::kRecette, cat::kReglements})
        practice.createFile(file);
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
    writeWorkbooks({
        {practice.hostPath("C:\\TAVO\\CIVILTAVO.XLS"), patients},
        {practice.hostPath("C:\\TAVO\\ACTESTAVO.XLS"), acts},
        {practice.hostPath("C:\\TAVO\\REGLTAVO.XLS"), payments},
    });
}

const std::vector<CrashJob> kJobs {
    {"Cleanup", "cmdPurgeval", Writes::InPlace,
        {{cat::kActes, {cat::kTabActes}}, {cat::kComptesBanques, {cat::kComptes}},
            {cat::kFisoin, {cat::kFisoinParPrat}}, {cat::kRecette, {cat::kTabRecet}},
            {cat::kParam, {cat::kCabinet, cat::kPraticien}}, {cat::kPatient, {cat::kTabPat}}},
        cleanupPractice},
    {"DecimalRepair", "cmdRepartionPointVirgule", Writes::InPlace,
        {{cat::kReglements, {cat::kTabReglements}}, {cat::kRecette, {cat::kTabRecet}},
            {cat::kActes, {cat::kTabActes}}},
        decimalPractice},
    {"Kelvo", "cmd_RécupKelvo", Writes::Appends,
        {{cat::kPatient, {cat::kTabPat}}, {cat::kActes, {cat::kTabActes}},
            {cat::kCommentaires, {cat::kTabCommentaires}}, {cat::kRecette, {cat::kTabRecet}},
            {cat::kReglements, {cat::kTabReglements}}},
        kelvoPractice},
};

// Every record of every file the job writes: per file, the records of its tables one after
// the other, in the job's order.
using State = std::map<std::string, std::vector<Row>>;

State stateOf(const Practice &practice, const CrashJob &job)
{
    State state;
    for (const FileTables &file : job.files) {
        std::vector<Row> &rows = state[std::string(file.file)];
        for (std::string_view table : file.tables) {
            std::vector<Row> more =
                tableRows(practice.dataFolder() / std::string(file.file), table);
            rows.insert(rows.end(), more.begin(), more.end());
        }
    }
    return state;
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

// Named in test listings by its name alone.
void PrintTo(const CrashJob &row, std::ostream *out)
{
    *out << row.name;
}

class Crash : public ::testing::TestWithParam<CrashJob>
{
};

TEST_P(Crash, KilledAnywhereLeavesAPrefixAndARerunCompletes)
{
    const CrashJob &job = GetParam();
    const int kills = environmentNumber("PURGEVAL_CRASH_KILLS", 6);
    const int records = environmentNumber("PURGEVAL_CRASH_RECORDS", 5000);
    const unsigned seed =
        unsigned(environmentNumber("PURGEVAL_CRASH_SEED", int(std::random_device {}() >> 1)));
    std::mt19937 random(seed);

    Practice base;
    job.setup(base, records);
    const State before = stateOf(base, job);

    Practice reference;
    copyPrefix(base, reference);
    auto start = std::chrono::steady_clock::now();
    ProcessResult whole = runBatch(reference.prefix(), {job.command});
    auto duration = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(whole.status, 0) << whole.err;
    const State after = stateOf(reference, job);
    ASSERT_NE(before, after);

    int beforeAnyWrite = 0, midJob = 0, atTheEnd = 0, databases = 0, reruns = 0, terms = 0;
    for (int kill = 0; kill < kills; ++kill) {
        auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            duration * std::uniform_real_distribution<double>(0.25, 1.0)(random));
        SCOPED_TRACE("kill " + std::to_string(kill) + " after " + std::to_string(delay.count())
            + " us, seed " + std::to_string(seed));
        Practice victim;
        copyPrefix(base, victim);
        // Every other stop is a SIGTERM, as timeout and a shutdown send: the run ends at a
        // record boundary on its own, with the same guarantees.
        const bool term = kill % 2 == 1;
        {
            BatchProcess process(victim.prefix(), {job.command});
            std::this_thread::sleep_for(delay);
            if (!term) {
                process.kill();
            } else if (process.signal(SIGTERM)) {
                std::optional<ProcessResult> ended = process.waitFor(std::chrono::seconds(30));
                ASSERT_TRUE(ended) << "SIGTERM did not end the run";
                // A signal that comes before the program has installed its handler (still
                // starting, slow under the sanitizers) ends it as the signal does: nothing
                // written yet, which the checks below see.
                EXPECT_TRUE(ended->status == 0 || (ended->status == -1 && ended->err.empty())
                    || (ended->status == 1
                        && ended->err.find(std::string(job.command) + " : annulé")
                            != std::string::npos))
                    << "status " << ended->status << ": " << ended->err;
                ++terms;
            }
        }

        for (const FileTables &file : job.files) {
            SCOPED_TRACE(std::string(file.file));
            EXPECT_EQ(integrityCheck(victim.dataFolder() / std::string(file.file)), "ok");
            ++databases;
        }
        State now = stateOf(victim, job);
        bool untouched = true, complete = true;
        for (const auto &[file, rows] : now) {
            SCOPED_TRACE(file);
            long long written = writtenPrefix(job.writes, before.at(file), after.at(file), rows);
            EXPECT_GE(written, 0) << "the records of " << file
                                  << " are not a prefix of the job's order";
            untouched = untouched && rows == before.at(file);
            complete = complete && rows == after.at(file);
        }
        (untouched ? beforeAnyWrite : complete ? atTheEnd : midJob)++;

        if (job.writes == Writes::InPlace) {
            ProcessResult rerun = runBatch(victim.prefix(), {job.command});
            EXPECT_EQ(rerun.status, 0) << rerun.err;
            EXPECT_EQ(stateOf(victim, job), after) << "the rerun does not complete the job";
            ++reruns;
        }
        if (HasFailure())
            break;
    }
    std::cout << "[crash] " << job.command << ": " << kills << " stops (" << terms
              << " by SIGTERM, the others by SIGKILL; " << beforeAnyWrite
              << " before the first commit, " << midJob << " mid-job, " << atTheEnd
              << " after the last write), " << databases << " databases checked, " << reruns
              << " reruns completed; " << records << " records, whole run "
              << std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()
              << " ms, seed " << seed << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Jobs, Crash, ::testing::ValuesIn(kJobs),
    [](const ::testing::TestParamInfo<CrashJob> &row) { return std::string(row.param.name); });

} // namespace
} // namespace purgeval::test

namespace purgeval::test {
namespace {

// The compaction killed at random moments, by SIGKILL or SIGTERM: every file is whole and holds
// every record it held, whether compacted yet or not, and a second compaction goes to its end
// (the backup set's copy cut short removed, as a later run removes it) and gives back the space.
TEST(Crash, CompactionKilledAnywhereLeavesEveryFileWholeWithEveryRecord)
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
        for (const data::BackupInfo &set :
            data::BackupSet::list(data::BackupSet::rootOf(victim.dataFolder() / "x")))
            for (const data::BackupEntry &entry : set.files)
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
