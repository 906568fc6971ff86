#pragma once

// The routine maintenance of a practice's database files, in its safe form: a check and a
// compaction, the same for the window and for purgeval-batch.
//
// The check runs SQLite's integrity_check on each practice file of the data folder and on the
// path database, and tells per file its size, its tables with their records and its free
// space. For a damaged practice file it looks through the backup sets beside the data folder,
// newest first, for the first whose copy of the file passes the same check and which a restore
// would take (every other copy in it whole): the set that mends it.
//
// The compaction takes every practice file's lock first, readers kept out, as a restore does:
// a file that another program holds stops it before anything is changed (an Error naming the
// file, after the wait of every command). Then a copy of each file goes into a backup set, and
// each file is rebuilt by SQLite's VACUUM through its own journal, whole at every moment. The
// path database, which the program never writes and a restore never takes, is checked only.
//
// Both say what they found or did in the report of the command that the caller has begun
// (Engine::beginCommand): a FileReport per file and, for the check, each table's records as
// records read.

#include "backup/BackupSet.h"
#include "engine/FileCheck.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace purgeval::engine {
class Engine;
} // namespace purgeval::engine

namespace purgeval::backup {

struct PracticeFile
{
    std::string windowsPath;
    std::filesystem::path file; // where it is on this machine
};

struct CheckedFile
{
    PracticeFile where;
    bool present = false; // a practice file that is not there is said, not checked
    engine::FileCheck check;
    std::optional<BackupInfo> soundSet; // a damaged file's mending set, when there is one
};

struct CompactedFile
{
    PracticeFile where;
    std::uintmax_t bytesBefore = 0;
    std::uintmax_t bytesAfter = 0;
};

// The control names under which the check and the compaction report, and the compaction's
// backup set is named.
inline constexpr std::string_view kCheckName = "Vérification";
inline constexpr std::string_view kCompactionName = "Compactage";

// Checks the practice files of dataFolder (a Windows path), in the catalogue's order, then the
// path database. An Error when a file cannot be read at all (held by another program past the
// wait); a damaged file is a finding, not an error.
std::vector<CheckedFile> checkPracticeFiles(engine::Engine &engine, const std::string &dataFolder);

// Compacts the practice files of dataFolder that are there, after taking their copies into set.
std::vector<CompactedFile> compactPracticeFiles(
    engine::Engine &engine, const std::string &dataFolder, BackupSet &set);

} // namespace purgeval::backup
