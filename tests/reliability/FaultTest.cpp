// I/O faults beyond a full disk and a read-only folder. Here every
// write, sync and read of each command that writes (its backup copy included), and of the
// restore (last test), is failed in turn, through a VFS under SQLite and the calls through
// which the engine copies a file byte for byte (support/FaultVfs.h): the k-th write (or copy in
// the kernel) as a full disk, the k-th sync or read as an I/O error, for k from 1 to the
// command's last. After each fault:
// - the command stops with an error naming a file (or refuses, where the fault comes before it
//   changes anything), and its closing message is not shown;
// - every practice file, and every copy a backup set lists, passes SQLite's integrity check;
// - each table holds a prefix of the job's work (records in the job's order, here the order of
//   their row ids), or the state before it;
// - the report counts exactly the records the files hold changed, appended or deleted;
// - the command run again completes (and a job that rewrites in place then leaves the files as
//   one run without a fault does).
// The practices are small, so that a few hundred runs take seconds per command.

#include "ReliabilitySupport.h"
#include "backup/BackupSet.h"
#include "support/FaultVfs.h"
#include "support/ValuePrint.h"
#include "support/Workbooks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string_view>

namespace purgeval::test {
namespace {

namespace cat = catalogue;
namespace fs = std::filesystem;

struct FaultJob
{
    const char *command;
    void (*setup)(Practice &);
    bool inPlace; // rewrites records in place: a rerun ends where one run does
    const char *closing; // the closing message, "" when none
    std::string nbPatients;
    std::string dateValidation;
};

void hnActs(Practice &p)
{
    p.createFile(cat::kActes);
    p.exec(cat::kActes,
        insertNumbered("Actes", 12,
            {{"CodeSecu", "CASE WHEN i % 3 = 0 THEN 'SC' ELSE 'HN' END"}, {"Validé", "0"},
                {"DateActe", "'2000010' || (i % 9)"}}));
}

void cleanup(Practice &p)
{
    for (std::string_view file : {cat::kActes, cat::kComptesBanques, cat::kFisoin, cat::kRecette,
             cat::kParam, cat::kPatient})
        p.createFile(file);
    p.exec(cat::kActes, insertNumbered("Actes", 12, {{"NumPatient", "i"}}));
    p.exec(cat::kPatient, insertNumbered("TabPat", 6, {{"Nom", "'P' || i"}}));
}

void payments(Practice &p)
{
    p.createFile(cat::kReglements);
    p.exec(cat::kReglements,
        insertNumbered("Règlements", 12,
            {{"MontantFrancs", "CASE WHEN i % 2 = 0 THEN 'x' ELSE i || '.5' END"},
                {"MontantEuros", "'y'"}}));
}

void transfer(Practice &p)
{
    p.createFile(cat::kPatient);
    p.createFile(cat::kPatient1);
    p.exec(cat::kPatient, insertNumbered("TabPat", 10, {{"Nom", "'P' || i"}}));
}

void dosCareCodes(Practice &p)
{
    Practice::createDatabase(p.hostPath(std::string(cat::kDosFisoinDatabase)),
        cat::createTableSql(cat::table(cat::kFisoinParPrat)));
    std::ofstream file(p.hostPath("C:\\soc\\ORVFS"), std::ios::binary);
    for (int i = 1; i <= 10; ++i)
        file << "S" << i % 10 << " Soins " << i << "   SC 01  12.50\r\n";
}

void medaroque(Practice &p)
{
    p.createFile(cat::kPatient);
    writeTextWorkbook(p.hostPath("C:\\OrvaneMERLO\\Patients.xls"),
        {{"I2", "Dupont"}, {"I3", "Durand"}, {"I4", "Martin"}});
}

void pointAmounts(Practice &p)
{
    for (std::string_view file : {cat::kReglements, cat::kRecette, cat::kActes})
        p.createFile(file);
    p.exec(cat::kReglements, insertNumbered("Règlements", 10, {{"MontantEuros", "i || '.5'"}}));
}

void practitioners(Practice &p)
{
    const std::pair<std::string_view, const char *> passes[] = {{cat::kActes, "Actes"},
        {cat::kRecette, "TabRecet"}, {cat::kReglements, "Règlements"},
        {cat::kCommentaires, "Commentaires"}};
    for (const auto &[file, table] : passes) {
        p.createFile(file);
        const char *field = file == cat::kRecette ? "RNordre" : "NumPraticien";
        p.exec(
            file, insertNumbered(table, 6, {{field, "CASE WHEN i % 2 = 0 THEN '0' ELSE i END"}}));
    }
}

void careCodesFromActs(Practice &p)
{
    p.createFile(cat::kActes);
    p.createFile(cat::kFisoin);
    p.exec(cat::kActes,
        insertNumbered("Actes", 12,
            {{"CodeSoin", "'C' || (i % 5)"}, {"Libellé", "'Soins numéro ' || i"},
                {"CodeSecu", "'SC'"}, {"Coefficient", "i"}}));
}

void agreementRequests(Practice &p)
{
    p.createFile(cat::kCommentaires);
    p.createFile(cat::kDepOrtho);
    p.createFile(cat::kAlarmes);
    p.exec(cat::kCommentaires,
        insertNumbered("Commentaires", 9,
            {{"Libellé",
                "CASE WHEN i % 2 = 0 THEN 'Demande d''Entente (' || i || ') : ' ELSE 'Vu' END"}}));
    p.exec(cat::kDepOrtho,
        insertNumbered("Feuille", 6,
            {{"NumPatient", "i % 3"}, {"NumDemande", "i"}, {"DateDoc", "'2024010' || i"},
                {"NumPrat", "1"}}));
    p.exec(cat::kAlarmes,
        insertNumbered(
            "Alarme", 4, {{"Description", "'Avez-vous créé la demande d''''entente ' || i"}}));
}

void kelvo(Practice &p)
{
    for (std::string_view file :
        {cat::kPatient, cat::kActes, cat::kCommentaires, cat::kRecette, cat::kReglements})
        p.createFile(file);
    writeTextWorkbook(p.hostPath("C:\\TAVO\\CIVILTAVO.XLS"),
        {{"B1", "Nom"}, {"B2", "Un"}, {"D2", "1"}, {"B3", "Deux"}, {"D3", "2"}});
    writeTextWorkbook(p.hostPath("C:\\TAVO\\ACTESTAVO.XLS"),
        {{"E1", "Code soin"}, {"C2", "1"}, {"E2", "SC"}, {"D2", "05/06/2006"}, {"C3", "2"},
            {"P3", "Un commentaire"}, {"C4", "2"}, {"E4", "SC"}, {"K4", "12,5"}});
    writeTextWorkbook(p.hostPath("C:\\TAVO\\REGLTAVO.XLS"),
        {{"E1", "Marque"}, {"C2", "07/08/2006"}, {"D2", "10"}, {"E2", "x"}, {"J2", "1"},
            {"P2", "CH"}, {"C3", "07/08/2006"}, {"D3", "20"}, {"E3", "x"}, {"J3", "2"},
            {"P3", "CB"}});
}

// clang-format off
const std::vector<FaultJob> kJobs {
    {"ValideHN",                 hnActs,       true,  "Opération terminée !",              "",  ""        },
    {"Command2",                 hnActs,       true,  "Opération terminée !",              "",  "20000105"},
    {"cmdPurgeval",              cleanup,      true,  "Opération terminée...",             "",  ""        },
    {"RepReglements",            payments,     true,  "",                                  "",  ""        },
    {"cmdRepartionPointVirgule", pointAmounts, true,  "Opération terminée !!!",            "",  ""        },
    {"Command1",                 transfer,     false, "Transfert terminé !",               "",  ""        },
    {"RecupPatientMédaroque",    medaroque,    false, "Opération effectuée avec succés !!", "4", ""       },
    {"cmdRecupDonneesOrvaneDos", dosCareCodes, false, "Opération terminée !",              "",  ""        },
    {"cmdChangeNumPraticienDURLAC", practitioners, true, "Fin",                             "",  ""        },
    {"cmdCreationCodeActes",     careCodesFromActs, false, "Opération terminée !",         "",  ""        },
    {"cmdRepDemEntente",         agreementRequests, false, "Opération effectuée avec succès !!!", "", ""   },
    {"cmd_RécupKelvo",           kelvo,        false, "Import Réglements Terminé !!",      "",  ""        },
};
// clang-format on

using Tables = std::map<std::string, std::vector<Row>>; // "file/table" -> rows, row id first

// Every table of every practice file of the prefix (backups and the path database aside).
Tables practiceTables(const Practice &practice)
{
    Tables tables;
    fs::path drive = practice.driveC();
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(drive)) {
        const fs::path &file = entry.path();
        if (file.extension() != ".mdb" || file.filename() == "CheminOrvane.mdb"
            || file.string().find("Purgeval-Sauvegardes") != std::string::npos)
            continue;
        for (const Row &name : Practice::queryAt(
                 file, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
            std::vector<Row> rows = tableRows(file, name[0].text());
            // The rebuilt comments hold the time of day they were written at: a run and its
            // model are compared without it.
            if (name[0].text() == "Commentaires") {
                std::vector<Row> heure = Practice::queryAt(file,
                    "SELECT cid + 1 FROM pragma_table_info('Commentaires') WHERE name = 'Heure'");
                if (!heure.empty())
                    for (Row &row : rows)
                        if (engine::Value &value = row[std::size_t(heure[0][0].integer())];
                            !value.isNull())
                            value = engine::Value("hhmmss");
            }
            tables[fs::relative(file, drive).string() + "/" + name[0].text()] = std::move(rows);
        }
    }
    return tables;
}

// Every practice file, and every copy a backup set's marker lists, passes the integrity check.
std::string integrityOfAll(const Practice &practice)
{
    std::string faults;
    fs::path drive = practice.driveC();
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(drive)) {
        const fs::path &file = entry.path();
        if (file.extension() == ".mdb"
            && file.string().find("Purgeval-Sauvegardes") == std::string::npos) {
            if (std::string check = integrityCheck(file); check != "ok")
                faults += file.string() + ": " + check + "\n";
        }
        if (file.filename() == "Purgeval-Sauvegarde.txt") {
            std::ifstream marker(file);
            std::string line;
            while (std::getline(marker, line))
                if (std::size_t tab = line.find('\t');
                    tab != std::string::npos && line.ends_with(".mdb")) {
                    fs::path copy = file.parent_path() / line.substr(0, tab);
                    if (std::string check = integrityCheck(copy); check != "ok")
                        faults += copy.string() + ": " + check + "\n";
                }
        }
    }
    return faults;
}

// Whether now is, table by table, the state before, or before with a prefix of the work done
// (row ids in order: every record the work changes is as after up to some point, as before
// from there on); gives what is wrong, and counts the records changed so far.
std::string prefixOfTheWork(
    const Tables &before, const Tables &after, const Tables &now, std::int64_t &done)
{
    auto byId = [](const std::vector<Row> *rows) {
        std::map<std::int64_t, const Row *> map;
        if (rows)
            for (const Row &row : *rows)
                map[row[0].integer()] = &row;
        return map;
    };
    std::string wrong;
    for (const auto &[name, rows] : after) {
        auto b = byId(before.count(name) ? &before.at(name) : nullptr);
        auto a = byId(&rows);
        auto n = byId(now.count(name) ? &now.at(name) : nullptr);
        std::map<std::int64_t, bool> ids;
        for (auto *m : {&b, &a, &n})
            for (auto &[id, row] : *m)
                ids[id] = true;
        bool cut = false;
        auto same = [](const Row *x, const Row *y) { return x == y || (x && y && *x == *y); };
        for (auto &[id, present] : ids) {
            const Row *rb = b.count(id) ? b[id] : nullptr, *ra = a.count(id) ? a[id] : nullptr,
                      *rn = n.count(id) ? n[id] : nullptr;
            if (same(rb, ra))
                continue; // the work leaves it alone
            if (same(rn, ra) && !cut) {
                ++done;
                continue;
            }
            if (same(rn, rb)) {
                cut = true;
                continue;
            }
            wrong += name + " record " + std::to_string(id)
                + (same(rn, ra) ? ": done after one not done\n" : ": neither before nor after\n");
        }
    }
    return wrong;
}

// The checks made after one injected fault: each one that fails is reported, and the fault
// counts as survived only when all of them hold.
struct Checks
{
    bool ok = true;
    void operator()(bool holds, const std::string &what)
    {
        EXPECT_TRUE(holds) << what;
        ok = ok && holds;
    }
};

// Fails each write, sync and read in turn, k from 1 to the number counted while run() ran
// without a fault. run() starts the work again from its start and runs it; when the fault
// armed was injected, check() checks what it left. Prints and checks the faults injected and
// survived.
void eachFault(const std::string &what, const std::function<void()> &run,
    const std::function<void(Checks &)> &check)
{
    FaultVfs::count();
    run();
    const std::pair<FaultVfs::Op, const char *> kinds[] = {
        {FaultVfs::Op::Write, "write"}, {FaultVfs::Op::Sync, "sync"}, {FaultVfs::Op::Read, "read"}};
    std::int64_t totals[3] = {};
    for (const auto &[op, kind] : kinds)
        totals[int(op)] = FaultVfs::counted(op);
    int injected = 0, survived = 0;
    for (const auto &[op, kind] : kinds) {
        for (std::int64_t k = 1; k <= totals[int(op)]; ++k) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(k));
            FaultVfs::failAt(op, k);
            run();
            bool fired = FaultVfs::fired();
            FaultVfs::count();
            if (!fired)
                continue;
            ++injected;
            Checks checks;
            check(checks);
            survived += checks.ok;
        }
    }
    std::cout << "[faults] " << what << ": " << totals[int(FaultVfs::Op::Write)] << " writes, "
              << totals[int(FaultVfs::Op::Sync)] << " syncs, " << totals[int(FaultVfs::Op::Read)]
              << " reads; " << injected << " faults injected, " << survived << " survived"
              << std::endl;
    EXPECT_GT(injected, 0);
    EXPECT_EQ(survived, injected);
}

