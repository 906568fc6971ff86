#pragma once

// The practice's backup sets as the window and purgeval-batch offer them: every folder of
// backups a command can write to (beside the data folder, and beside the folder of the DOS
// care-code database, which its import writes at a fixed path), their sets listed together,
// most recent first, and a restore that says what it did; and the report of each run, kept in
// its backup set's folder, or, for a run that saved nothing, in the data folder's folder of
// backups under the name a set of that run would have had, with ".json" at its end
// (job/KeptReports.h).

#include "backup/BackupSet.h"
#include "engine/Engine.h"
#include "job/CommandFrame.h"
#include "job/KeptReports.h"
#include "job/StartUp.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace purgeval::app {

// The marked sets of every folder of backups, most recent first.
std::vector<backup::BackupInfo> listBackups(
    const engine::Engine &engine, const job::Folders &folders);
// Ends every restore cut short in the practice's folders of backups (backup::BackupSet::recover),
// as both programs do once the start-up has found the data folder, before any command or list:
// one French sentence for each, saying whether the restore was finished or undone, and why.
// Throws Error when one could be neither (a file locked by another program, an error of the
// disk): the practice is then not in one state, and nothing else should run.
std::vector<std::string> recoverRestores(engine::Engine &engine, const job::Folders &folders);
// Restores set into the practice's data folder (backup::BackupSet::restore) and gives the message
// that says so, naming the set that keeps the state from before. Throws Refusal or Error as the
// restore does.
std::string restoreBackup(
    engine::Engine &engine, const job::Folders &folders, const backup::BackupInfo &set);

// The restore as a window runs it, like a job that cannot be stopped half-way: the monitor
// shows it, and a refusal or an error comes back as a command's would. message gets what to
// show once the restore is done (restoreBackup's), or the refusal's text.
job::CommandResult restoreAsCommand(engine::Engine &engine, const job::Folders &folders,
    const backup::BackupInfo &set, std::string &message);

} // namespace purgeval::app
