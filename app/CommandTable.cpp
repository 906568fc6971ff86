/*
 * Keeps the program's commands in one table, finds them by control name, and gives the question to
 * put before the one command that can have any.
 */
#include "app/CommandTable.h"

#include "cleanup/Purgeval.h"
#include "imports/Imports.h"
#include "repairs/Repairs.h"

namespace purgeval::app {

const std::vector<job::Command> &commandTable()
{
    // The window's own button: it runs no job and ends the program.
    static constexpr job::Command cmdFin_Command {
        "cmdFin", "Fin...", nullptr, job::BusyCursor::None, ""};
    // Built at the first call and kept until the program ends, so pointers and references to its
    // entries stay valid between calls.
    static const std::vector<job::Command> table {
        cleanup::cmdPurgeval_Command,
        cmdFin_Command,
        repairs::Command1_Command,
        repairs::ValideHN_Command,
        repairs::RepReglements_Command,
        imports::RecupPatientMédaroque_Command,
        repairs::Command2_Command,
        imports::cmd_RécupKelvo_Command,
        repairs::cmdChangeNumPraticienDURLAC_Command,
        imports::cmdRecupDonneesOrvaneDos_Command,
        repairs::cmdCreationCodeActes_Command,
        repairs::cmdRepartionPointVirgule_Command,
        repairs::cmdRepDemEntente_Command,
    };
    return table;
}

const job::Command *findCommand(std::string_view controlName)
{
    for (const job::Command &command : commandTable())
        if (command.controlName == controlName)
            return &command;
    return nullptr;
}

std::optional<std::string> questionBefore(
    const job::Command &command, std::string_view dateValidation)
{
    // Compared by name, not by address: the table holds copies of the commands. Any other command
    // runs without a question.
    if (command.controlName != repairs::Command2_Command.controlName)
        return std::nullopt;
    return repairs::dateValidationQuestion(dateValidation);
}

} // namespace purgeval::app