TEST(Faults, EveryWriteSyncAndReadOfACommandThatWrites)
{
    FaultVfs::install();
    for (const FaultJob &job : kJobs) {
        SCOPED_TRACE(job.command);
        Practice model;
        job.setup(model);
        Practice practice;
        practice.ui.nbPatientsText = job.nbPatients;
        practice.ui.dateValidationText = job.dateValidation;
        fs::path drive = practice.driveC();
        auto reset = [&] {
            fs::remove_all(drive);
            copyPrefix(model, practice);
            practice.ui.messages.clear();
        };
        reset();
        const Tables before = practiceTables(practice);
        job::CommandResult result = practice.run(job.command);
        ASSERT_EQ(result.status, job::CommandResult::Status::Completed);
        const Tables after = practiceTables(practice);
        eachFault(
            job.command,
            [&] {
                reset();
                result = practice.run(job.command);
            },
            [&](Checks &expect) {
                // A command that cannot open its file refuses before it changes anything.
                expect(result.status == job::CommandResult::Status::Failed
                        || result.status == job::CommandResult::Status::Refused,
                    "not stopped by the fault: " + result.error);
                expect(result.error.find(" - fichier ") != std::string::npos,
                    "no file named: " + result.error);
                for (const std::string &message : practice.ui.messages)
                    expect(message != job.closing || !*job.closing, "closing message shown");
                std::string integrity = integrityOfAll(practice);
                expect(integrity.empty(), integrity);
                std::int64_t done = 0;
                Tables now = practiceTables(practice);
                std::string wrong = prefixOfTheWork(before, after, now, done);
                expect(wrong.empty(), wrong);
                std::int64_t counted = 0;
                for (const engine::TableCounts &t : practice.engine.report().commands.back().tables)
                    counted += t.changed + t.appended + t.deleted;
                expect(counted == done,
                    "the report counts " + std::to_string(counted) + " records, the files hold "
                        + std::to_string(done));
                job::CommandResult again = practice.run(job.command);
                expect(again.status == job::CommandResult::Status::Completed,
                    "the rerun failed: " + again.error);
                if (job.inPlace)
                    expect(practiceTables(practice) == after, "the rerun did not finish the work");
            });
    }
}

