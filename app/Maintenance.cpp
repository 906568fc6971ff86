/*
 * Runs the check and the compaction of the practice's files as commands, and words their results
 * in French. Both runs go through one frame, which turns a cancellation or an error into a
 * CommandResult and fills in and keeps the command's report. The runs hand their per-file results
 * back through the caller's vector, which the text functions then turn into display text. What
 * counts as damaged is decided in one place, shared by the exit status, the summary count and the
 * mending advice.
 */
#include "app/Maintenance.h"

#include "engine/Engine.h"
#include "job/ExitStatus.h"
#include "job/KeptReports.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <new>

namespace purgeval::app {

namespace {

// Runs work as a command named name: its report begun and ended, what stops it caught, its
// report kept (with set when the work made one). exitStatus gives the status of a run that
// went to its end.
job::CommandResult framed(engine::Engine &engine, const job::Folders &folders,
    std::string_view name, const backup::BackupSet *set, const std::function<int()> &work)
{
    engine.beginCommand(name);
    engine::Monitor &monitor = engine.monitor();
    monitor.begin(std::string(name));
    job::CommandResult result;
    // Overwritten only when work returns. After an exception it still holds kExitOk, so it must
    // not be used unless the result is Completed.
    int status = job::kExitOk;
    try {
        status = work();
    } catch (const engine::Cancelled &) {
        result = {job::CommandResult::Status::Cancelled, "Opération annulée", {}};
    } catch (const std::bad_alloc &) {
        // The handlers for particular errors have to stay ahead of std::exception, which would
        // otherwise take those derived from it and lose the fixed wording or the file name.
        result = {job::CommandResult::Status::Failed, "Mémoire insuffisante", {}};
    } catch (const workstation::Error &error) {
        result = {job::CommandResult::Status::Failed, error.what(), error.file()};
    } catch (const std::exception &error) {
        result = {job::CommandResult::Status::Failed, error.what(), {}};
    }
    // Reached after a normal end and after a caught exception alike, so a begun monitor is ended
    // in both cases.
    monitor.end();
    engine::CommandReport &report = engine.commandReport();
    report.completed = result.status == job::CommandResult::Status::Completed;
    report.outcome = report.completed                            ? "completed"
        : result.status == job::CommandResult::Status::Cancelled ? "cancelled"
                                                                 : "error";
    report.exitStatus = report.completed ? status : job::kExitError;
    if (!report.completed)
        report.error = result.error;
    // The outcome, error and end time are filled in before keepReport, so that the kept report
    // carries them.
    report.ended = engine::reportTime();
    job::keepReport(engine, folders, set);
    return result;
}

} // namespace

std::string groupedDigits(std::uintmax_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A space goes in where the digits left are a multiple of three, but not before the first.
        // For 1234567 that is at i = 1 (6 left) and i = 4 (3 left), giving "1 234 567".
        if (i && (digits.size() - i) % 3 == 0)
            out += ' ';
        out += digits[i];
    }
    return out;
}

std::string bytesText(std::uintmax_t n)
{
    // French keeps the singular for 0 and 1: "0 octet", "1 octet", "2 octets".
    return groupedDigits(n) + (n > 1 ? " octets" : " octet");
}

// An absent file is not damaged: it has no content to judge and is shown as "absent".
bool damaged(const backup::CheckedFile &file)
{
    return file.present && !file.check.sound();
}

job::CommandResult runCheck(
    engine::Engine &engine, const job::Folders &folders, std::vector<backup::CheckedFile> &files)
{
    return framed(engine, folders, backup::kCheckName, nullptr, [&] {
        // Assigned only once the whole check has returned; if it throws, the caller's vector stays
        // as it was.
        files = backup::checkPracticeFiles(engine, folders.cheminFichiers);
        bool anyDamaged = std::any_of(files.begin(), files.end(), damaged);
        // Finding damage is still a completed command: only the exit status tells it from a check
        // where all is sound.
        return anyDamaged ? job::kExitError : job::kExitOk;
    });
}

