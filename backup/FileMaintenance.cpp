/*
 * Checks and compacts the database files of a data folder. Both jobs build their list from the
 * catalogue, pairing each Windows path with its path on this machine, and write progress to the
 * engine's monitor and results to its command report. The check reads each present file and, when
 * a practice file is damaged, searches the backup sets beside it for one to restore. The
 * compaction runs in three passes whose order matters: hold every file, copy every file into the
 * backup set, then vacuum and release them one by one.
 */
#include "backup/FileMaintenance.h"

#include "catalogue/Catalogue.h"
#include "engine/DatabaseCopy.h"
#include "engine/Engine.h"
#include "workstation/Error.h"
#include "workstation/TextPath.h"

#include <algorithm>
#include <memory>

namespace purgeval::backup {

namespace {

namespace fs = std::filesystem;

// Existence is not tested here, so callers filter with present(). A backslash is added between
// folder and name, so dataFolder comes without one at its end.
std::vector<PracticeFile> practiceFilesOf(
    const engine::Engine &engine, const std::string &dataFolder)
{
    std::vector<PracticeFile> files;
    for (const catalogue::File &file : catalogue::practiceFiles()) {
        std::string windowsPath = dataFolder + "\\" + file.name;
        files.push_back({windowsPath, engine.resolve(windowsPath)});
    }
    return files;
}

// A directory, or a file whose status cannot be read, counts as absent: the error_code form gives
// false instead of throwing.
bool present(const fs::path &file)
{
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

// Equal paths match even when nothing exists there; equivalent() then catches one file reached by
// two spellings, and its failure counts as different.
bool sameFile(const fs::path &a, const fs::path &b)
{
    std::error_code ec;
    return a == b || fs::equivalent(a, b, ec);
}

// The newest set beside the file whose copy of it passes the check and which a restore would
// take: every other copy it lists there and whole (a restore checks them with quick_check).
std::optional<BackupInfo> soundSetFor(engine::Engine &engine, const PracticeFile &damaged)
{
    // The list comes most recent first, so the first set to pass ends the search and older copies
    // are not read.
    for (const BackupInfo &set : BackupSet::list(BackupSet::rootOf(damaged.file))) {
        if (set.linked)
            continue;
        const BackupEntry *copy = nullptr;
        for (const BackupEntry &entry : set.files) {
            try {
                // An entry whose path does not resolve cannot be matched, but its copy still has
                // to pass the quick check below.
                if (sameFile(engine.resolve(entry.windowsPath), damaged.file))
                    copy = &entry;
            } catch (const workstation::Error &) {
            }
        }
        if (!copy || !present(set.folder / workstation::pathFromUtf8(copy->file)))
            continue;
        if (!checkDatabaseFile(set.folder / workstation::pathFromUtf8(copy->file), copy->file,
                &engine.monitor(), false)
                 .sound())
            continue;
        bool whole = std::all_of(set.files.begin(), set.files.end(), [&](const BackupEntry &e) {
            // Compares addresses, not names: copy points into this same set.files, and that one
            // has already had the fuller check.
            return &e == copy
                || engine::passesQuickCheck(set.folder / workstation::pathFromUtf8(e.file));
        });
        if (whole)
            return set;
    }
    return std::nullopt;
}

// For "C:\Data\a.db" the last separator is at 7, so the name starts at 8. With no separator, npos
// + 1 wraps to 0 and the whole string is returned.
std::string fileNameOf(const std::string &windowsPath)
{
    return windowsPath.substr(windowsPath.find_last_of("\\:") + 1);
}

} // namespace

std::vector<CheckedFile> checkPracticeFiles(engine::Engine &engine, const std::string &dataFolder)
{
    std::vector<PracticeFile> files = practiceFilesOf(engine, dataFolder);
    const std::string pathDatabase(catalogue::kPathDatabase);
    files.push_back({pathDatabase, engine.resolve(pathDatabase)});

    engine::Monitor &monitor = engine.monitor();
    engine::CommandReport &report = engine.commandReport();
    std::vector<CheckedFile> checked;
    for (std::size_t i = 0; i < files.size(); ++i) {
        CheckedFile &one = checked.emplace_back();
        one.where = files[i];
        monitor.setPlace(fileNameOf(one.where.windowsPath), std::int64_t(files.size()));
        monitor.boundary(std::int64_t(i));
        engine::FileReport &filed = report.files.emplace_back();
        filed.path = one.where.windowsPath;
        one.present = present(one.where.file);
        filed.present = one.present;
        // An absent file keeps its place in the result and the report, marked not present and with
        // no check run.
        if (!one.present)
            continue;
        one.check = checkDatabaseFile(one.where.file, one.where.windowsPath, &monitor);
        // No set is sought for the path database: a restore puts back only files of the data
        // folder and the care-code file beside it.
        if (!one.check.sound() && one.where.windowsPath != pathDatabase)
            one.soundSet = soundSetFor(engine, one.where);

        filed.bytes = one.check.bytes;
        filed.freeBytes = one.check.freeBytes();
        filed.problems = one.check.problems;
        if (one.soundSet)
            filed.soundBackup = one.soundSet->name;
        const std::string name = fileNameOf(one.where.windowsPath);
        for (const engine::TableRecords &table : one.check.tables)
            if (table.records)
                report.table(name, table.table, {}).read = *table.records;
    }
    // With 3 files the loop passes 0, 1 and 2; this passes 3, the total given to setPlace.
    monitor.boundary(std::int64_t(files.size()));
    return checked;
}

std::vector<CompactedFile> compactPracticeFiles(
    engine::Engine &engine, const std::string &dataFolder, BackupSet &set)
{
    engine::Monitor &monitor = engine.monitor();
    engine::CommandReport &report = engine.commandReport();

    // Every file held first: a file another program holds stops the compaction before it has
    // changed anything.
    struct Held
    {
        PracticeFile where;
        // Held by pointer so that the vector can grow without moving the open database, and so
        // that each can be released early.
        std::unique_ptr<engine::HeldDatabase> database;
    };
    std::vector<Held> held;
    for (PracticeFile &file : practiceFilesOf(engine, dataFolder)) {
        if (!present(file.file))
            continue;
        monitor.checkCancel();
        monitor.setPlace(fileNameOf(file.windowsPath));
        auto database = std::make_unique<engine::HeldDatabase>(file.file, file.windowsPath);
        // The path is moved only now, after the lock and the monitor have used it.
        held.push_back({std::move(file), std::move(database)});
    }

    // The backup set whole before the first file changes.
    for (Held &file : held) {
        // Cancelling at this point leaves every practice file as it was, since only copies are
        // being written.
        monitor.checkCancel();
        monitor.setPlace(fileNameOf(file.where.windowsPath));
        set.add(*file.database, file.where.file, file.where.windowsPath);
        // Set after each copy, so a later failure still leaves the set named in the report; with
        // no file present it is not touched.
        report.backup = set.name();
    }

    std::vector<CompactedFile> compacted;
    for (std::size_t i = 0; i < held.size(); ++i) {
        Held &file = held[i];
        monitor.setPlace(fileNameOf(file.where.windowsPath), std::int64_t(held.size()));
        monitor.boundary(std::int64_t(i));
        CompactedFile &one = compacted.emplace_back();
        one.where = file.where;
        std::error_code ec;
        // A size that cannot be read gives the largest unsigned value rather than an exception, so
        // it does not stop the compaction.
        one.bytesBefore = fs::file_size(file.where.file, ec);
        file.database->vacuum();
        // Measured before the release, while no other program can have changed the file.
        one.bytesAfter = fs::file_size(file.where.file, ec);
        engine::FileReport &filed = report.files.emplace_back();
        filed.path = file.where.windowsPath;
        filed.bytes = one.bytesBefore;
        filed.bytesAfter = one.bytesAfter;
        // The file is given back once compacted: the practice software may open it again.
        file.database.reset();
    }
    monitor.boundary(std::int64_t(held.size()));
    return compacted;
}

} // namespace purgeval::backup
