#pragma once

// The practice's backup sets as the window and purgeval-batch offer them: every folder of
// backups a command can write to (beside the data folder, and beside the folder of the DOS
// care-code database, which its import writes at a fixed path), their sets listed together,
// most recent first, and a restore that says what it did.

#include "backup/BackupSet.h"
#include "engine/Engine.h"
#include "job/StartUp.h"

#include <filesystem>
#include <string>
#include <vector>

namespace purgeval {

// The folders of backups, the data folder's first; each once.
std::vector<std::filesystem::path> backupRoots(const data::Engine &engine, const Folders &folders);
// The marked sets of every folder of backups, most recent first.
std::vector<data::BackupInfo> listBackups(const data::Engine &engine, const Folders &folders);
// Restores set (data::BackupSet::restore) and gives the message that says so, naming the set
// that keeps the state from before. Throws Error as the restore does, having changed nothing
// when it is refused.
std::string restoreBackup(data::Engine &engine, const data::BackupInfo &set);

} // namespace purgeval
