#include "job/CommandFrame.h"

#include "backup/BackupSet.h"
#include "job/ExitStatus.h"
#include "job/KeptReports.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <optional>

namespace purgeval::job {

namespace {

// 446464 as "446 464".
std::string grouped(std::int64_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-')
            out += ' ';
        out += digits[i];
    }
    return out;
}

// The records written, file by file, in the order the command first wrote to them, after
// "Les enregistrements écrits avant <stop> sont gardés :", and the set to restore to undo them;
// empty when nothing was written.
std::string writtenBefore(const engine::CommandReport &report, std::string_view stop, const Ui &ui)
{
    std::vector<std::pair<std::string, std::int64_t>> files;
    for (const engine::TableCounts &table : report.tables) {
        std::int64_t written = table.changed + table.appended + table.deleted;
        if (!written)
            continue;
        auto found = std::find_if(
            files.begin(), files.end(), [&](const auto &file) { return file.first == table.file; });
        if (found == files.end())
            files.emplace_back(table.file, written);
        else
            found->second += written;
    }
    if (files.empty())
        return {};
    std::string text = "Les enregistrements écrits avant " + std::string(stop) + " sont gardés :";
    for (const auto &[file, written] : files)
        text += "\n" + file + " : " + grouped(written)
            + (written > 1 ? " enregistrements écrits" : " enregistrement écrit");
    if (report.backup)
        text +=
            "\nPour revenir à l'état d'avant la commande, " + ui.howToRestore(*report.backup) + ".";
    return text;
}

} // namespace

std::string stopMessage(const engine::CommandReport &report, std::string_view caption, const Ui &ui)
{
    std::string text =
        "La commande « " + std::string(caption) + " » a été arrêtée à votre demande.";
    std::string written = writtenBefore(report, "l'arrêt", ui);
    return text
        + (written.empty() ? " Elle n'avait encore rien écrit : aucun fichier n'a changé."
                           : " " + written);
}

std::string writtenBeforeError(const engine::CommandReport &report, const Ui &ui)
{
    std::string written = writtenBefore(report, "l'erreur", ui);
    return written.empty() ? "La commande n'avait encore rien écrit : aucun fichier n'a changé."
                           : written;
}

namespace {

// The report says how the command ended, with the status purgeval-batch exits with for it.
void reportEnd(
    JobContext &job, const char *outcome, int exitStatus, std::optional<std::string> error)
{
    engine::CommandReport &report = job.report();
    // The run's report of this command, begun before the job and not ended yet.
    assert(!job.engine().report().commands.empty()
        && &report == &job.engine().report().commands.back());
    assert(!report.started.empty() && report.ended.empty());
    report.outcome = outcome;
    report.exitStatus = exitStatus;
    report.error = std::move(error);
    report.ended = engine::reportTime();
}

// Before the command's first write to a file, a copy of the file goes into the command's
// backup set. A dry run writes only to copies and makes no backup.
// A copy of a file that the command did not change after all (its writes rolled back)
// goes as the command ends, and the set with its last copy.
std::shared_ptr<backup::BackupSet> installBackup(const Command &command, engine::Engine &engine)
{
    if (engine.dryRun())
        return nullptr;
    auto backup = std::make_shared<backup::BackupSet>(
        std::chrono::system_clock::now(), command.controlName, engine.prefix());
    engine.setBeforeFirstWrite([backup, &engine](engine::Database &written) {
        backup->add(written);
        engine.commandReport().backup = backup->name();
    });
    engine.setAtEnd([backup, &engine](const engine::Database &database) {
        if (database.changedFile())
            return;
        backup->discard(database);
        if (backup->empty())
            engine.commandReport().backup.reset();
    });
    return backup;
}

// The end of a command stopped by the user, a refusal or an error.
CommandResult stopped(const Command &command, JobContext &job, const backup::BackupSet *backup,
    CommandResult::Status status, std::string text, std::string file = {})
{
    // Records written before the failure keep their changes.
    try {
        job.engine().endCommand();
    } catch (const std::exception &) {
        job.engine().abandonCommand();
    }
    // A stop's or an error's message says what was written before it: made once the last
    // batch is committed, when the counts are what the files hold.
    if (status == CommandResult::Status::Cancelled) {
        text = stopMessage(job.report(), command.caption, job.ui());
        reportEnd(job, "cancelled", kExitError, text);
    } else if (status == CommandResult::Status::Refused) {
        reportEnd(job, "refused", kExitRefused, text);
    } else {
        text += "\n" + writtenBeforeError(job.report(), job.ui());
        reportEnd(job, "error", kExitError, text);
    }
    // A refusal's message takes the closing message's place, and its cursor rule with it.
    bool untilClosed = status == CommandResult::Status::Refused
        && command.cursor == BusyCursor::UntilMessageClosed;
    if (command.cursor != BusyCursor::None && !untilClosed)
        job.ui().setBusy(false);
    // The command's own error is the one to give: a report that cannot be kept here (the
    // same data folder that does not resolve) must not escape the handler.
    try {
        keepReport(job.engine(), job.folders(), backup);
    } catch (const std::exception &) {
    }
    if (status == CommandResult::Status::Refused)
        job.ui().showMessage(text);
    if (untilClosed)
        job.ui().setBusy(false);
    assert(!job.report().ended.empty());
    return CommandResult {status, std::move(text), std::move(file)};
}

} // namespace

CommandResult runCommand(const Command &command, JobContext &job)
{
    if (!command.job)
        return {CommandResult::Status::Quit, {}, {}};
    bool busy =
        command.cursor == BusyCursor::AroundJob || command.cursor == BusyCursor::UntilMessageClosed;
    if (busy)
        job.ui().setBusy(true);
    job.engine().beginCommand(command.controlName);
    assert(job.report().command == command.controlName);
    const std::shared_ptr<backup::BackupSet> backup = installBackup(command, job.engine());
    job.monitor().begin(std::string(command.controlName));
    struct EndMonitor
    {
        engine::Monitor &monitor;
        ~EndMonitor() { monitor.end(); }
    } endMonitor {job.monitor()};
    try {
        command.job(job);
        job.engine().endCommand();
        job.report().completed = true;
        reportEnd(job, "completed", kExitOk, std::nullopt);
        keepReport(job.engine(), job.folders(), backup.get());
    } catch (const engine::Cancelled &) {
        return stopped(command, job, backup.get(), CommandResult::Status::Cancelled, {});
    } catch (const workstation::Refusal &refusal) {
        return stopped(command, job, backup.get(), CommandResult::Status::Refused, refusal.what());
    } catch (const std::bad_alloc &) {
        return stopped(
            command, job, backup.get(), CommandResult::Status::Failed, "Mémoire insuffisante");
    } catch (const workstation::Error &error) {
        return stopped(
            command, job, backup.get(), CommandResult::Status::Failed, error.what(), error.file());
    } catch (const std::exception &error) {
        return stopped(command, job, backup.get(), CommandResult::Status::Failed, error.what());
    }
    assert(!job.report().ended.empty() && job.report().completed);
    if (command.cursor == BusyCursor::AroundJob)
        job.ui().setBusy(false);
    if (!command.closingMessage.empty())
        job.ui().showMessage(std::string(command.closingMessage));
    if (command.cursor == BusyCursor::UntilMessageClosed)
        job.ui().setBusy(false);
    return {};
}

} // namespace purgeval::job
