#pragma once

// The folders of backups a command can write to (beside the data folder, and beside the folder
// of the DOS care-code database, which its import writes at a fixed path), and the report of
// each run kept there: in its backup set's folder, or, for a run that saved nothing, in the data
// folder's folder of backups under the name a set of that run would have had, with ".json" at
// its end. The command frame keeps the report (job/CommandFrame.h), the window's menu "Rapport"
// lists the reports kept, app/Backups.h lists and restores the sets.

#include "backup/BackupSet.h"
#include "engine/Engine.h"
#include "job/StartUp.h"

#include <filesystem>
#include <string>
#include <vector>

namespace purgeval::job {

// The folders of backups, the data folder's first; each once.
std::vector<std::filesystem::path> backupRoots(
    const engine::Engine &engine, const Folders &folders);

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
void keepReport(engine::Engine &engine, const Folders &folders, const backup::BackupSet *set);
// The kept reports, most recent first.
std::vector<StoredReport> listReports(const engine::Engine &engine, const Folders &folders);

} // namespace purgeval::job
