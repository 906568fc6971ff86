/*
 * Holds the table that links each button name to its caption, job, cursor rule and closing
 * message, and runs one entry of it for both the window and the batch program. A run goes through
 * the engine's beginCommand, the backup callback, the monitor's begin, the job and endCommand, in
 * that order. Exceptions from the job become a status and a text, so that callers handle results
 * instead of exceptions.
 */
#include "app/CommandTable.h"

#include "backup/BackupSet.h"
#include "cleanup/Purgeval.h"
#include "imports/Imports.h"
#include "repairs/Repairs.h"

#include <chrono>
#include <exception>
#include <memory>

namespace purgeval {

// The table is built once, on the first call, and does not change afterwards, so callers may keep
// pointers and references to its entries. A null job marks the command that quits, and an empty
// closing message means that no message is shown.
const std::vector<Command> &commandTable()
{
    // clang-format off
    static const std::vector<Command> table {
        {"cmdPurgeval", "Lancer Purgeval", cmdPurgeval_Click, BusyCursor::AroundJob,
         "Opération terminée..."},
        {"cmdFin", "Fin...", nullptr, BusyCursor::None, ""},
        {"Command1", "Transfert Patients", Command1_Click, BusyCursor::None,
         "Transfert terminé !"},
        {"ValideHN", "Validation des HN", ValideHN_Click, BusyCursor::None,
         "Opération terminée !"},
        {"RepReglements", "Réparation Règlements", RepReglements_Click, BusyCursor::None, ""},
        {"RecupPatientMédaroque", "Récup Patients Médaroque", RecupPatientMédaroque_Click,
         BusyCursor::None, "Opération effectuée avec succés !!"},
        {"Command2", "Validation des Actes", Command2_Click, BusyCursor::None,
         "Opération terminée !"},
        {"cmd_RécupKelvo", "Récup Données Kelvo", cmd_RécupKelvo_Click, BusyCursor::ByJob, ""},
        {"cmdChangeNumPraticienDURLAC", "Praticien3 DURLAC", cmdChangeNumPraticienDURLAC_Click,
         BusyCursor::None, "Fin"},
        {"cmdRecupDonneesOrvaneDos", "Récup Données Orvane Dos", cmdRecupDonneesOrvaneDos_Click,
         BusyCursor::UntilMessageClosed, "Opération terminée !"},
        {"cmdCreationCodeActes", "Creation Codes Actes", cmdCreationCodeActes_Click,
         BusyCursor::None, "Opération terminée !"},
        {"cmdRepartionPointVirgule", "Réparation point en Virgule",
         cmdRepartionPointVirgule_Click, BusyCursor::AroundJob, "Opération terminée !!!"},
        {"cmdRepDemEntente", "Réparation Demandes d'Entente", cmdRepDemEntente_Click,
         BusyCursor::AroundJob, "Opération effectuée avec succès !!!"},
    };
    // clang-format on
    return table;
}

// The comparison is byte by byte, so accented names must arrive in UTF-8, composed as they are in
// the table. An unknown name gives null.
const Command *findCommand(std::string_view controlName)
{
    for (const Command &command : commandTable())
        if (command.controlName == controlName)
            return &command;
    return nullptr;
}

CommandResult runCommand(const Command &command, JobContext &job)
{
    if (!command.job)
        return {CommandResult::Status::Quit, {}};
    // With ByJob the cursor is left to the job on success. Only the stopped path below resets it,
    // in case the job was interrupted while it was on.
    bool busy =
        command.cursor == BusyCursor::AroundJob || command.cursor == BusyCursor::UntilMessageClosed;
    if (busy)
        job.ui().setBusy(true);
    // Common end of a run that did not complete. The engine's command is closed first, then the
    // cursor and the message follow. If endCommand itself throws, the command is abandoned and the
    // first error is still the one returned.
    auto stopped = [&](CommandResult::Status status, std::string text) {
        // Records written before the failure keep their changes.
        try {
            job.engine().endCommand();
        } catch (const std::exception &) {
            job.engine().abandonCommand();
        }
        // A refusal's message takes the closing message's place, and its cursor rule with it.
        bool untilClosed = status == CommandResult::Status::Refused
            && command.cursor == BusyCursor::UntilMessageClosed;
        if (command.cursor != BusyCursor::None && !untilClosed)
            job.ui().setBusy(false);
        if (status == CommandResult::Status::Refused)
            job.ui().showMessage(text);
        if (untilClosed)
            job.ui().setBusy(false);
        return CommandResult {status, std::move(text)};
    };
    job.engine().beginCommand(command.controlName);
    // Before the command's first write to a file, a copy of the file goes into the command's
    // backup set. A dry run writes only to copies and makes no backup.
    if (!job.engine().dryRun()) {
        // The callback shares ownership of the set, which therefore lives on after this block. The
        // time is taken here, at the command's start, not at its first write.
        auto backup = std::make_shared<data::BackupSet>(
            std::chrono::system_clock::now(), command.controlName);
        data::Engine &engine = job.engine();
        // The name goes into the report only once add() has succeeded. A command that writes
        // nothing does not get that far and records no backup.
        engine.setBeforeFirstWrite([backup, &engine](data::Database &written) {
            backup->add(written);
            engine.commandReport().backup = backup->name();
        });
    }
    job.monitor().begin(std::string(command.controlName));
    // Ends the monitor on each way out of the function, after the messages have been shown, since
    // the destructor runs at the return.
    struct EndMonitor
    {
        Monitor &monitor;
        ~EndMonitor() { monitor.end(); }
    } endMonitor {job.monitor()};
    try {
        command.job(job);
        // Inside the try block because finishing the command can fail as well. The report is
        // marked completed only after it has succeeded.
        job.engine().endCommand();
        job.report().completed = true;
    } catch (const Cancelled &cancelled) {
        return stopped(CommandResult::Status::Cancelled, cancelled.what());
    } catch (const Refusal &refusal) {
        return stopped(CommandResult::Status::Refused, refusal.what());
    } catch (const std::bad_alloc &) {
        return stopped(CommandResult::Status::Failed, "Mémoire insuffisante");
    } catch (const std::exception &error) {
        return stopped(CommandResult::Status::Failed, error.what());
    }
    // AroundJob gives the normal cursor back before the closing message appears;
    // UntilMessageClosed does so after the user has dismissed it.
    if (command.cursor == BusyCursor::AroundJob)
        job.ui().setBusy(false);
    if (!command.closingMessage.empty())
        job.ui().showMessage(std::string(command.closingMessage));
    if (command.cursor == BusyCursor::UntilMessageClosed)
        job.ui().setBusy(false);
    return {};
}

} // namespace purgeval