job::CommandResult runCompaction(
    engine::Engine &engine, const job::Folders &folders, std::vector<backup::CompactedFile> &files)
{
    // Made outside the work so that framed can pass the same set to keepReport, even when the
    // compaction stops on an error.
    backup::BackupSet set(
        std::chrono::system_clock::now(), backup::kCompactionName, engine.prefix());
    return framed(engine, folders, backup::kCompactionName, &set, [&] {
        files = backup::compactPracticeFiles(engine, folders.cheminFichiers, set);
        return job::kExitOk;
    });
}

std::string checkResult(const backup::CheckedFile &file)
{
    if (!file.present)
        return "absent";
    return file.check.sound() ? "intègre" : "ENDOMMAGÉ";
}

std::string mendingText(
    const backup::CheckedFile &file, const std::string &restoreHint, bool nameAfterHint)
{
    if (!damaged(file))
        return {};
    // Without a set holding a sound copy there is nothing to restore from, and soundSet must not
    // be dereferenced below.
    if (!file.soundSet)
        return "Aucune sauvegarde ne contient de copie saine de ce fichier.";
    const backup::BackupInfo &set = *file.soundSet;
    std::string text = "La sauvegarde " + set.name;
    if (!set.when().empty())
        text += " (du " + set.when() + ", " + set.command() + ")";
    text += " en contient une copie saine : " + restoreHint + (nameAfterHint ? set.name : "") + ".";
    std::string others;
    // Restoring brings back the whole set, so its other files are named as a warning that they too
    // go back to their earlier state.
    for (const backup::BackupEntry &entry : set.files)
        if (entry.windowsPath != file.where.windowsPath)
            others += (others.empty() ? "" : ", ") + entry.windowsPath;
    if (!others.empty())
        text += " La restaurer remet aussi dans leur état d'alors : " + others + ".";
    return text;
}

std::string checkText(const std::vector<backup::CheckedFile> &files, const std::string &restoreHint)
{
    std::string out;
    int bad = 0, checked = 0;
    for (const backup::CheckedFile &file : files) {
        out += file.where.windowsPath + " : ";
        if (!file.present) {
            out += "absent\n";
            continue;
        }
        // Absent files have already been skipped, so the closing total counts only files that were
        // really examined.
        ++checked;
        std::uintmax_t free = std::uintmax_t(file.check.freeBytes());
        out += bytesText(file.check.bytes) + ", dont " + bytesText(free)
            + (free > 1 ? " libres" : " libre") + " : " + checkResult(file) + "\n";
        for (const std::string &problem : file.check.problems)
            out += "    ! " + problem + "\n";
        // A table without a record count is listed as "illisible", which keeps it distinct from a
        // readable table with 0 records.
        for (const engine::TableRecords &table : file.check.tables)
            out += "    " + table.table + " : "
                + (table.records ? groupedDigits(std::uintmax_t(*table.records))
                            + (*table.records > 1 ? " enregistrements" : " enregistrement")
                                 : std::string("illisible"))
                + "\n";
        if (damaged(file)) {
            ++bad;
            out += "    " + mendingText(file, restoreHint) + "\n";
        }
    }
    out += std::to_string(checked) + (checked > 1 ? " fichiers vérifiés" : " fichier vérifié")
        + (bad == 0 ? ", tous intègres.\n"
                    : ", " + std::to_string(bad) + (bad > 1 ? " endommagés.\n" : " endommagé.\n"));
    return out;
}

std::string compactionText(
    const std::vector<backup::CompactedFile> &files, const std::string &backupSet)
{
    std::string out;
    std::uintmax_t before = 0, after = 0;
    for (const backup::CompactedFile &file : files) {
        out += file.where.windowsPath + " : " + bytesText(file.bytesBefore) + " avant, "
            + bytesText(file.bytesAfter) + " après\n";
        before += file.bytesBefore;
        after += file.bytesAfter;
    }
    // The gain is taken on the totals, so a file that grew offsets what others gave back. The
    // sizes are unsigned: with 5000 before and 5200 after, a plain subtraction would wrap to a
    // huge number, hence the 0.
    out += std::to_string(files.size())
        + (files.size() > 1 ? " fichiers compactés" : " fichier compacté") + " : "
        + bytesText(before > after ? before - after : 0) + " rendus";
    if (!backupSet.empty())
        out += " ; leur état d'avant est gardé dans la sauvegarde " + backupSet;
    return out + ".\n";
}

} // namespace purgeval::app