// The restore, failed at each of its writes, syncs and reads in turn: the practice files stay
// as they were before it (every file goes back, or none), every file and every copy a set
// lists passes the integrity check, the error names a file, and the restore run again puts the
// whole set back.
TEST(Faults, EveryWriteSyncAndReadOfARestore)
{
    FaultVfs::install();
    Practice model;
    cleanup(model);
    const Tables saved = practiceTables(model);
    ASSERT_EQ(model.run("cmdPurgeval").status, job::CommandResult::Status::Completed);
    const Tables current = practiceTables(model);
    ASSERT_NE(current, saved);

    Practice practice;
    fs::path drive = practice.driveC();
    fs::path backups = drive / "Base" / std::string(backup::BackupSet::kFolder);
    backup::BackupInfo set;
    // The error of the restore, if any, and whether it was a refusal of the set.
    auto restore = [&]() -> std::pair<std::string, bool> {
        try {
            backup::BackupSet::restore(practice.engine, set, practice.job.folders().cheminFichiers);
        } catch (const workstation::Error &e) {
            return {e.what(), false};
        } catch (const workstation::Refusal &e) {
            return {e.what(), true};
        }
        return {};
    };
    auto reset = [&] {
        fs::remove_all(drive);
        copyPrefix(model, practice);
        std::vector<backup::BackupInfo> sets = backup::BackupSet::list(backups);
        ASSERT_EQ(sets.size(), 1u);
        set = sets.at(0);
    };
    reset();
    std::pair<std::string, bool> error = restore();
    ASSERT_EQ(error.first, "");
    ASSERT_EQ(practiceTables(practice), saved);
    eachFault(
        "restore",
        [&] {
            reset();
            error = restore();
        },
        [&](Checks &expect) {
            // A fault after the last file's commit (the journal's, as its lock is let go)
            // leaves the set restored whole; any other stops the restore with every file as
            // it was, and names the file: the one failing, or the copy that could not be read.
            const auto &[message, refused] = error;
            if (message.empty()) {
                expect(practiceTables(practice) == saved, "restored in part, and no error");
            } else {
                expect(message.find(refused ? "la copie " : " - fichier ") != std::string::npos,
                    "no file named: " + message);
                expect(practiceTables(practice) == current, "not every file as before the restore");
            }
            std::string integrity = integrityOfAll(practice);
            expect(integrity.empty(), integrity);
            // A set of the state before is listed only whole: a copy of every file.
            for (const backup::BackupInfo &listed : backup::BackupSet::list(backups))
                expect(
                    listed.command() != "Restauration" || listed.files.size() == set.files.size(),
                    "a set of the state before is listed with "
                        + std::to_string(listed.files.size()) + " files");
            std::string again = restore().first;
            expect(again.empty(), "the restore again failed: " + again);
            expect(practiceTables(practice) == saved, "the restore again did not put the set back");
        });
}

