#pragma once

// The practice's backup sets as the window and purgeval-batch offer them: every folder of
// backups a command can write to (beside the data folder, and beside the folder of the DOS
// care-code database, which its import writes at a fixed path), their sets listed together,
// most recent first, and a restore that says what it did; and the report of each run, kept in
// its backup set's folder, or, for a run that saved nothing, in the data folder's folder of
// backups under the name a set of that run would have had, with ".json" at its end.

#include "app/CommandTable.h"
#include "backup/BackupSet.h"
#include "engine/Engine.h"
#include "job/StartUp.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval {

// The folders of backups, the data folder's first; each once.
std::vector<std::filesystem::path> backupRoots(const data::Engine &engine, const Folders &folders);
// The marked sets of every folder of backups, most recent first.
std::vector<data::BackupInfo> listBackups(const data::Engine &engine, const Folders &folders);
// Ends every restore cut short in the practice's folders of backups (data::BackupSet::recover),
// as both programs do once the start-up has found the data folder, before any command or list:
// one French sentence for each, saying whether the restore was finished or undone, and why.
// Throws Error when one could be neither (a file locked by another program, an error of the
// disk): the practice is then not in one state, and nothing else should run.
std::vector<std::string> recoverRestores(data::Engine &engine, const Folders &folders);
// Restores set into the practice's data folder (data::BackupSet::restore) and gives the message
// that says so, naming the set that keeps the state from before. Throws Refusal or Error as the
// restore does.
std::string restoreBackup(
    data::Engine &engine, const Folders &folders, const data::BackupInfo &set);

// The restore as a window runs it, like a job that cannot be stopped half-way: the monitor
// shows it, and a refusal or an error comes back as a command's would. message gets what to
// show once the restore is done (restoreBackup's), or the refusal's text.
CommandResult restoreAsCommand(data::Engine &engine, const Folders &folders,
    const data::BackupInfo &set, std::string &message);

// Says in the engine's report what the run works on: program, version, prefix, and, once the
// start-up has found it, the data folder (its Windows path and where it is on this machine).
void describeRun(data::Engine &engine, std::string_view program, const Folders *folders);

struct StoredReport
{
    std::string name; // as a backup set's: "2026-12-16_14-03-22_cmdPurgeval"
    std::filesystem::path file;
};

// Keeps the report of the command the engine ran last, in the JSON of purgeval-batch --report,
// written whole or not at all (a temporary file, then renamed). A dry run keeps none. The
// reports of runs that saved nothing are kept to the 30 most recent. A report that cannot be
// written is not kept: the run's records and backup set are what count.
// set is the command's backup set (nullptr when it has none).
void keepReport(data::Engine &engine, const Folders &folders, const data::BackupSet *set);
// The kept reports, most recent first.
std::vector<StoredReport> listReports(const data::Engine &engine, const Folders &folders);

} // namespace purgeval
