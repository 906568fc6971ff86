#pragma once

// The check and the compaction of the practice files as the window and purgeval-batch run them:
// each in a frame like a command's (its report begun, kept with its backup set or among the
// reports, what stopped it caught and told), and the texts that say what they found.

#include "backup/FileMaintenance.h"
#include "job/CommandFrame.h"
#include "job/StartUp.h"

#include <string>
#include <vector>

namespace purgeval::app {

// Checks the practice files (backup::checkPracticeFiles) into files. Completed with exit status
// 0 when every file is sound, 1 when one is damaged (the report says so); Failed when a file
// could not be read at all, Cancelled when the user stopped it.
job::CommandResult runCheck(
    engine::Engine &engine, const job::Folders &folders, std::vector<backup::CheckedFile> &files);
// Takes a backup set, then compacts the practice files (backup::compactPracticeFiles) into files.
job::CommandResult runCompaction(
    engine::Engine &engine, const job::Folders &folders, std::vector<backup::CompactedFile> &files);

// Whether a file of the check is damaged.
bool damaged(const backup::CheckedFile &file);

// What the check found, in French, on several lines: per file its size, free space and
// result, its tables with their records; for a damaged file what is wrong and the set that
// mends it (restoreHint says how to restore it: "purgeval-batch --restore " or the window's
// menu); then how many files are damaged.
std::string checkText(
    const std::vector<backup::CheckedFile> &files, const std::string &restoreHint);
// One file's result: "intègre", "ENDOMMAGÉ", "absent".
std::string checkResult(const backup::CheckedFile &file);
// The set that mends a damaged file, and what else a restore of it puts back; "" for none.
// restoreHint is followed by the set's name unless nameAfterHint is false.
std::string mendingText(
    const backup::CheckedFile &file, const std::string &restoreHint, bool nameAfterHint = true);
// What the compaction did, file by file, sizes before and after, and its backup set.
std::string compactionText(
    const std::vector<backup::CompactedFile> &files, const std::string &backupSet);

// 446464 as "446 464".
std::string groupedDigits(std::uintmax_t n);
// 446464 as "446 464 octets", 1 as "1 octet".
std::string bytesText(std::uintmax_t n);

} // namespace purgeval::app