// The restore's journal, failed at each of its writes and syncs in turn (as the restore writes
// it and removes it, then as the next start removes it after undoing a restore cut short):
// every practice file is as before the restore or as the set holds it, the error says nothing
// was restored when nothing was, a set of the state before is listed only while a journal or a
// restore that happened needs it, and the next start leaves no journal.
TEST(Faults, EveryWriteAndSyncOfTheRestoresJournal)
{
    Practice model;
    cleanup(model);
    const Tables saved = practiceTables(model);
    ASSERT_EQ(model.run("cmdPurgeval").status, job::CommandResult::Status::Completed);
    const Tables current = practiceTables(model);

    Practice practice;
    fs::path drive = practice.driveC();
    fs::path backups = drive / "Base" / std::string(backup::BackupSet::kFolder);
    fs::path journal = backups / backup::BackupSet::kJournal;
    const std::string dataFolder = practice.job.folders().cheminFichiers;
    backup::BackupInfo set;
    auto reset = [&] {
        fs::remove_all(drive);
        copyPrefix(model, practice);
        set = backup::BackupSet::list(backups).at(0);
    };
    // Fails the k-th write or sync of the journal (0: none); counts them.
    int seen = 0, failAt = 0;
    backup::BackupSet::setStepHook([&](std::string_view step) {
        if (step.starts_with("journal : ") && ++seen == failAt)
            throw workstation::Error("Disque plein");
    });
    auto restore = [&]() -> std::string {
        try {
            backup::BackupSet::restore(practice.engine, set, dataFolder);
        } catch (const workstation::Error &e) {
            return e.what();
        }
        return {};
    };
    auto recover = [&]() -> std::string {
        try {
            return backup::BackupSet::recover(practice.engine, backups, dataFolder);
        } catch (const workstation::Error &e) {
            return std::string("erreur : ") + e.what();
        }
    };

    reset();
    ASSERT_EQ(restore(), "");
    const int restoreSteps = seen;
    ASSERT_GE(restoreSteps, 6);
    int injected = 0;
    for (int k = 1; k <= restoreSteps; ++k) {
        SCOPED_TRACE("restore, journal step " + std::to_string(k));
        reset();
        seen = 0;
        failAt = k;
        std::string error = restore();
        failAt = 0;
        ++injected;
        Tables now = practiceTables(practice);
        if (error.empty()) {
            EXPECT_EQ(now, saved);
        } else {
            EXPECT_NE(error.find(". Aucun fichier n'a été restauré."), std::string::npos) << error;
            EXPECT_EQ(now, current);
            EXPECT_EQ(backup::BackupSet::list(backups).size(), 1u);
        }
        // The next start: a journal left over a restore that happened whole ends it.
        bool left = fs::exists(journal);
        EXPECT_TRUE(!left || error.empty());
        std::string said = recover();
        EXPECT_EQ(said.empty(), !left) << said;
        if (left) {
            EXPECT_NE(said.find("est terminée"), std::string::npos) << said;
        }
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(practiceTables(practice), now);
        std::string integrity = integrityOfAll(practice);
        EXPECT_TRUE(integrity.empty()) << integrity;
    }

    // A restore cut short after its second file, then its undoing at the next start failed at
    // each write and sync of the journal's removal: the start says so, and the one after ends it.
    struct Stopped
    {
    };
    auto cut = [&] {
        reset();
        int replaced = 0;
        backup::BackupSet::setStepHook([&](std::string_view step) {
            if (step == "remettre un fichier" && ++replaced == 2)
                throw Stopped {};
        });
        try {
            backup::BackupSet::restore(practice.engine, set, dataFolder);
            ADD_FAILURE() << "not cut";
        } catch (const Stopped &) {
        }
        backup::BackupSet::setStepHook([&](std::string_view step) {
            if (step.starts_with("journal : ") && ++seen == failAt)
                throw workstation::Error("Disque plein");
        });
    };
    cut();
    seen = 0;
    failAt = 0;
    ASSERT_NE(practiceTables(practice), current);
    ASSERT_NE(recover().find("a été annulée"), std::string::npos);
    const int recoverySteps = seen;
    ASSERT_GE(recoverySteps, 2);
    for (int k = 1; k <= recoverySteps; ++k) {
        SCOPED_TRACE("recovery, journal step " + std::to_string(k));
        cut();
        seen = 0;
        failAt = k;
        std::string first = recover();
        ++injected;
        failAt = 0;
        EXPECT_EQ(practiceTables(practice), current);
        std::string second = recover();
        if (first.starts_with("erreur : ")) {
            EXPECT_NE(first.find("n'a pu être ni terminée ni annulée"), std::string::npos) << first;
            EXPECT_NE(second.find("a été annulée"), std::string::npos) << second;
        }
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(practiceTables(practice), current);
    }
    backup::BackupSet::setStepHook({});
    std::cout << "[faults] restore's journal: " << restoreSteps << " writes and syncs as it is "
              << "written and removed, " << recoverySteps << " as a recovery removes it; "
              << injected << " faults injected" << std::endl;
}

} // namespace
} // namespace purgeval::test
